#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (float-cast-overflow included, no recovery), then
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
jobs=$(nproc)
run() {
  local name=$1 sanitize=$2
  # -O1 with line tables: reports name file and line, and the builds stay quick.
  cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DDOTWEAVER_SANITIZE="$sanitize" \
        -DDOTWEAVER_BUILD_BENCH=OFF > "build-$name.configure.log"
  cmake --build "build-$name" -j"$jobs"
  ctest --test-dir "build-$name" --output-on-failure -j"$jobs" --timeout 900
}
# Full stacks for every allocation, so that the leak suppressions (a library's
# own leak) can match frames below libstdc++.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp
run asan address,undefined
run tsan thread
