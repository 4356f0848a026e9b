#!/usr/bin/env bash
# The last step of a farm run: checks that every frame of a sequence is in
# place as a complete picture and, when asked, encodes them into a video
# with ffmpeg. Frames are checked by `dotweaver check`, the rule render
# --skip-existing uses: a regular file (or a link to one), not empty,
# complete in its format. The encode stops at ffmpeg's first error
# (-xerror), and the video must hold exactly the range's frame count
# (ffprobe -count_frames). It is written under a temporary name of the
# command's form (`dotweaver temp-file`), locked while written, and renamed
# over VIDEO only once checked. Two encodes of one VIDEO at once: the
# second stops at once (exit 1) and leaves the first's work alone.
#
# Exit 0 when every frame is there (and the video was made and checked);
# 1 naming the frames that are not, or saying what is wrong with the video;
# 2 for a usage error.
#
#   check-frames.sh [--dotweaver PATH] FRAMES OUT [--encode VIDEO [--fps N] [ffmpeg output options...]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "${FARM_LIB:-$here}/frames.sh"
die() { echo "check-frames: $*" >&2; exit 1; }
dotweaver=${DOTWEAVER:-dotweaver}
if [ "${1:-}" = "--dotweaver" ]; then dotweaver=${2:?--dotweaver needs a path}; shift 2; fi
[ $# -ge 2 ] || { echo "check-frames: usage: $0 [--dotweaver PATH] FRAMES OUT [--encode VIDEO [--fps N] [options]]" >&2; exit 2; }
parse_range "$1" || exit 2
out=$2
shift 2
video="" fps=24
if [ "${1:-}" = "--encode" ]; then
  video=${2:?--encode needs a file name}
  shift 2
  if [ "${1:-}" = "--fps" ]; then fps=${2:?--fps needs a number}; shift 2; fi
fi
if [ -n "${SLURM_JOB_ID:-}" ]; then
  echo "check-frames: attempt $((${SLURM_RESTART_COUNT:-0} + 1)) of job $SLURM_JOB_ID on $(hostname), $(date -u '+%F %T UTC')" >&2
fi
count=$((RANGE_LAST - RANGE_FIRST + 1))

# ---- every frame, complete
set +e
bad=$("$dotweaver" check "$out" --frames "$RANGE_FIRST-$RANGE_LAST" -q)
status=$?
set -e
if [ "$status" -ne 0 ]; then
  if [ "$status" -ne 1 ] || [ -z "$bad" ]; then
    die "$out: the frames could not be checked ($dotweaver check exited $status)"
  fi
  n=$(grep -c . <<<"$bad")
  echo "check-frames: $out: $n of $count frames not in place:" >&2
  head -n 50 <<<"$bad" | sed 's/^/  /' >&2
  [ "$n" -le 50 ] || echo "  ... and $((n - 50)) more" >&2
  echo "check-frames: re-run the failed tasks (slurm-render.sh --resume JOB): they render what is missing or incomplete" >&2
  exit 1
fi
echo "check-frames: $out: all $count frames ($RANGE_FIRST-$RANGE_LAST) in place"
[ -n "$video" ] || exit 0

# ---- the video
[ $# -gt 0 ] || set -- -c:v libx264 -pix_fmt yuv420p -crf 18
lock="$(dirname "$video")/.$(basename "$video")~dwlock"
tmp=""
lockfd="" tmpfd=""
cleanup() {
  [ -z "$tmp" ] || rm -f "$tmp"
  # The lock file goes while it is still held (a waiting run then finds
  # the name gone or a new file, and takes that).
  [ -z "$lockfd" ] || rm -f "$lock"
}
trap cleanup EXIT
for sig in HUP INT QUIT TERM USR1 USR2 PIPE ALRM; do
  # shellcheck disable=SC2064
  trap "echo 'check-frames: stopped by SIG$sig' >&2; exit $((128 + $(kill -l "$sig")))" "$sig"
done
# One encode of VIDEO at a time: an exclusive lock on a file named after
# it, taken without waiting, and still that name's file once taken.
while :; do
  exec {fd}>>"$lock" || die "$video: cannot create the lock file $lock"
  if ! flock -n "$fd"; then
    holder=$(head -c 200 "$lock" 2>/dev/null || true)
    exec {fd}>&-
    die "$video: another encode of it is running${holder:+ ($holder)}; not encoding"
  fi
  if [ "$(stat -L -c %d:%i "/dev/fd/$fd")" = "$(stat -c %d:%i "$lock" 2>/dev/null)" ]; then
    lockfd=$fd
    break
  fi
  exec {fd}>&-
done
printf '%s pid %s since %s\n' "$(hostname)" "$$" "$(date -u '+%F %T UTC')" >"$lock"
# The video's temporary: the command's naming (hidden, marked, this
# machine's name, a random token), locked while it is written so that no
# run's cleanup of leftovers takes it.
tmp=$("$dotweaver" temp-file "$video") || die "$video: cannot create its temporary file"
exec {tmpfd}<"$tmp"
flock -n "$tmpfd" || die "$video: cannot lock its temporary file $tmp"
ffmpeg -nostdin -hide_banner -loglevel error -xerror -y -framerate "$fps" -start_number "$RANGE_FIRST" \
  -i "$(printf_pattern "$out")" -frames:v "$count" "$@" "$tmp" ||
  die "$video: ffmpeg failed (see above); the video was not made"
got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$tmp") || die "$video: ffprobe cannot read the encoded video"
got=${got%%$'\n'*}
[ "$got" = "$count" ] || die "$video: the encode holds ${got:-no} frames, not the range's $count; the video was not made"
mv -f "$tmp" "$video"
tmp=""
echo "check-frames: encoded $video ($count frames at $fps fps, checked)"
