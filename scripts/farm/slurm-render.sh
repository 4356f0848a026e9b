#!/usr/bin/env bash
# Renders a numbered sequence on a Slurm cluster: one job array whose tasks
# each render PER_TASK frames (render-task.sh), then one job, run once the
# array is over, that checks that every frame is in place and optionally
# encodes the video (check-frames.sh). Every node must see the same
# dotweaver build (and its plug-in) and the same input and output folders,
# under the same paths.
#
#   slurm-render.sh --frames FIRST-LAST [options] IN OUT [-- render options...]
#   slurm-render.sh --resume JOB [--wait]
#
# --resume JOB (the job array's id or the check job's) requeues every task
# of the array that did not complete (failed, cancelled, timed out, lost
# with its node) and the check job, which then waits for those tasks
# again; the requeued tasks render only the frames missing or incomplete.
# Each task's log keeps every attempt, one after the other.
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
#   --wait               wait for the check job and exit with its status
#   --help               this text
# Render options after "--" (controls such as --cell-size 8, --depth 16)
# go to every task unchanged. Prints the two job ids.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/frames.sh"
die() { echo "slurm-render: $*" >&2; exit 2; }

frames="" per=6 dotweaver="" preset="" video="" fps=24 max_running="" logs="farm-logs" wait=0 resume=""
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
  --resume) resume=${2:?}; shift 2 ;;
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  --) shift; render_args=("$@"); break ;;
  -*) die "unknown option $1 (render options go after --)" ;;
  *) positional+=("$1"); shift ;;
  esac
done
command -v sbatch >/dev/null || die "sbatch not found (is this a Slurm submit host?)"

# The first line of its input. (Read to the end: under pipefail a reader
# that stops early, as head or grep -q do, fails the pipeline whenever the
# writer still had something to write.)
first() { sed -n '1p'; }
# A field of a job (its first record): field JOB NAME.
field() { { scontrol -o show job "$1" 2>/dev/null || true; } | sed -n "s/.* $2=\\([^ ]*\\).*/\\1/p" | first; }

# Waits for a job to leave the queue; exits with 0 when it completed.
wait_for_check() {
  local id=$1 state
  while [ -n "$(squeue -h -j "$id" 2>/dev/null)" ]; do sleep 2; done
  state=$(field "$id" JobState)
  echo "slurm-render: check job $id: ${state:-gone}" >&2
  [ "$state" = COMPLETED ]
}

# ---- --resume JOB
if [ -n "$resume" ]; then
  [ ${#positional[@]} -eq 0 ] || die "--resume JOB takes no IN or OUT"
  [[ $resume =~ ^[0-9]+(_[0-9]+)?$ ]] || die "--resume $resume: expected a job id"
  resume=${resume%%_*}
  forgotten="Slurm no longer knows it (finished jobs are forgotten after the cluster's MinJobAge); submit the same slurm-render.sh command again: its tasks render only the frames missing or incomplete"
  record=$(scontrol -o show job "$resume" 2>/dev/null) || die "job $resume: $forgotten"
  # The check job names its array in its comment.
  array=$(sed -n 's/.* Comment=dotweaver-array=\([0-9]*\).*/\1/p' <<<"$record" | first)
  if [ -n "$array" ]; then
    check=$resume
  else
    array=$resume
    check=$(scontrol -o show job 2>/dev/null | grep " Comment=dotweaver-array=$array\( \|$\)" |
      sed -n 's/^JobId=\([0-9]*\) .*/\1/p' | first)
    [ -n "$check" ] || die "job $array: no check job of a slurm-render.sh run names it ($forgotten)"
  fi
  tasks=$(scontrol -o show job "$array" 2>/dev/null) || die "job array $array: $forgotten"
  # Held first, so that it cannot start before the requeued tasks end.
  check_state=$(field "$check" JobState)
  failed=()
  while read -r line; do
    state=$(sed -n 's/.* JobState=\([A-Z_]*\).*/\1/p' <<<"$line")
    task=$(sed -n 's/.* ArrayTaskId=\([0-9]*\) .*/\1/p' <<<"$line")
    case "$state" in
    FAILED|CANCELLED|TIMEOUT|NODE_FAIL|PREEMPTED|BOOT_FAIL|DEADLINE|OUT_OF_MEMORY)
      [ -n "$task" ] && failed+=("$task") ;;
    esac
  done <<<"$tasks"
  case "$check_state" in
  PENDING|RUNNING|CONFIGURING|COMPLETING|REQUEUED|SUSPENDED) rerun_check=0 ;;
  COMPLETED) [ ${#failed[@]} -gt 0 ] && rerun_check=1 || rerun_check=0 ;;
  *) rerun_check=1 ;;
  esac
  if [ ${#failed[@]} -eq 0 ] && [ "$rerun_check" -eq 0 ]; then
    echo "slurm-render: job array $array: nothing to resume (check job $check: $check_state)" >&2
  else
    [ "$rerun_check" -eq 0 ] || scontrol requeuehold "$check" || die "check job $check cannot be requeued"
    for task in "${failed[@]}"; do
      scontrol requeue "${array}_$task" || die "task ${array}_$task cannot be requeued"
    done
    if [ "$rerun_check" -eq 1 ]; then
      scontrol update JobId="$check" Dependency="afterany:$array" || die "check job $check: cannot make it wait for $array"
      scontrol release "$check"
    fi
    echo "slurm-render: job array $array: requeued ${#failed[@]} task(s)${failed[*]:+ (${failed[*]})}; check job $check: $([ "$rerun_check" -eq 1 ] && echo requeued || echo "$check_state")" >&2
  fi
  echo "$array"
  echo "$check"
  [ "$wait" -eq 0 ] || wait_for_check "$check"
  exit
fi

[ ${#positional[@]} -eq 2 ] || die "usage: $0 --frames A-B [options] IN OUT [-- render options]"
in=${positional[0]} out=${positional[1]}
[ -n "$frames" ] || die "--frames FIRST-LAST is required"
parse_range "$frames" || exit 2
[[ $per =~ ^[1-9][0-9]*$ ]] || die "--per-task $per: expected a positive number"
frame_path "$in" 0 >/dev/null || exit 2
frame_path "$out" 0 >/dev/null || exit 2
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
# shell per task). Logs are appended to: a requeued task's attempt follows
# the earlier ones (and Slurm's line on how they ended).
export FARM_LIB="$here"
array_id=$(sbatch --parsable --requeue --job-name=dotweaver --array="$array" \
  --open-mode=append --output="$logs/%x-%A_%a.log" "${sbatch_args[@]}" \
  "$here/render-task.sh" --dotweaver "$dotweaver" "$frames" "$per" "$in" "$out" "${render_args[@]}")
array_id=${array_id%%;*}
check_args=(--dotweaver "$dotweaver" "$frames" "$out")
[ -z "$video" ] || check_args+=(--encode "$video" --fps "$fps")
echo "slurm-render: job array $array_id: $tasks task(s) of up to $per frame(s)" >&2
check_id=$(sbatch --parsable --requeue --job-name=dotweaver-check --dependency="afterany:$array_id" \
  --kill-on-invalid-dep=yes --comment="dotweaver-array=$array_id" --open-mode=append \
  --output="$logs/%x-%j.log" "${sbatch_args[@]}" \
  "$here/check-frames.sh" "${check_args[@]}")
check_id=${check_id%%;*}
echo "$array_id"
echo "$check_id"
if [ "$wait" -eq 1 ]; then
  status=0
  wait_for_check "$check_id" || status=1
  cat "$logs/dotweaver-check-$check_id.log" >&2 2>/dev/null || true
  exit "$status"
fi
