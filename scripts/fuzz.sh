#!/usr/bin/env bash
# Builds the frame fuzz target (clang, libFuzzer, ASan+UBSan) in build-fuzz/
# and runs it for a bounded time, starting from the seed corpus in
# tests/fuzz/corpus. New inputs go to build-fuzz/corpus, never into the
# repository. Any crash, sanitizer report or failed check fails the script;
# the input that caused it is left in build-fuzz/ (crash-*, timeout-*, ...).
#
#   bash scripts/fuzz.sh            # 120 seconds
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh
#   build-fuzz/bin/frame_fuzz build-fuzz/crash-...   # replay one input
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-120}
bash scripts/deps.sh clang-14 libclang-rt-14-dev
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++-14 \
      -DDOTWEAVER_BUILD_FUZZ=ON -DDOTWEAVER_SANITIZE=address,undefined \
      -DDOTWEAVER_BUILD_TESTS=OFF -DDOTWEAVER_BUILD_CLI=OFF -DDOTWEAVER_BUILD_BENCH=OFF \
      > build-fuzz.configure.log
cmake --build build-fuzz -j"$(nproc)" --target frame_fuzz
mkdir -p build-fuzz/corpus
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-fuzz
./bin/frame_fuzz -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=./ corpus ../tests/fuzz/corpus
