#!/usr/bin/env bash
# Builds the benchmark in Release (build-bench/) and renders whole frames at
# 1920x1080 and 3840x2160: the plain per-pixel renderer on one thread, the
# shipped renderer on one thread and on all threads, and the memory floor.
# Three repetitions of each, interleaved in random order. Prints Google
# Benchmark's lines and then a table (mean and fastest milliseconds per
# frame; megapixels per second, times the memory floor and times the plain
# renderer, from the fastest frames).
#
#   scripts/bench.sh                      # everything (about five minutes)
#   scripts/bench.sh --benchmark_filter=1080p
#
# Extra arguments go to the benchmark program. Speed is only measured here,
# never in the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOTWEAVER_BUILD_TESTS=OFF \
      -DDOTWEAVER_BUILD_CLI=OFF > /dev/null
cmake --build build-bench -j"$(nproc)" --target dotweaver_bench
exec build-bench/bin/dotweaver_bench --benchmark_min_time=0.5 --benchmark_repetitions=3 \
     --benchmark_enable_random_interleaving=true "$@"
