#!/usr/bin/env bash
# Measures the farm recipe on a local Slurm cluster (not part of CI): the
# cluster's start-up time, the fixed cost of one task, and one 1080p
# sequence of 48 frames rendered by one local run and by job arrays of 1, 8
# and 48 tasks, side by side in one run. Root, Slurm and ffmpeg needed.
#
#   bash scripts/farm/measure.sh DOTWEAVER [NODES]   # NODES: 1 (default) or 2
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dotweaver=$(cd "$(dirname "${1:?usage: $0 DOTWEAVER [NODES]}")" && pwd)/$(basename "$1")
nodes=${2:-1}
scratch=$(mktemp -d /tmp/dotweaver-farm-measure.XXXXXX)
chmod 0755 "$scratch"  # the munge user reaches its folder inside
trap 'bash "$here/local-cluster.sh" stop "$scratch/cluster" || true; rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir -p in logs local
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
controls=(--cell-size 8)

ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 \
  -frames:v 48 -start_number 1 in/s.%04d.png
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=64x48:rate=24 \
  -frames:v 1 -start_number 1 in/tiny.%04d.png

t=$(now)
bash "$here/local-cluster.sh" start "$scratch/cluster" "$nodes"
startup=$(since "$t")
source "$scratch/cluster/env"

# Waits for a job to end, asking every 0.1 s (sbatch --wait asks at
# growing intervals of seconds, which would be measured too).
wait_job() {
  while squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.1; done
}
# The shortest of three runs (the machine may be busy with other work).
min3() {  # min3 COMMAND...: prints the shortest wall time of three runs
  local best="" t d
  for _ in 1 2 3; do
    t=$(now)
    "$@" >/dev/null 2>&1
    d=$(since "$t")
    best=$(awk -v a="$d" -v b="${best:-$d}" 'BEGIN { print (a < b ? a : b) }')
  done
  printf '%.2f' "$best"
}
# The command alone: a 64x48 frame (start-up: loading the plug-in and the
# image library) and one 1080p frame.
tiny=$(min3 "$dotweaver" render in/tiny.####.png tiny.####.png --frames 1-1 -q "${controls[@]}")
one_local=$(min3 "$dotweaver" render in/s.####.png one.####.png --frames 1-1 -q "${controls[@]}")
# One task of that one frame, from sbatch to its end (no check job).
one_task() {
  rm -rf o1 && mkdir o1
  local id
  id=$(FARM_LIB=$here sbatch --parsable --output=logs/one.log "$here/render-task.sh" --index 0 \
    --dotweaver "$dotweaver" 1-1 1 "$PWD/in/s.####.png" "$PWD/o1/s.####.png" "${controls[@]}")
  wait_job "${id%%;*}"
  [ -f o1/s.0001.png ]
}
one_task=$(min3 one_task)

# 48 frames: locally, then 1, 8 and 48 tasks.
t=$(now); "$dotweaver" render in/s.####.png local/s.####.png --frames 1-48 -q "${controls[@]}"
local48=$(since "$t")
declare -A farm
for tasks in 1 8 48; do
  per=$((48 / tasks))
  mkdir "t$tasks"
  t=$(now)
  bash "$here/slurm-render.sh" --frames 1-48 --per-task "$per" --dotweaver "$dotweaver" --logs logs \
    in/s.####.png "t$tasks/s.####.png" -- "${controls[@]}" >"ids$tasks" 2>/dev/null
  wait_job "$(sed -n 2p "ids$tasks")"
  farm[$tasks]=$(since "$t")
  for n in $(seq -f '%04g' 1 48); do
    cmp -s "t$tasks/s.$n.png" "local/s.$n.png" || { echo "t$tasks/s.$n.png differs from the local run" >&2; exit 1; }
  done
done

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $nodes slurmd node(s)"
printf '| %-52s | %8s |\n' "what" "seconds"
printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..54})" "$(printf -- '-%.0s' {1..10})"
printf '| %-52s | %8s |\n' "cluster start-up (munged, slurmctld, $nodes slurmd)" "$startup" \
  "command alone, one 64x48 frame (its start-up)" "$tiny" \
  "command alone, one 1080p frame" "$one_local" \
  "one task of one 1080p frame, sbatch to end" "$one_task" \
  "48 frames, one local run" "$local48" \
  "48 frames, 1 task of 48 (+ check job)" "${farm[1]}" \
  "48 frames, 8 tasks of 6 (+ check job)" "${farm[8]}" \
  "48 frames, 48 tasks of 1 (+ check job)" "${farm[48]}"
echo "per-task fixed cost, one task minus the frame run directly: $(awk -v a="$one_task" -v b="$one_local" 'BEGIN { printf "%.2f", a - b }') s"
echo "per-task fixed cost, (48 tasks of 1 - 1 task of 48) / 47: $(awk -v a="${farm[48]}" -v b="${farm[1]}" 'BEGIN { printf "%.2f", (a - b) / 47 }') s"
echo "every farm output byte-identical to the local run"
