#!/usr/bin/env bash
# tools/fuzz.sh <target> [seconds]: fuzzes one target (fuzz/<target>_fuzz.cpp)
# for as long as wanted (default 600 s), starting from its seed corpus.
# New inputs it finds go to build-fuzz/found/<target>/ (copy the useful ones
# into fuzz/corpus/<target>/); a crash is written to build-fuzz/crashes/ and
# becomes a corpus entry and a regression test once mended.
# tools/fuzz.sh --list names the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --list ] || [ $# -eq 0 ]; then
  ls fuzz/*_fuzz.cpp | sed 's|fuzz/||; s|_fuzz\.cpp$||'
  [ $# -eq 0 ] && { echo "usage: tools/fuzz.sh <target> [seconds]" >&2; exit 64; }
  exit 0
fi
target=$1
seconds=${2:-600}
[ -f "fuzz/${target}_fuzz.cpp" ] || { echo "no fuzz target $target (tools/fuzz.sh --list)" >&2; exit 64; }
./tools/build-fuzz.sh "fuzz_$target"
found=build-fuzz/found/$target
mkdir -p "$found" build-fuzz/crashes
args=(-max_total_time="$seconds" -artifact_prefix=build-fuzz/crashes/"$target"- -print_final_stats=1)
[ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
exec "build-fuzz/fuzz/fuzz_$target" "${args[@]}" "$found" "fuzz/corpus/$target"
