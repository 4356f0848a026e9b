#!/usr/bin/env bash
# Sets everything up and renders the built-in test card through a few
# showcase settings: demo/*.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
./build/bin/dotweaver demo
