#!/usr/bin/env bash
# Builds the door and the editor, and starts a local session (/L) in a fresh
# demo directory, demo-run/: the demo board's KIVOR.CFG and title screen, the
# string table compiled, and a few sample topics with votes. Press Enter at
# the name prompt to log in as the demo sysop, and "q" to leave; afterwards
# "cd demo-run && ../build/kivored" edits the demo's topics.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target kivor kivored kivor-sample-data -j "$(nproc)"

rm -rf demo-run
mkdir demo-run
cp demo/KIVOR.CFG demo/kivor.ans demo-run/
cd demo-run
../build/kivor-sample-data
../build/kivor /string >/dev/null
exec ../build/kivor /L
