#!/usr/bin/env bash
# Sets everything up and renders the built-in test card: demo/*.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
./build/bin/dotweaver about
./build/bin/dotweaver params
