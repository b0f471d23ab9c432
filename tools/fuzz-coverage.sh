#!/usr/bin/env bash
# tools/fuzz-coverage.sh <target> [source files...]: the line coverage that a
# target's inputs give its parser. Replays the seed corpus and what fuzzing
# found (build-fuzz/found/<target>/) in a build with llvm's coverage, then
# prints llvm-cov's report for the named source files (default: all of the
# product's files the target reached).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: tools/fuzz-coverage.sh <target> [source files...]}
shift
dir=build-fuzz-cov
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVOR_FUZZ=ON -DKIVOR_FUZZ_COVERAGE=ON -DKIVOR_TESTS=OFF -DKIVOR_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${KIVOR_JOBS:-$(nproc)}" --target "fuzz_$target" >/dev/null
inputs=(fuzz/corpus/"$target")
[ -d build-fuzz/found/"$target" ] && inputs+=(build-fuzz/found/"$target")
rm -f "$dir"/"$target".profraw
LLVM_PROFILE_FILE="$dir/$target.profraw" "$dir/fuzz/fuzz_$target" -runs=0 "${inputs[@]}" >/dev/null 2>&1
llvm-profdata merge -sparse "$dir/$target.profraw" -o "$dir/$target.profdata"
if [ $# -gt 0 ]; then
  llvm-cov report "$dir/fuzz/fuzz_$target" -instr-profile="$dir/$target.profdata" "$@"
else
  llvm-cov report "$dir/fuzz/fuzz_$target" -instr-profile="$dir/$target.profdata" \
    -ignore-filename-regex='(/usr/|fuzz/|tests/)'
fi
