#!/usr/bin/env bash
# Renders a numbered sequence on a Slurm cluster: one job array whose tasks
# each render PER_TASK frames (render-task.sh), then one job, run once the
# array is over, that checks that every frame is in place and optionally
# encodes the video (check-frames.sh). Every node must see the same
# dotweaver build (and its plug-in) and the same input and output folders,
# under the same paths.
#
#   slurm-render.sh --frames FIRST-LAST [options] IN OUT [-- render options...]
#
# Options:
#   --frames A-B         the frames to render (required)
#   --per-task N         frames per task (default 6; see docs/farm.md)
#   --dotweaver PATH     the command on the nodes (default: `dotweaver` found here)
#   --preset FILE        control values from a preset (render's --preset)
#   --encode VIDEO       encode the finished frames with ffmpeg into VIDEO
#   --fps N              its frame rate (default 24)
#   --max-running N      at most N tasks at once (%N on the array)
#   --logs DIR           task logs (default: ./farm-logs)
#   --sbatch-arg ARG     passed to both sbatch calls (repeatable: --partition=x, --cpus-per-task=4 ...)
#   --wait               wait for the last job and exit with its status
#   --help               this text
# Render options after "--" (controls such as --cell-size 8, --depth 16)
# go to every task unchanged. Prints the two job ids.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/frames.sh"
die() { echo "slurm-render: $*" >&2; exit 2; }

frames="" per=6 dotweaver="" preset="" video="" fps=24 max_running="" logs="farm-logs" wait=0
sbatch_args=() positional=() render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --frames) frames=${2:?}; shift 2 ;;
  --per-task) per=${2:?}; shift 2 ;;
  --dotweaver) dotweaver=${2:?}; shift 2 ;;
  --preset) preset=${2:?}; shift 2 ;;
  --encode) video=${2:?}; shift 2 ;;
  --fps) fps=${2:?}; shift 2 ;;
  --max-running) max_running=${2:?}; shift 2 ;;
  --logs) logs=${2:?}; shift 2 ;;
  --sbatch-arg) sbatch_args+=("${2:?}"); shift 2 ;;
  --wait) wait=1; shift ;;
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  --) shift; render_args=("$@"); break ;;
  -*) die "unknown option $1 (render options go after --)" ;;
  *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -eq 2 ] || die "usage: $0 --frames A-B [options] IN OUT [-- render options]"
in=${positional[0]} out=${positional[1]}
[ -n "$frames" ] || die "--frames FIRST-LAST is required"
parse_range "$frames" || exit 2
[[ $per =~ ^[1-9][0-9]*$ ]] || die "--per-task $per: expected a positive number"
frame_path "$in" 0 >/dev/null || exit 2
frame_path "$out" 0 >/dev/null || exit 2
command -v sbatch >/dev/null || die "sbatch not found (is this a Slurm submit host?)"
if [ -z "$dotweaver" ]; then
  dotweaver=$(command -v dotweaver) || die "dotweaver not found on PATH (give --dotweaver PATH)"
fi
# Absolute paths: the tasks start in other folders on other machines.
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
dotweaver=$(abs "$dotweaver") in=$(abs "$in") out=$(abs "$out")
[ -z "$video" ] || video=$(abs "$video")
[ -z "$preset" ] || render_args=(--preset "$(abs "$preset")" "${render_args[@]}")
mkdir -p "$logs" "$(dirname "$out")"
logs=$(cd "$logs" && pwd)

tasks=$(( (RANGE_LAST - RANGE_FIRST + per) / per ))
array="0-$((tasks - 1))"
[ -z "$max_running" ] || array+="%$max_running"
# Values go to the tasks as arguments: the submitting environment is
# exported as it is (no --export=VAR=..., which makes Slurm start a login
# shell per task).
export FARM_LIB="$here"
array_id=$(sbatch --parsable --requeue --job-name=dotweaver --array="$array" \
  --output="$logs/%x-%A_%a.log" "${sbatch_args[@]}" \
  "$here/render-task.sh" --dotweaver "$dotweaver" "$frames" "$per" "$in" "$out" "${render_args[@]}")
array_id=${array_id%%;*}
check_args=("$frames" "$out")
[ -z "$video" ] || check_args+=(--encode "$video" --fps "$fps")
wait_arg=()
[ "$wait" -eq 0 ] || wait_arg=(--wait)
echo "slurm-render: job array $array_id: $tasks task(s) of up to $per frame(s)" >&2
set +e
check_id=$(sbatch --parsable --job-name=dotweaver-check --dependency="afterany:$array_id" \
  --kill-on-invalid-dep=yes --output="$logs/%x-%j.log" "${wait_arg[@]}" "${sbatch_args[@]}" \
  "$here/check-frames.sh" "${check_args[@]}")
status=$?
set -e
check_id=${check_id%%;*}
echo "$array_id"
echo "$check_id"
if [ "$wait" -eq 1 ]; then
  cat "$logs/dotweaver-check-$check_id.log" >&2 2>/dev/null || true
  exit "$status"
fi
