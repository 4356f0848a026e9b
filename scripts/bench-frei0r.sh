#!/usr/bin/env bash
# End-to-end frames per second of the ffmpeg command of docs/video-tools.md (halftone a
# video, keep its audio) on a 1080p clip, with and without the frei0r filter,
# measured in the same run, the two alternating.
#
#   bash scripts/bench-frei0r.sh [build-folder] [seconds] [rounds]
#
# CONTROLS="..." sets the filter's controls list (default: that command's,
# "Shape=Heart;Cell Size=12"; CONTROLS= for the defaults, B&W Circle).
# NULL_OUTPUT=1 decodes and filters but encodes nothing (the filter's own
# cost against decoding alone).
#
# The clip: ffmpeg's testsrc2 pattern at 1920x1080, 24 frames/s, H.264 with
# an AAC sine track, made once in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
rounds=${3:-3}
export FREI0R_PATH=$PWD/$build/frei0r-1
[ -f "$FREI0R_PATH/dotweaver.so" ] || { echo "bench-frei0r: no $FREI0R_PATH/dotweaver.so (build first)" >&2; exit 1; }
work=$build/bench-frei0r
mkdir -p "$work"
clip=$work/clip1080p-${seconds}s.mp4
if [ ! -f "$clip" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 \
         -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" \
         -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a aac "$clip"
fi
frames=$((seconds * 24))
controls=${CONTROLS-Shape=Heart;Cell Size=12}
filter="frei0r=filter_name=dotweaver:filter_params='$controls'"

run() {  # run LABEL [ffmpeg video filter arguments...]; prints frames/s
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  if [ -n "${NULL_OUTPUT:-}" ]; then
    ffmpeg -v error -y -i "$clip" "$@" -f null -
  else
    ffmpeg -v error -y -i "$clip" "$@" -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a copy "$work/out.mp4"
  fi
  end=$(date +%s.%N)
  awk -v l="$label" -v f="$frames" -v s="$start" -v e="$end" \
      'BEGIN { printf "%-16s %6.2f s  %7.2f frames/s\n", l, e - s, f / (e - s) }'
}

echo "controls: \"$controls\""
echo "clip: $clip ($frames frames of 1920x1080, H.264 + AAC); $(nproc) cores"
for r in $(seq "$rounds"); do
  run "without filter"
  run "with filter" -vf "$filter"
done
