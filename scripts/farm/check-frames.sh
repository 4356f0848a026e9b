#!/usr/bin/env bash
# The last step of a farm run: checks that every frame of a sequence is in
# place and, when asked, encodes them into a video with ffmpeg. A frame
# appears only once complete (the command renames it into place), so a
# frame present is a whole frame. Exit 0 when every frame is there (and the
# video was made), 1 with the missing frames listed otherwise.
#
#   check-frames.sh FRAMES OUT [--encode VIDEO [--fps N] [ffmpeg output options...]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "${FARM_LIB:-$here}/frames.sh"
[ $# -ge 2 ] || { echo "check-frames: usage: $0 FRAMES OUT [--encode VIDEO [--fps N] [options]]" >&2; exit 2; }
parse_range "$1"
out=$2
shift 2
video="" fps=24
if [ "${1:-}" = "--encode" ]; then
  video=${2:?--encode needs a file name}
  shift 2
  if [ "${1:-}" = "--fps" ]; then fps=${2:?--fps needs a number}; shift 2; fi
fi
missing=()
for n in $(seq "$RANGE_FIRST" "$RANGE_LAST"); do
  f=$(frame_path "$out" "$n")
  [ -f "$f" ] || missing+=("$n")
done
count=$((RANGE_LAST - RANGE_FIRST + 1))
if [ ${#missing[@]} -gt 0 ]; then
  shown=${missing[*]:0:20}
  [ ${#missing[@]} -le 20 ] || shown+=" ..."
  echo "check-frames: $out: ${#missing[@]} of $count frames missing: $shown" >&2
  echo "check-frames: re-run the failed tasks (they render only what is missing)" >&2
  exit 1
fi
echo "check-frames: $out: all $count frames ($RANGE_FIRST-$RANGE_LAST) in place"
if [ -n "$video" ]; then
  [ $# -gt 0 ] || set -- -c:v libx264 -pix_fmt yuv420p -crf 18
  # Into a temporary name beside it, then renamed: a video appears whole.
  ext=${video##*.}
  tmp="$(dirname "$video")/.$(basename "$video").part-$$.$ext"
  trap 'rm -f "$tmp"' EXIT
  ffmpeg -nostdin -hide_banner -loglevel error -y -framerate "$fps" -start_number "$RANGE_FIRST" \
    -i "$(printf_pattern "$out")" -frames:v "$count" "$@" "$tmp"
  mv -f "$tmp" "$video"
  trap - EXIT
  echo "check-frames: encoded $video"
fi
