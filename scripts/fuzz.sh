#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) in build-asan/, the
# tree the ASan+UBSan suites are made in (scripts/asan-tree.sh), and
# runs each for a share of a bounded time, starting from the seed corpora
# in tests/fuzz/. New inputs go to build-asan/corpus/<target>, never into
# the repository. Any crash, sanitizer report or failed check fails the
# script; the input that caused it is left in build-asan/ (crash-*,
# timeout-*, ...).
#
# Runs: frame_fuzz once per row renderer this processor has (plain,
# baseline, avx2, avx512; DOTWEAVER_ROWS picks it), then the command's
# targets: cli_values_fuzz (--set text), cli_preset_fuzz (preset files),
# cli_raw_fuzz (raw frames, sizes, ranges, patterns, and the framing of a
# raw stream), cli_image_fuzz (image files through the command's reader,
# small limits).
#
#   bash scripts/fuzz.sh                       # 120 seconds in all
#   FUZZ_SECONDS=1800 FUZZ_ONLY=cli_image_fuzz bash scripts/fuzz.sh
#   build-asan/bin/frame_fuzz build-asan/crash-...   # replay one input
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
total=${FUZZ_SECONDS:-120}
source scripts/asan-tree.sh
configure_asan_tree
targets="frame_fuzz cli_values_fuzz cli_preset_fuzz cli_raw_fuzz cli_image_fuzz"
cmake --build "$asan_tree" -j"$(nproc)" --target $targets

# The runs: target, row renderer (frame_fuzz only), seed folder.
runs=()
for rows in plain baseline avx2 avx512; do
  case $rows in
    avx2) grep -qw avx2 /proc/cpuinfo || continue ;;
    avx512) for f in avx512f avx512dq avx512bw avx512vl; do
              grep -qw $f /proc/cpuinfo || continue 2
            done ;;
  esac
  runs+=("frame_fuzz $rows corpus")
done
runs+=("cli_values_fuzz - corpus-values" "cli_preset_fuzz - corpus-preset"
       "cli_raw_fuzz - corpus-raw" "cli_image_fuzz - corpus-image")
if [ -n "${FUZZ_ONLY:-}" ]; then
  kept=()
  for r in "${runs[@]}"; do
    case " $FUZZ_ONLY " in *" ${r%% *} "*) kept+=("$r") ;; esac
  done
  runs=("${kept[@]}")
fi
share=$(( total / ${#runs[@]} ))
[ "$share" -ge 5 ] || share=5

# A single allocation of more than 512 MB is a finding: every input here is
# small, and so must be what it costs (a header claiming gigabytes).
# Full stacks for allocations, so that the leak suppression can match
# frames below libstdc++.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A known leak inside the image library's PNG reader (see the file).
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
cd "$asan_tree"
for r in "${runs[@]}"; do
  read -r target rows seeds <<<"$r"
  corpus=corpus/$target
  if [ "$rows" != - ]; then corpus=$corpus-$rows; fi
  mkdir -p "$corpus"
  seed_dirs=()
  if [ "$seeds" != - ]; then seed_dirs+=("../tests/fuzz/$seeds"); fi
  echo "== ${corpus#corpus/}: $share s"
  DOTWEAVER_ROWS=${rows#-} ./bin/$target -max_total_time="$share" -timeout=60 -rss_limit_mb=4096 \
        -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix=./ "$corpus" ${seed_dirs[@]+"${seed_dirs[@]}"}
done
