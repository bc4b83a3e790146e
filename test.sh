#!/usr/bin/env bash
# Builds Kavimo with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh --tests
BUILD=${KAVIMO_TEST_BUILD:-build/asan}
# KAVIMO_UNITY: a clean build (CI's) compiles the sources in batches, in about
# a third of the time; KAVIMO_UNITY=OFF in the environment keeps one object
# per file, for quicker rebuilds while working on a few files.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVIMO_SANITIZE=ON -DKAVIMO_TESTS=ON \
  -DKAVIMO_WERROR=ON -DKAVIMO_UNITY="${KAVIMO_UNITY:-ON}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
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
