#!/usr/bin/env bash
# Sets everything up and runs every test suite: the native build, then the
# Windows deliverable cross-built with mingw-w64 and tested under Wine.
# The sanitizer runs (scripts/test-sanitizers.sh) and the bounded fuzzing run
# (scripts/fuzz.sh) are separate commands: together they take longer than
# this script's time budget.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
bash scripts/test-windows.sh
