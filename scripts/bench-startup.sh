#!/usr/bin/env bash
# Start-up time and memory of the dotweaver command: the median wall time
# (to 0.1 ms: each run is started by posix_spawn and timed to its exit by the
# monotonic clock) and the largest resident size over RUNS runs (default 21) of
# commands that read or write no image file (about, params, --help, render
# --help, preset show, a one-frame raw stream) and of commands that do (a
# 4x4 PNG still, a raw frame to PNG: their first image file opens the
# image-file module and the image library's shared libraries).
# The first line times /bin/true the same way: the harness's own floor.
# The resident size comes from GNU time (/usr/bin/time) in 3 more runs.
# Uses build/bin (BUILD_DIR to change; BIN names another command).
#   bash scripts/bench-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${BIN:-${BUILD_DIR:-build}/bin/dotweaver}")"
RUNS="${RUNS:-21}"
[ -x "$BIN" ] || { echo "no $BIN: build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time: apt-get install time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 64 /dev/zero >"$work/frame.raw"
# A 4x4 PNG, where this build writes image files.
"$BIN" render - "$work/in.#.png" --size 4x4 --pix-fmt rgba -q <"$work/frame.raw" 2>/dev/null &&
  mv "$work/in.1.png" "$work/in.png" || true
"$BIN" preset save "$work/p.json" >/dev/null 2>&1 || true

python3 - "$BIN" "$RUNS" "$work" <<'PY'
import os, statistics, sys, time

binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
frame = os.path.join(work, "frame.raw")

def run(argv, prefix=()):
    argv = list(prefix) + argv
    actions = [(os.POSIX_SPAWN_OPEN, 0, frame, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.monotonic_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    return (time.monotonic_ns() - start) / 1e6, os.waitstatus_to_exitcode(status)

def measure(name, argv):
    run(argv)  # warm-up: page cache, the harness's own first use
    times, codes = [], set()
    for _ in range(runs):
        t, code = run(argv)
        times.append(t)
        codes.add(code)
    # The resident peak through GNU time, whose own small process the
    # command is started from (a child of this script would inherit the
    # script's peak: the kernel keeps it across exec).
    rss = 0
    for _ in range(3):
        out = os.path.join(work, "rss")
        run(argv, ("/usr/bin/time", "-f", "%M", "-o", out))
        with open(out) as f:
            rss = max(rss, int(f.read().split()[-1]))  # KiB
    note = "" if codes == {0} else f" (exit {sorted(codes)})"
    print(f"| {name + note:<32} | {statistics.median(times):9.1f} | {max(times):9.1f} | {rss / 1024:10.1f} |")

print("| command | median ms | max ms | max RSS MB |")
print("|---|---:|---:|---:|")
measure("/bin/true (the harness's floor)", ["/bin/true"])
measure("about", [binary, "about"])
measure("params", [binary, "params"])
measure("--help", [binary, "--help"])
measure("render --help", [binary, "render", "--help"])
measure("preset show", [binary, "preset", "show", os.path.join(work, "p.json")])
measure("render - - (one 4x4 frame)", [binary, "render", "-", "-", "--size", "4x4", "--pix-fmt", "rgba", "-q"])
png = os.path.join(work, "in.png")
if os.path.exists(png):
    measure("render in.png out.png (4x4)", [binary, "render", png, os.path.join(work, "out.png"), "-q"])
    measure("render - out.#.png (one 4x4)", [binary, "render", "-", os.path.join(work, "o.#.png"),
                                            "--size", "4x4", "--pix-fmt", "rgba", "-q"])
PY
