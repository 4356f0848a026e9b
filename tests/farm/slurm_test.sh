#!/usr/bin/env bash
# The farm recipe on a real Slurm: a cluster of munged, slurmctld and two
# slurmd nodes on loopback ports, in a scratch folder, stopped at the end
# whatever happens. Checks that
#   1. a job array renders a 48-frame sequence byte-identical to one local run;
#   2. a task killed in the middle of a frame, requeued, completes the
#      sequence (it skips what is in place), identical again;
#   3. a node lost in the middle of a run leaves no half-written frame, and
#      the tasks Slurm requeues elsewhere complete it, identical again;
#   4. the check job fails, naming the frame, on a zero-byte, a truncated, a
#      symlinked and a non-image frame, and makes no video; the farm run
#      renders each of them again (its task's log names them), identical;
#   5. two encodes of one video name from two PID namespaces ("containers",
#      both scripts process 1): one wins, the other fails, never a mixed or
#      missing video;
#   6. a cancelled task fails the check job; slurm-render.sh --resume
#      requeues both and gives every frame and the video identical to a
#      local run, with both attempts in each log.
#
#   bash tests/farm/slurm_test.sh DOTWEAVER   # exit 77 (skipped) without root or Slurm
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
farm="$root/scripts/farm"
dotweaver=$(cd "$(dirname "${1:?usage: $0 DOTWEAVER}")" && pwd)/$(basename "$1")

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the test cluster's daemons need root"
for p in munged slurmctld slurmd sbatch ffmpeg ffprobe unshare flock; do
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
check_frames() { bash "$farm/check-frames.sh" --dotweaver "$dotweaver" "$@"; }
# The local run's video of the reference frames.
check_frames 1-48 ref/s.####.png --encode ref/s.mp4 >/dev/null
check_frames 1-4 ref/big.####.png --encode ref/big.mp4 >/dev/null
frame_count() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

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
    # (grep reads from a substitution: under pipefail, grep -q ending a
    # pipe early fails it whenever the writer had more to write.)
    if grep -qx "SLURM_ARRAY_JOB_ID=$1" < <(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null); then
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

# ---- 4. frames that are not complete pictures
# Each alone, to the check job as it would run without the re-render.
damage() {  # damage DIR FRAME KIND
  local f=$1/$2
  case "$3" in
  empty) : >"$f" ;;
  truncated) head -c 1000 "ref/$2" >"$f" ;;
  symlink) ln -sfn "$scratch/notes.txt" "$f" ;;
  non-image) echo "not a picture" >"$f" ;;
  esac
}
echo "a note, not a picture" >notes.txt
kinds=(empty truncated symlink non-image)
for kind in "${kinds[@]}"; do
  rm -rf out4 && mkdir out4 && cp ref/s.00[0-9][0-9].png out4/
  damage out4 s.0010.png "$kind"
  set +e
  check_frames 1-48 out4/s.####.png --encode out4.mp4 >logs/check4.out 2>logs/check4.err
  status=$?
  set -e
  [ "$status" -ne 0 ] || fail "the check passed over a $kind frame: $(cat logs/check4.out)"
  grep -q "out4/s.0010.png: " logs/check4.err || fail "the check did not name the $kind frame: $(cat logs/check4.err)"
  [ ! -e out4.mp4 ] || fail "a video was made over a $kind frame"
done
# All four at once, in a farm run: rendered again and named in the logs.
rm -rf out4 && mkdir out4 && cp ref/s.00[0-9][0-9].png out4/
for i in "${!kinds[@]}"; do damage out4 "s.00$((11 + i)).png" "${kinds[$i]}"; done
bash "$farm/slurm-render.sh" --frames 1-48 --per-task 12 --dotweaver "$dotweaver" --logs logs \
  --encode out4.mp4 in/s.####.png out4/s.####.png -- "${controls[@]}" >ids4
array=$(sed -n 1p ids4) check=$(sed -n 2p ids4)
wait_job "$check"
[ "$(job_state "$check")" = COMPLETED ] || fail "the farm run over damaged frames failed"
same_as_reference out4 s 48
for i in "${!kinds[@]}"; do
  grep -qh "out4/s.00$((11 + i)).png: .*, rendered again" logs/dotweaver-"${array}"_*.log ||
    fail "the task's log does not name the ${kinds[$i]} frame s.00$((11 + i)).png"
done
[ "$(frame_count out4.mp4)" = 48 ] || fail "out4.mp4 does not hold 48 frames"
cmp -s out4.mp4 ref/s.mp4 || fail "out4.mp4 differs from the local run's video"
step "4. empty, truncated, symlinked and non-image frames: the check fails naming each; the farm run renders them again"

# ---- 5. two containers encode one video name at once
# The first is stopped with its temporary in place (it holds the lock);
# the second, in a PID namespace of its own too, must not take the name.
# (Each in a session of its own, whose id is its process id, to stop it whole.)
container=(setsid unshare --pid --fork --mount-proc bash "$farm/check-frames.sh" --dotweaver "$dotweaver")
rm -f same.mp4
"${container[@]}" 1-48 ref/s.####.png --encode same.mp4 --fps 24 >logs/c1.out 2>logs/c1.err &
c1=$!
end=$((SECONDS + 60)) held=0
while [ "$SECONDS" -lt "$end" ]; do
  temps=(.same~dwpart~*.mp4)
  if [ ${#temps[@]} -gt 0 ]; then
    pkill -STOP -s "$c1" || break
    temps=(.same~dwpart~*.mp4)
    [ ${#temps[@]} -gt 0 ] && held=1
    break
  fi
  kill -0 "$c1" 2>/dev/null || break
  sleep 0.01
done
[ "$held" -eq 1 ] || fail "the first encode was not caught writing ($(cat logs/c1.err))"
set +e
"${container[@]}" 1-48 ref/s.####.png --encode same.mp4 --fps 25 >logs/c2.out 2>logs/c2.err
c2_status=$?
pkill -CONT -s "$c1"
wait "$c1"
c1_status=$?
set -e
[ "$c1_status" -eq 0 ] || fail "the first encode failed: $(cat logs/c1.err)"
[ "$c2_status" -ne 0 ] || fail "the second encode of the same name said it succeeded"
grep -q "another encode of it is running" logs/c2.err || fail "the second encode did not say why: $(cat logs/c2.err)"
cmp -s same.mp4 ref/s.mp4 || fail "same.mp4 is not the first (24 fps) encode's video"
# Both at once, free-running: whoever succeeds made the video; it is whole.
rm -f same.mp4
set +e
"${container[@]}" 1-48 ref/s.####.png --encode same.mp4 --fps 24 >logs/c1.out 2>logs/c1.err &
c1=$!
"${container[@]}" 1-48 ref/s.####.png --encode same.mp4 --fps 25 >logs/c2.out 2>logs/c2.err
c2_status=$?
wait "$c1"
c1_status=$?
set -e
[ "$c1_status" -eq 0 ] || [ "$c2_status" -eq 0 ] || fail "neither encode succeeded"
[ "$(frame_count same.mp4)" = 48 ] || fail "same.mp4 does not hold 48 frames"
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 same.mp4)
if [ "$c2_status" -ne 0 ]; then [ "$rate" = 24/1 ] || fail "same.mp4 is at $rate, not the winner's 24 fps"; fi
if [ "$c1_status" -ne 0 ]; then [ "$rate" = 25/1 ] || fail "same.mp4 is at $rate, not the winner's 25 fps"; fi
left=$(find . -maxdepth 1 \( -name '.same*~dwpart~*' -o -name '.same.mp4~dwlock' \) -print)
[ -z "$left" ] || fail "the encodes left $left"
step "5. two containers encoding one name: one wins, the other fails; never a mixed or missing video (free run: $c1_status/$c2_status)"

# ---- 6. a cancelled task, then --resume
mkdir out6
bash "$farm/slurm-render.sh" --frames 1-4 --per-task 2 --dotweaver "$dotweaver" --logs logs \
  --max-running 1 --encode out6.mp4 in/big.####.png out6/big.####.png -- "${controls[@]}" --jobs 1 >ids6
array=$(sed -n 1p ids6) check=$(sed -n 2p ids6)
pid="" task="" end=$((SECONDS + 60))
until read -r pid task < <(task_pid "$array"); do
  [ "$SECONDS" -lt "$end" ] || fail "no task of $array started"
  sleep 0.05
done
scancel "${array}_$task"
wait_job "$array"
wait_job "$check"
[ "$(job_state "$check")" = FAILED ] || fail "the check job did not fail after a task was cancelled ($(job_state "$check"))"
grep -q "not in place" "logs/dotweaver-check-$check.log" || fail "the check job did not name the missing frames"
[ ! -e out6.mp4 ] || fail "a video was made from a cancelled run"
bash "$farm/slurm-render.sh" --resume "$array" >/dev/null
wait_job "$array" 150
wait_job "$check" 60
[ "$(job_state "$check")" = COMPLETED ] || fail "the check job did not complete after --resume ($(job_state "$check"))"
same_as_reference out6 big 4
cmp -s out6.mp4 ref/big.mp4 || fail "out6.mp4 differs from the local run's video"
log="logs/dotweaver-${array}_$task.log"
grep -q "render-task: attempt 1 " "$log" || fail "$log lost its first attempt"
grep -q "CANCELLED" "$log" || fail "$log lost the line on the cancel"
grep -q "render-task: attempt 2 " "$log" || fail "$log has no second attempt"
grep -q "check-frames: attempt 1 " "logs/dotweaver-check-$check.log" || fail "the check log lost its first attempt"
grep -q "check-frames: attempt 2 " "logs/dotweaver-check-$check.log" || fail "the check log has no second attempt"
# Resumed again, by the check job's id this time: nothing left to do.
again=$(bash "$farm/slurm-render.sh" --resume "$check" --wait 2>&1 >/dev/null) || fail "a second --resume failed: $again"
grep -q "nothing to resume" <<<"$again" || fail "a second --resume did something: $again"
step "6. a cancelled task, then --resume: every frame and the video identical to the local run, both attempts logged"

echo "PASS ($SECONDS s)"
