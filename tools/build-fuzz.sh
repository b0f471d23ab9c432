#!/usr/bin/env bash
# tools/build-fuzz.sh [targets...]: the clang build with the fuzzer's coverage
# and the sanitizers, in build-fuzz/ (every fuzz target when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVOR_FUZZ=ON -DKIVOR_TESTS=OFF -DKIVOR_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do targets+=("fuzz_$(basename "$source" _fuzz.cpp)"); done
fi
cmake --build build-fuzz -j "${KIVOR_JOBS:-$(nproc)}" --target "${targets[@]}"
