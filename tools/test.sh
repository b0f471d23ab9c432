#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build (warnings are
# errors), once under AddressSanitizer and UndefinedBehaviorSanitizer; the
# plain build also makes the Debian package and checks it; then every fuzz
# target replays its corpus and runs a fixed number of inputs (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh
jobs=${KIVOR_JOBS:-$(nproc)}  # KIVOR_JOBS limits the build and test jobs
for variant in plain sanitize; do
  dir=build-test-$variant
  flags=(-DKIVOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # A compiler cache, where there is one, shared by every checkout.
  if command -v ccache >/dev/null; then
    flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  fi
  [ "$variant" = sanitize ] && flags+=(-DKIVOR_SANITIZE=ON -DKIVOR_BENCH=OFF)
  echo "=== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
  if [ "$variant" = plain ]; then
    echo "=== Debian package"
    ./tools/check-package.sh "$dir"
  fi
done
echo "=== fuzz targets"
KIVOR_JOBS=$jobs ./tools/fuzz-check.sh
