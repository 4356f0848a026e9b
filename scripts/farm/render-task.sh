#!/usr/bin/env bash
# One farm task: renders its share of a numbered sequence, the frames
# already in place left as they are (a re-run of a stopped or lost task
# renders only what is missing or incomplete). The same command line serves any farm
# manager: give the task's index (counted from 0) with --index, or let it
# come from the manager's environment (Slurm's SLURM_ARRAY_TASK_ID, or
# TASK_INDEX).
#
#   render-task.sh [--index I] [--dotweaver PATH] FRAMES PER_TASK IN OUT [render options...]
#
# Task I renders frames FIRST + I*PER_TASK .. (that + PER_TASK - 1), at
# most LAST, of FRAMES = FIRST-LAST, with:
#   dotweaver render IN OUT --frames A-B --skip-existing [render options...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
index=${SLURM_ARRAY_TASK_ID:-${TASK_INDEX:-}}
dotweaver=${DOTWEAVER:-dotweaver}
while [ $# -gt 0 ]; do
  case "$1" in
  --index) index=$2; shift 2 ;;
  --dotweaver) dotweaver=$2; shift 2 ;;
  *) break ;;
  esac
done
[ $# -ge 4 ] || { echo "render-task: usage: $0 [--index I] [--dotweaver PATH] FRAMES PER_TASK IN OUT [options]" >&2; exit 2; }
frames=$1 per=$2 in=$3 out=$4
shift 4
[[ $index =~ ^[0-9]+$ ]] || { echo "render-task: no task index (--index, SLURM_ARRAY_TASK_ID or TASK_INDEX)" >&2; exit 2; }
[[ $per =~ ^[1-9][0-9]*$ ]] || { echo "render-task: $per: frames per task must be a positive number" >&2; exit 2; }
source "${FARM_LIB:-$here}/frames.sh"
parse_range "$frames"
a=$((RANGE_FIRST + index * per))
b=$((a + per - 1))
[ "$b" -le "$RANGE_LAST" ] || b=$RANGE_LAST
if [ "$a" -gt "$RANGE_LAST" ]; then
  echo "render-task: task $index is past the last frame $RANGE_LAST: nothing to do" >&2
  exit 0
fi
# Each attempt's lines follow the earlier attempts' in the task's log
# (slurm-render.sh appends): this line starts one.
echo "render-task: attempt $((${SLURM_RESTART_COUNT:-0} + 1)) of task $index on $(hostname), $(date -u '+%F %T UTC'): frames $a-$b" >&2
exec "$dotweaver" render "$in" "$out" --frames "$a-$b" --skip-existing "$@"
