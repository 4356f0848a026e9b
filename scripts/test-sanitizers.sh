#!/usr/bin/env bash
# Builds and runs the suites that exercise our code under AddressSanitizer
# with UndefinedBehaviorSanitizer (float-cast-overflow included, no recovery),
# then under ThreadSanitizer. Each build makes only the programs its stage
# runs. The ASan+UBSan tree (clang, scripts/asan-tree.sh) also makes the
# fuzz targets that scripts/fuzz.sh runs next, from the same objects.
#
#   bash scripts/test-sanitizers.sh            # both
#   bash scripts/test-sanitizers.sh asan       # one of them
#   bash scripts/test-sanitizers.sh tsan
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
source scripts/asan-tree.sh
jobs=$(nproc)

# ASan+UBSan: every suite but video_hosts_tests, whose hosts (ffmpeg,
# GStreamer, melt) are not instrumented and cannot load an instrumented
# module, so that every one of its tests skips there.
asan_suites="core_tests core32_tests frames_tests golden64_tests golden32_tests
  fastpath_tests fastpath32_tests host_tests cli_tests frei0r_tests hash_width_tests pipl_tests
  gegl_tests editor_tests render_plan_tests pipeline_tests"
# TSan: the suites that run our threads: parallel row bands (frames, golden,
# fast path), frames on several threads at once through the module
# (host_tests), the command's pipeline (cli_tests, pipeline_tests) and the frei0r filter's
# instances updated from several threads. The 32-bit-hash twins run the same
# threading code as their 64-bit suites, and the lattice, shape and property
# list suites run none.
# The fuzz targets, made with the suites in the same tree (scripts/fuzz.sh).
fuzz_targets="frame_fuzz cli_values_fuzz cli_preset_fuzz cli_raw_fuzz cli_image_fuzz"
tsan_suites="frames_tests golden64_tests fastpath_tests host_tests cli_tests frei0r_tests pipeline_tests"

run() {
  local name=$1 sanitize=$2 suites=$3 extra=${4:-}
  if [ "$name" = asan ]; then
    configure_asan_tree
  else
    # -O1 with line tables: reports name file and line, and the builds stay quick.
    cmake -S . -B "build-$name" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
          -DDOTWEAVER_SANITIZE="$sanitize" \
          -DDOTWEAVER_BUILD_BENCH=OFF > "build-$name.configure.log"
  fi
  local targets=() pattern="" s made
  made=$(cmake --build "build-$name" --target help)
  for s in $suites; do
    # A suite that this configuration does not make (no frei0r.h, say) is left out.
    if grep -qx "\.\.\. $s" <<<"$made"; then
      targets+=("$s")
      pattern+="${pattern:+|}$s"
    else
      echo "$name: $s is not made in this configuration"
    fi
  done
  [ ${#targets[@]} -gt 0 ] || { echo "$name: no suite to run" >&2; return 1; }
  cmake --build "build-$name" -j"$jobs" --target "${targets[@]}" $extra
  ctest --test-dir "build-$name" --output-on-failure -j"$jobs" --timeout 900 -R "^($pattern)[._]"
}
# Full stacks for every allocation, so that the leak suppressions (a library's
# own leak) can match frames below libstdc++.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp
which=${1:-both}
case $which in
  asan) run asan address,undefined "$asan_suites" "$fuzz_targets" ;;
  tsan) run tsan thread "$tsan_suites" ;;
  both) run asan address,undefined "$asan_suites" "$fuzz_targets"; run tsan thread "$tsan_suites" ;;
  *) echo "usage: $0 [asan|tsan|both]" >&2; exit 2 ;;
esac
