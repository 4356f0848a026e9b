#!/usr/bin/env bash
# Cross-builds the Windows deliverable (Dotweaver.aex) and its tests with
# mingw-w64 (posix threads) into build-win/, then runs the tests under Wine
# against the real Dotweaver.aex. Run as root on Debian 12.
#
#   bash scripts/test-windows.sh            # install, build, test
#   BUILD_DIR=out/win bash scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
root=$PWD
build=${BUILD_DIR:-build-win}
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

bash scripts/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" \
      -DDOTWEAVER_BUILD_BENCH=OFF
cmake --build "$build" -j"$jobs"

# A Wine prefix of our own inside the build folder, quiet, without the .NET
# and browser components (no network, nothing to install). The server stays
# up for the whole run (-p) so every test program reuses it; the prefix is
# made before any test starts, or Wine's first-run helpers can hold ctest up.
export WINEPREFIX="$root/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
wineserver -p
start=$(date +%s)
wineboot -i >/dev/null 2>&1
echo "Wine prefix ready in $(( $(date +%s) - start )) s: $WINEPREFIX"

# The golden frames were stored by the Linux build. Windows' single-precision
# sin, cos and atan2 (mingw-w64's runtime) differ from glibc's in the last
# bits, so the 32-bit float frames are not byte-for-byte those of Linux; the
# 8 and 16-bit frames (which show the 32-bit hash) must match exactly.
#
# cli_tests start the command through std::system, which on Windows goes
# through cmd.exe (quoting rules of its own, CRLF line ends); until they
# allow for that, the Windows command is checked by windows_command_* here.
GTEST_FILTER='-*_float*' ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" -R '^golden'
ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" -E '^(golden|cli_tests$)'
