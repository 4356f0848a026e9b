#!/usr/bin/env bash
# Sets everything up and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
# The whole suite again under ASan+UBSan and under TSan, then a bounded
# fuzzing run of whole frames.
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh
# The Windows deliverable, cross-built with mingw-w64 and tested under Wine.
bash scripts/test-windows.sh
