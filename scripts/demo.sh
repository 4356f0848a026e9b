#!/usr/bin/env bash
# Sets everything up and renders the built-in test card through a few
# showcase settings: demo/*.png. Builds only what the demo runs: the command,
# the plug-in module it loads and its image-file module (not the tests, the
# benchmarks or the frei0r filter; scripts/test.sh builds those in the same
# build/ folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/ccache-env.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target dotweaver Dotweaver dotweaver_images
./build/bin/dotweaver demo
