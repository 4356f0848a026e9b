#!/usr/bin/env bash
# Sets everything up and runs every test suite: the native build; the whole
# suite again under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer; a bounded fuzzing run of the frame fuzz target; and the
# Windows deliverable cross-built with mingw-w64 and tested under Wine.
#
#   bash scripts/test.sh                       # everything (24 minutes on 2 idle cores before the video hosts and fault tests; not timed since)
#   DOTWEAVER_QUICK=1 bash scripts/test.sh     # native suite only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-layers.sh   # configures the tree to read its links: after deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
if [ -n "${DOTWEAVER_QUICK:-}" ]; then
  exit 0
fi
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh
bash scripts/test-windows.sh
