#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (float-cast-overflow included, no recovery), then
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
run() {
  local name=$1 sanitize=$2
  cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOTWEAVER_SANITIZE="$sanitize" \
        -DDOTWEAVER_BUILD_BENCH=OFF > "build-$name.configure.log"
  cmake --build "build-$name" -j"$jobs"
  ctest --test-dir "build-$name" --output-on-failure -j"$jobs" --timeout 900
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run asan address,undefined
run tsan thread
