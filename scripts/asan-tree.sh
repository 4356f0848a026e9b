#!/usr/bin/env bash
# Sourced by test-sanitizers.sh and fuzz.sh: configures build-asan/, the one
# AddressSanitizer + UndefinedBehaviorSanitizer tree. It is built with clang so
# that the same objects serve the instrumented test suites and the libFuzzer
# targets (coverage instrumentation everywhere, the driver linked into the
# fuzz targets only): the tree is compiled once for both stages.
# -O1 with line tables: reports name file and line, and the build stays quick.
asan_tree=build-asan
configure_asan_tree() {
  bash scripts/deps.sh clang-14 libclang-rt-14-dev
  cmake -S . -B "$asan_tree" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DCMAKE_CXX_COMPILER=clang++-14 \
        -DDOTWEAVER_SANITIZE=address,undefined -DDOTWEAVER_BUILD_FUZZ=ON \
        -DDOTWEAVER_BUILD_BENCH=OFF > "$asan_tree.configure.log"
}
