#!/usr/bin/env bash
# A 1080p H.264 video with sound, halftoned four ways in one run, each
# writing H.264 (libx264, CRF 17, preset medium, 4:2:0) and keeping the
# sound:
#   ffmpeg alone     decode and encode, no halftone (the floor)
#   dotweaver        dotweaver render clip.mp4 out.mp4 (the video module)
#   raw pipe         ffmpeg | dotweaver render - - | ffmpeg (README's recipe)
#   ffmpeg + frei0r  ffmpeg -vf frei0r=dotweaver (docs/video-tools.md)
#
#   bash scripts/bench-video.sh [build-folder] [seconds] [rounds]
#
# Wall time and CPU time (user + system, the children included) of each
# run: on a shared machine the CPU time moves far less than the wall time.
#
# The clip: ffmpeg's testsrc2 pattern at 1920x1080, 24 frames/s, H.264 with
# an AAC sine track, made once in the build folder. Controls: Cell Size 12.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
rounds=${3:-3}
cli=$PWD/$build/bin/dotweaver
export FREI0R_PATH=$PWD/$build/frei0r-1
[ -x "$cli" ] || { echo "bench-video: no $cli (build first)" >&2; exit 1; }
work=$build/bench-video
mkdir -p "$work"
clip=$work/clip1080p-${seconds}s.mp4
if [ ! -f "$clip" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 \
         -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" \
         -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a aac "$clip"
fi
frames=$((seconds * 24))
x264=(-c:v libx264 -crf 17 -preset medium -pix_fmt yuv420p)

timed() {  # timed LABEL command...; prints wall seconds, frames/s and CPU seconds
  local label=$1; shift
  local TIMEFORMAT="%R %U %S" t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v l="$label" -v f="$frames" -v t="$t" \
      'BEGIN { split(t, a, " "); printf "%-16s %7.2f s  %7.2f frames/s  %7.2f s of CPU\n", l, a[1], f / a[1], a[2] + a[3] }'
}

plain() { ffmpeg -v error -y -i "$clip" "${x264[@]}" -c:a copy "$work/plain.mp4"; }
command() { "$cli" render "$clip" "$work/command.mp4" --cell-size 12 -q; }
pipe() {
  set -o pipefail
  ffmpeg -v error -i "$clip" -map 0:v:0 -vf scale=in_color_matrix=bt709:in_range=tv \
         -f rawvideo -pix_fmt rgba - |
    "$cli" render - - --size 1920x1080 --pix-fmt rgba --cell-size 12 -q |
    ffmpeg -v error -y -f rawvideo -pix_fmt rgba -video_size 1920x1080 -framerate 24 -i - \
           -i "$clip" -map 0:v -map 1:a -c:a copy \
           -vf scale=out_color_matrix=bt709:out_range=tv "${x264[@]}" "$work/pipe.mp4"
}
frei0r() {
  ffmpeg -v error -y -i "$clip" \
         -vf "scale=in_color_matrix=bt709:in_range=tv,format=rgba,frei0r=filter_name=dotweaver:filter_params='Cell Size=12',scale=out_color_matrix=bt709:out_range=tv" \
         "${x264[@]}" -c:a copy "$work/frei0r.mp4"
}

echo "clip: $clip ($frames frames of 1920x1080, H.264 + AAC); $(nproc) cores"
for r in $(seq "$rounds"); do
  timed "ffmpeg alone" plain
  timed "dotweaver" command
  timed "raw pipe" pipe
  if [ -f "$FREI0R_PATH/dotweaver.so" ]; then
    timed "ffmpeg + frei0r" frei0r
  else
    echo "ffmpeg + frei0r  skipped: no $FREI0R_PATH/dotweaver.so (build dotweaver_frei0r)"
  fi
done
