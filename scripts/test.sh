#!/usr/bin/env bash
# Sets everything up and runs every test suite: the native build; the suites
# that exercise our code again under AddressSanitizer + UndefinedBehaviorSanitizer
# and under ThreadSanitizer; a bounded fuzzing run of the fuzz targets; and the
# Windows deliverable cross-built with mingw-w64 and tested under Wine.
# Prints each stage's time at the end, also when a stage fails.
#
#   bash scripts/test.sh                       # everything
#   DOTWEAVER_QUICK=1 bash scripts/test.sh     # native suite only
set -euo pipefail
cd "$(dirname "$0")/.."

stage_names=()
stage_times=()
current=""
current_start=0
report() {
  local status=$?
  [ -n "$current" ] && { stage_names+=("$current (failed)"); stage_times+=($((SECONDS - current_start))); }
  [ ${#stage_names[@]} -gt 0 ] || return $status
  echo
  echo "Stage times:"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %5d s\n' "${stage_names[$i]}" "${stage_times[$i]}"
  done
  printf '  %-28s %5d s\n' "total" "$SECONDS"
  return $status
}
trap report EXIT
stage() {
  current=$1
  current_start=$SECONDS
  shift
  "$@"
  stage_names+=("$current")
  stage_times+=($((SECONDS - current_start)))
  current=""
}

stage "packages" bash scripts/deps.sh
# The layering check configures the tree to read its links: after the packages.
stage "layering check" bash scripts/check-layers.sh
stage "native build" bash scripts/build.sh
stage "native tests" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
if [ -n "${DOTWEAVER_QUICK:-}" ]; then
  exit 0
fi
stage "ASan+UBSan" bash scripts/test-sanitizers.sh asan
stage "TSan" bash scripts/test-sanitizers.sh tsan
stage "fuzzing" bash scripts/fuzz.sh
stage "Windows under Wine" bash scripts/test-windows.sh
