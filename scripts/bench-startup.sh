#!/usr/bin/env bash
# Start-up time and memory of the dotweaver command: the median wall time
# and the largest resident size over RUNS runs (default 21) of commands that
# read or write no image file (about, params, a one-frame raw stream) and of
# one that does (a 4x4 PNG still). Uses build/bin (BUILD_DIR to change).
#   bash scripts/bench-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${BUILD_DIR:-build}/bin/dotweaver"
RUNS="${RUNS:-21}"
[ -x "$BIN" ] || { echo "no $BIN: build it first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 64 /dev/zero >"$work/frame.raw"
# A 4x4 PNG, where this build writes image files.
"$BIN" render - "$work/in.#.png" --size 4x4 --pix-fmt rgba -q <"$work/frame.raw" 2>/dev/null &&
  mv "$work/in.1.png" "$work/in.png" || true

measure() {  # NAME COMMAND...
  local name="$1"; shift
  local times=() rss=0
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" <"$work/frame.raw" >/dev/null 2>&1 || true
    read -r t m <"$work/t"
    times+=("$t")
    [ "$m" -gt "$rss" ] && rss=$m
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  awk -v n="$name" -v t="$median" -v m="$rss" 'BEGIN { printf "| %-28s | %8.0f | %8.1f |\n", n, t * 1000, m / 1024 }'
}

echo "| command | median ms | max RSS MB |"
echo "|---|---:|---:|"
measure "about" "$BIN" about
measure "params" "$BIN" params
measure "render - - (one 4x4 frame)" "$BIN" render - - --size 4x4 --pix-fmt rgba -q
if [ -f "$work/in.png" ]; then
  measure "render in.png out.png (4x4)" "$BIN" render "$work/in.png" "$work/out.png" -q
fi
