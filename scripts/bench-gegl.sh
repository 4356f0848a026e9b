#!/usr/bin/env bash
# The GEGL operation against gegl:newsprint in one GEGL process, at 1080p
# and 4K, black on white, cell size 12 (bench/gegl_bench.cpp), and how many
# times faster the operation renders.
#
#   bash scripts/bench-gegl.sh [build-folder] [repetitions]
#
# The build folder must be configured with -DDOTWEAVER_BUILD_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
cmake --build "$build" -j2 --target dotweaver_gegl_bench
# GEGL_PATH replaces GEGL's own folder: the build's module, then the system's operations.
export GEGL_PATH=$PWD/$build/gegl-0.4:$(pkg-config --variable=pluginsdir gegl-0.4)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bin/dotweaver_gegl_bench" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=1 \
  --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
best, cpu = {}, {}
for r in runs:
    if r.get("run_type") != "iteration":
        continue
    name = r["run_name"].split("/real_time")[0]
    best[name] = min(best.get(name, float("inf")), r["real_time"])
    cpu[name] = min(cpu.get(name, float("inf")), r["cpu_ms"])
print("\nfastest frame of each (ms of wall clock, and ms of CPU over all threads),")
print("and newsprint's time over the operation's:")
for size in ("1080p", "4K"):
    d, n = best.get("dotweaver/" + size), best.get("newsprint/" + size)
    dc, nc = cpu.get("dotweaver/" + size), cpu.get("newsprint/" + size)
    if d and n:
        print(f"  {size:6} wall: dotweaver:halftone {d:7.0f}  gegl:newsprint {n:7.0f}  {n / d:5.2f}x"
              f"   CPU: {dc:7.0f}  {nc:7.0f}  {nc / dc:5.2f}x")
PY
