#!/usr/bin/env bash
# Runs every benchmark several times in each of one or more build directories
# and prints the median of each figure, one column a build: the way to compare
# two commits (configure each tree's build with its benchmarks on, e.g.
#   cmake -S <tree> -B <dir> -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOR_TESTS=OFF
# then: bench/measure.sh <before-dir> <after-dir>).
#
# The builds take turns, run by run, so that both meet the same load on the
# machine. Each build is brought up to date first (KIVOR_JOBS jobs, default 4).
#
# Usage: bench/measure.sh [-n runs] [-b "bench_a bench_b"] build-dir...
#        bench/measure.sh -r raw-dir   (the table again)
# 5 runs by default, of every benchmark a build has, or of those named by -b.
# The raw output of every run stays in a directory named at the end.
set -euo pipefail

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}
runs=5
raw=
only=
while getopts n:r:b: option; do
  case $option in
    n) runs=$OPTARG ;;
    b) only=$OPTARG ;;
    r) raw=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
if [ -n "$raw" ]; then
  mapfile -t dirs <"$raw/builds"
  runs=$(cat "$raw/runs")
else
  [ $# -ge 1 ] || usage
  dirs=()
  for d in "$@"; do dirs+=("$(cd "$d" && pwd)"); done
  raw=$(mktemp -d "${TMPDIR:-/tmp}/kivor-measure-XXXXXX")
  printf '%s\n' "${dirs[@]}" >"$raw/builds"
  echo "$runs" >"$raw/runs"
  # Every benchmark a build has (an older commit may have fewer).
  declare -A has
  for i in "${!dirs[@]}"; do
    has[$i]=$(cmake --build "${dirs[$i]}" --target help | grep -o 'bench_[a-z_]*' | sort -u | tr '\n' ' ')
    if [ -n "$only" ]; then
      keep=
      for b in $only; do [[ " ${has[$i]} " == *" $b "* ]] && keep+="$b "; done
      has[$i]=$keep
    fi
    # shellcheck disable=SC2086
    cmake --build "${dirs[$i]}" -j "${KIVOR_JOBS:-4}" --target kivor kivored ${has[$i]} >/dev/null
  done
  for ((run = 1; run <= runs; ++run)); do
    for i in "${!dirs[@]}"; do
      for b in ${has[$i]}; do
        echo "run $run of $runs: ${dirs[$i]}/bench/$b" >&2
        "${dirs[$i]}/bench/$b" >"$raw/$i.$b.$run" 2>&1 || echo "  (exit code $?)" >&2
      done
    done
  done
fi

# Each report line with a figure gives one row:
#  - "... median N unit": that median, named by the text before it (up to
#    "best", or the colon);
#  - "...: first N unit": that figure, the first of its kind in a run;
#  - "idle in ...: ... = N %": the processor share;
#  - "... N MiB" on a memory line: its first figure, and "(now N MiB" a second;
#    a line of only a peak memory belongs to the figure above it.
python3 - "$raw" "$runs" "${dirs[@]}" <<'EOF'
import os, re, statistics, sys
raw, runs, dirs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
benches = sorted({name.split(".")[1] for name in os.listdir(raw) if name.count(".") == 2})

def figures(bench, text):
    last = ""
    for line in text.splitlines():
        if " median " in line:
            label = re.sub(r"\s+best .*$", "", line[: line.index(" median ")]).strip(" \t:")
            value, unit = re.match(r"\s*(-?[0-9.]+)\s*(\w+)", line[line.index(" median ") + 8 :]).groups()
            last = label or last
            yield f"{bench}: {label}", unit, float(value)
        elif first := re.search(r"^(.*): first ([0-9.]+) (\w+)", line):
            last = first.group(1).strip()
            yield f"{bench}: {last}, the first", first.group(3), float(first.group(2))
        elif line.startswith("idle in "):
            share = re.search(r"= ([0-9.]+) %", line).group(1)
            yield f"{bench}: {line[: line.index(':')]} (share of one core)", "%", float(share)
        elif "memory" in line and (m := re.search(r"([0-9.]+) MiB", line)):
            label = line[: m.start()].strip(" \t:")
            label = f"{last} peak memory" if label == "peak memory" else label
            yield f"{bench}: {label}", "MiB", float(m.group(1))
            if now := re.search(r"\(now ([0-9.]+) MiB", line):
                label = re.sub(r"peak |\s*\(VmHWM\)", "", label)
                yield f"{bench}: {label} at the end", "MiB", float(now.group(1))

values, order = {}, []
for i in range(len(dirs)):
    for bench in benches:
        for run in range(1, runs + 1):
            path = f"{raw}/{i}.{bench}.{run}"
            if not os.path.exists(path):
                continue
            for name, unit, value in figures(bench, open(path).read()):
                if unit == "s":  # the times read better in milliseconds
                    unit, value = "ms", value * 1000
                if (name, unit) not in order:
                    order.append((name, unit))
                values.setdefault((i, name, unit), []).append(value)

# Per build: the median, and the spread of the runs (highest less lowest, as a
# share of the median) to tell a change from the noise; then the last build's
# median against the first's.
print(f"medians of {runs} runs; builds: " + ", ".join(f"[{i + 1}] {d}" for i, d in enumerate(dirs)))
width = max(len(name) for name, _ in order) + 2
print(f"{'figure':<{width}}{'unit':<5}"
      + "".join(f"{'[%d]' % (i + 1):>10}{'spread':>8}" for i in range(len(dirs)))
      + (f"{'change':>9}" if len(dirs) > 1 else ""))
for name, unit in order:
    row, meds = f"{name:<{width}}{unit:<5}", []
    for i in range(len(dirs)):
        v = values.get((i, name, unit))
        meds.append(statistics.median(v) if v else None)
        if not v:
            row += f"{'-':>10}{'':>8}"
        else:
            spread = 100.0 * (max(v) - min(v)) / meds[-1] if meds[-1] else 0.0
            row += f"{meds[-1]:>10.4g}{spread:>7.0f}%"
    if len(dirs) > 1 and meds[0] and meds[-1] is not None:
        row += f"{100.0 * (meds[-1] - meds[0]) / meds[0]:>+8.1f}%"
    print(row)
EOF
echo "raw output: $raw" >&2
