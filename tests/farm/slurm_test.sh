#!/usr/bin/env bash
# The farm recipe on a real Slurm: a cluster of munged, slurmctld and two
# slurmd nodes on loopback ports, in a scratch folder, stopped at the end
# whatever happens. Checks that
#   1. a job array renders a 48-frame sequence byte-identical to one local run;
#   2. a task killed in the middle of a frame, requeued, completes the
#      sequence (it skips what is in place), identical again;
#   3. a node lost in the middle of a run leaves no half-written frame, and
#      the tasks Slurm requeues elsewhere complete it, identical again.
#
#   bash tests/farm/slurm_test.sh DOTWEAVER   # exit 77 (skipped) without root or Slurm
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
farm="$root/scripts/farm"
dotweaver=$(cd "$(dirname "${1:?usage: $0 DOTWEAVER}")" && pwd)/$(basename "$1")

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the test cluster's daemons need root"
for p in munged slurmctld slurmd sbatch ffmpeg; do
  command -v "$p" >/dev/null || skip "$p is not installed (scripts/deps.sh installs slurm-wlm munge ffmpeg)"
done

scratch=$(mktemp -d /tmp/dotweaver-farm-test.XXXXXX)
chmod 0755 "$scratch"  # the munge user reaches its folder inside
cluster="$scratch/cluster"
cleanup() {
  bash "$farm/local-cluster.sh" stop "$cluster" || true
  if [ "${KEEP_SCRATCH:-}" ]; then echo "scratch kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$scratch"/logs/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -5 "$f"; }; done >&2; exit 1; }
step() { echo "== $* ($SECONDS s)"; }

# ---- inputs and the local reference
cd "$scratch"
mkdir -p in ref logs
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=64x48:rate=24 \
  -frames:v 48 -start_number 1 in/s.%04d.png
# A few larger frames, so that a task can be caught in the middle of one.
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 \
  -vf noise=alls=60:allf=t -frames:v 4 -start_number 1 in/big.%04d.png
controls=(--cell-size 6 --rotation 30)
"$dotweaver" render in/s.####.png ref/s.####.png --frames 1-48 -q "${controls[@]}"
"$dotweaver" render in/big.####.png ref/big.####.png --frames 1-4 -q "${controls[@]}"

same_as_reference() {  # same_as_reference DIR NAME COUNT
  local n f
  for n in $(seq 1 "$3"); do
    f=$(printf '%s.%04d.png' "$2" "$n")
    [ -f "$1/$f" ] || fail "$1/$f is missing"
    cmp -s "$1/$f" "ref/$f" || fail "$1/$f differs from the local run's"
  done
  # Nothing but whole frames and, at most, hidden leftovers of killed runs.
  local other
  other=$(cd "$1" && find . -mindepth 1 ! -name "$2.[0-9][0-9][0-9][0-9].png" ! -name ".$2.*~dwpart~*" -print)
  [ -z "$other" ] || fail "$1 holds files no run should leave: $other"
}

job_state() { scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -1; }
# Waits until no task of a job (array) is pending, running or requeued.
wait_job() {
  local end=$((SECONDS + ${2:-120}))
  while squeue -h -j "$1" -t PD,R,CG,CF,RQ,S,SE 2>/dev/null | grep -q .; do
    [ "$SECONDS" -lt "$end" ] || fail "job $1 did not finish: $(squeue -h -j "$1")"
    sleep 0.2
  done
}
# "PID TASK" of a running dotweaver process of a job array, if any.
task_pid() {
  local p task
  for p in $(pgrep -x dotweaver); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "SLURM_ARRAY_JOB_ID=$1"; then
      task=$(tr '\0' '\n' <"/proc/$p/environ" | sed -n 's/^SLURM_ARRAY_TASK_ID=//p')
      echo "$p $task"
      return 0
    fi
  done
  return 1
}

# ---- the cluster
step "starting the cluster"
bash "$farm/local-cluster.sh" start "$cluster" 2
source "$cluster/env"
step "cluster up"

# ---- 1. a job array, byte-identical to the local run
mkdir out1
bash "$farm/slurm-render.sh" --frames 1-48 --per-task 6 --dotweaver "$dotweaver" --logs logs \
  in/s.####.png out1/s.####.png -- "${controls[@]}" >ids1
# (Polled: sbatch --wait asks at growing intervals of seconds.)
wait_job "$(sed -n 2p ids1)"
[ "$(job_state "$(sed -n 2p ids1)")" = COMPLETED ] || fail "the array or its check failed"
same_as_reference out1 s 48
grep -q "all 48 frames" logs/dotweaver-check-*.log || fail "the check job did not confirm every frame"
step "1. 8 tasks of 6 frames: identical to the local run"

# ---- 2. a task killed in the middle of a frame, then requeued
mkdir out2
bash "$farm/slurm-render.sh" --frames 1-4 --per-task 2 --dotweaver "$dotweaver" --logs logs \
  --max-running 1 in/big.####.png out2/big.####.png -- "${controls[@]}" --jobs 1 >ids2
array=$(sed -n 1p ids2) check=$(sed -n 2p ids2)
scontrol hold "$check"
# A task is caught with a frame's temporary file in the folder (stopped
# there, so that the kill surely lands in the middle of that frame).
pid="" task="" caught=0 end=$((SECONDS + 90))
shopt -s nullglob dotglob
while [ "$SECONDS" -lt "$end" ] && [ "$caught" -eq 0 ]; do
  if [ -z "$pid" ] || [ ! -d "/proc/$pid" ]; then
    pid="" task=""
    read -r pid task < <(task_pid "$array") || { sleep 0.05; continue; }
  fi
  # Only shell built-ins here: the frame is written in well under a second.
  temps=(out2/.big.*~dwpart~*)
  [ ${#temps[@]} -gt 0 ] || continue
  kill -STOP "$pid" 2>/dev/null || continue
  temps=(out2/.big.*~dwpart~*)
  if [ ${#temps[@]} -gt 0 ]; then caught=1; else kill -CONT "$pid" 2>/dev/null || true; fi
done
[ "$caught" -eq 1 ] || fail "no task was caught writing a frame"
kill -KILL "$pid"
# The task ends failed; what it leaves must not stop a re-run.
end=$((SECONDS + 30))
until [ "$(job_state "${array}_$task")" = FAILED ]; do
  [ "$SECONDS" -lt "$end" ] || fail "the killed task did not end ($(job_state "${array}_$task"))"
  sleep 0.2
done
left=(out2/.big.*~dwpart~*)
[ ${#left[@]} -ge 1 ] || fail "the killed task left no temporary file (it was not mid-frame)"
scontrol requeue "${array}_$task"
wait_job "$array"
scontrol release "$check"
wait_job "$check"
[ "$(job_state "$check")" = COMPLETED ] || fail "the check job found frames missing after the requeue"
[ "$(job_state "${array}_$task")" = COMPLETED ] || fail "the requeued task did not complete"
same_as_reference out2 big 4
grep -h "frames .*already present, skipped\|render-task:" logs/dotweaver-"${array}"_"$task".log | tail -2
step "2. task killed mid-frame (${#left[@]} leftover kept, hidden), requeued: identical"

# ---- 3. a node lost in the middle of a run
mkdir out3
bash "$farm/slurm-render.sh" --frames 1-48 --per-task 2 --dotweaver "$dotweaver" --logs logs \
  in/s.####.png out3/s.####.png -- "${controls[@]}" >ids3
array=$(sed -n 1p ids3) check=$(sed -n 2p ids3)
end=$((SECONDS + 60))
until squeue -h -j "$array" -t R -o %N | grep -q node2; do
  [ "$SECONDS" -lt "$end" ] || fail "no task ran on node2"
  sleep 0.05
done
bash "$farm/local-cluster.sh" kill-node "$cluster" node2
step "node2 lost"
# Every frame now present is whole, while the run goes on.
for f in out3/s.*.png; do
  n=$(basename "$f")
  cmp -s "$f" "ref/$n" || fail "$f is not the whole frame"
done
# Slurm finds the node gone and requeues its tasks on node1.
wait_job "$array" 150
wait_job "$check" 60
[ "$(job_state "$check")" = COMPLETED ] || fail "frames missing after the node was lost"
same_as_reference out3 s 48
bash "$farm/local-cluster.sh" start-node "$cluster" node2
step "3. node lost mid-run: no half-written frame; requeued tasks complete it, identical"

echo "PASS ($SECONDS s)"
