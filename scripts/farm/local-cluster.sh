#!/usr/bin/env bash
# A throw-away Slurm cluster on this one machine, for the farm test and the
# farm measurements: munged, slurmctld and N slurmd nodes (node1..nodeN),
# all listening on loopback ports only, every file in a scratch folder.
# Needs root and Debian's slurm-wlm and munge; no systemd.
#
#   bash scripts/farm/local-cluster.sh start DIR [NODES]   # prints nothing; DIR/env to source
#   bash scripts/farm/local-cluster.sh stop DIR            # stops every daemon it started
#   bash scripts/farm/local-cluster.sh kill-node DIR NAME  # SIGKILL one slurmd (a lost node)
#   bash scripts/farm/local-cluster.sh start-node DIR NAME # starts it again
#
# After start, `source DIR/env` points sbatch, squeue, scontrol ... at it.
set -euo pipefail

die() { echo "local-cluster: $*" >&2; exit 1; }

# A TCP port nobody listens on, from a range away from the usual ones.
free_port() {
  local used port
  used=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 20000))
    if ! grep -qx "$port" <<<"$used" && ! grep -qx "$port" "$DIR/ports" 2>/dev/null; then
      echo "$port" >>"$DIR/ports"
      echo "$port"
      return
    fi
  done
  die "no free port found"
}

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || die "$what did not happen within ${limit}s (logs in $DIR/log)"
    sleep 0.1
  done
}

start_node() {
  local name=$1
  mkdir -p "$DIR/spool/$name"
  SLURM_CONF="$DIR/slurm.conf" slurmd -N "$name" -f "$DIR/slurm.conf" \
    -L "$DIR/log/slurmd.$name.log" >>"$DIR/log/slurmd.$name.out" 2>&1
}

all_idle() {
  local states
  states=$(sinfo -h -N -o %T 2>/dev/null) || return 1
  [ "$(grep -c '^idle$' <<<"$states")" -eq "$NODES" ]
}

cmd=${1:-}
DIR=${2:-}
[ -n "$cmd" ] && [ -n "$DIR" ] || die "usage: $0 start|stop|kill-node|start-node DIR [NODES|NAME]"
case "$cmd" in
start)
  NODES=${3:-2}
  [ "$(id -u)" -eq 0 ] || die "needs root (the daemons run as root here)"
  for p in munged slurmctld slurmd sbatch; do
    command -v "$p" >/dev/null || die "$p not found (install slurm-wlm and munge)"
  done
  mkdir -p "$DIR"/{state,spool,log,munge}
  # munged runs as the munge user: it must reach its folder.
  chmod 0755 "$DIR"
  DIR=$(cd "$DIR" && pwd)
  : >"$DIR/ports"
  # munge, with its own socket in the scratch folder (munged wants its
  # folders owned by the user it runs as, and not writable by others).
  chown munge:munge "$DIR/munge"
  chmod 0711 "$DIR/munge"
  if [ ! -s /etc/munge/munge.key ]; then
    mungekey --create --keyfile=/etc/munge/munge.key 2>/dev/null ||
      create-munge-key -f 2>/dev/null || die "no munge key"
    chown munge:munge /etc/munge/munge.key
  fi
  runuser -u munge -- munged --socket="$DIR/munge/socket" --pid-file="$DIR/munge/munged.pid" \
    --log-file="$DIR/munge/munged.log" --seed-file="$DIR/munge/seed" \
    >"$DIR/log/munged.out" 2>&1 || die "munged did not start: $(cat "$DIR/log/munged.out")"
  ctld_port=$(free_port)
  node_lines=""
  for i in $(seq 1 "$NODES"); do
    node_lines+="NodeName=node$i NodeHostname=localhost NodeAddr=127.0.0.1 Port=$(free_port) CPUs=$(nproc) State=UNKNOWN"$'\n'
  done
  cat >"$DIR/slurm.conf" <<EOF
ClusterName=dwfarm
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# cred_expire: also how long a requeued job waits before it may start again
# (120 s by default).
AuthInfo=socket=$DIR/munge/socket,cred_expire=10
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
MessageTimeout=10
SlurmdTimeout=5
InactiveLimit=0
MinJobAge=300
KillWait=2
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool/%n
SlurmctldPidFile=$DIR/state/slurmctld.pid
SlurmdPidFile=$DIR/spool/%n/slurmd.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.%n.log
$node_lines
PartitionName=farm Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  cat >"$DIR/env" <<EOF
export SLURM_CONF=$DIR/slurm.conf
EOF
  export SLURM_CONF="$DIR/slurm.conf"
  slurmctld -i -f "$DIR/slurm.conf" >"$DIR/log/slurmctld.out" 2>&1 ||
    die "slurmctld did not start: $(tail -3 "$DIR/log/slurmctld.log" 2>/dev/null)"
  # It returns before it listens.
  wait_for 30 "slurmctld answering" bash -c 'scontrol ping | grep -q UP'
  for i in $(seq 1 "$NODES"); do start_node "node$i"; done
  echo "$NODES" >"$DIR/nodes"
  wait_for 60 "every node idle" all_idle
  ;;
stop)
  DIR=$(cd "$DIR" 2>/dev/null && pwd) || exit 0
  # Each daemon by its pid file, then wait for it to go.
  pids=()
  for f in "$DIR"/spool/*/slurmd.pid "$DIR/state/slurmctld.pid" "$DIR/munge/munged.pid"; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      pids+=("$pid")
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  done
  ;;
kill-node)
  NAME=${3:?node name}
  DIR=$(cd "$DIR" && pwd)
  # The node's slurmd and every job step it started (each slurmstepd keeps
  # the node's log open; it and its tasks share one session), as when the
  # machine goes down.
  sessions=()
  for p in $(pgrep -x slurmstepd || true); do
    if ls -l "/proc/$p/fd" 2>/dev/null | grep -q -- "-> $DIR/log/slurmd.$NAME.log\$"; then
      sessions+=("$(ps -o sid= -p "$p" | tr -d ' ')")
    fi
  done
  kill -KILL "$(cat "$DIR/spool/$NAME/slurmd.pid")"
  for sid in "${sessions[@]}"; do pkill -KILL -s "$sid" || true; done
  ;;
start-node)
  NAME=${3:?node name}
  NODES=$(cat "$DIR/nodes")
  export SLURM_CONF="$DIR/slurm.conf"
  start_node "$NAME"
  ;;
*)
  die "unknown command $cmd"
  ;;
esac
