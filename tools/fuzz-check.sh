#!/usr/bin/env bash
# tools/fuzz-check.sh: what tools/test.sh runs of the fuzz targets. Each
# target replays its whole seed corpus, then runs a fixed number of new
# inputs from a fixed seed, so every run is the same and a change that breaks
# a parser's rules (or crashes it) fails here. The targets run in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${KIVOR_FUZZ_RUNS:-4000}
./tools/build-fuzz.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
names=()
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" _fuzz.cpp)
  args=(-runs="$runs" -seed=1 -artifact_prefix="$work/$target-" -print_final_stats=0)
  [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
  mkdir -p "$work/$target"
  (
    "build-fuzz/fuzz/fuzz_$target" -runs=0 "fuzz/corpus/$target" &&
      "build-fuzz/fuzz/fuzz_$target" "${args[@]}" "$work/$target" "fuzz/corpus/$target"
  ) >"$work/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: corpus and $runs inputs passed"
  else
    echo "fuzz ${names[$i]}: FAILED"
    tail -40 "$work/${names[$i]}.log"
    failed=1
  fi
done
exit $failed
