#!/usr/bin/env bash
# tools/build-fuzz.sh [targets...]: the clang build with the fuzzer's coverage
# and the sanitizers, in build-fuzz/ (every fuzz target when none is named).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVOR_FUZZ=ON -DKIVOR_TESTS=OFF -DKIVOR_BENCH=OFF >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build-fuzz -j "${KIVOR_JOBS:-$(nproc)}"
else
  cmake --build build-fuzz -j "${KIVOR_JOBS:-$(nproc)}" --target "$@"
fi
