#!/usr/bin/env bash
# Builds Kavimo with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh --tests
# The sources keep the layout of .clang-format (run clang-format -i on a file
# it names).
bash scripts/format_check.sh
BUILD=${KAVIMO_TEST_BUILD:-build/asan}
# KAVIMO_UNITY: a clean build (CI's) compiles the sources in batches, in about
# a third of the time; KAVIMO_UNITY=OFF in the environment keeps one object
# per file, for quicker rebuilds while working on a few files.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVIMO_SANITIZE=ON -DKAVIMO_TESTS=ON \
  -DKAVIMO_WERROR=ON -DKAVIMO_UNITY="${KAVIMO_UNITY:-ON}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
# The second compiler: clang builds everything again (libraries, programs and
# tests) with -Werror, in a folder of its own, without sanitizers, debug
# information or optimization: it only has to compile. It reports what g++
# lets pass (a [[nodiscard]] result ignored through a virtual call, a local
# that shadows a member). Nothing built here runs. KAVIMO_CLANG=OFF skips it.
if [ "${KAVIMO_CLANG:-ON}" != OFF ]; then
  CLANG_BUILD=${KAVIMO_CLANG_BUILD:-build/clang}
  CC=clang CXX=clang++ cmake -S . -B "$CLANG_BUILD" -G Ninja -DCMAKE_BUILD_TYPE= -DKAVIMO_TESTS=ON \
    -DKAVIMO_WERROR=ON -DKAVIMO_UNITY=ON >/dev/null
  cmake --build "$CLANG_BUILD" -j"$(nproc)"
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
# The fuzz targets run first, so that ctest's summary closes the output.
if [ -x scripts/fuzz.sh ]; then bash scripts/fuzz.sh; fi
# The tests labelled xdisplay need a real X display: ctest runs under an Xvfb
# of its own (a free display number, in DISPLAY), stopped when ctest ends,
# also on failure. Every other test keeps QT_QPA_PLATFORM=offscreen.
bash scripts/xvfb_run.sh ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 300
