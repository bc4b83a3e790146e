#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a
# bounded time on its seed corpus. Fails on any crash, hang or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KAVIMO_FUZZ_BUILD:-build/fuzz}
SECONDS_EACH=${KAVIMO_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVIMO_FUZZ=ON -DKAVIMO_TESTS=OFF -DKAVIMO_UNITY=ON >/dev/null
TARGETS=(fuzz_transfer_reader fuzz_transfer_reply fuzz_receive_conn fuzz_user_list fuzz_control_mail
         fuzz_attachment_extraction)
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${TARGETS[@]}"; do
  corpus="fuzz/corpus/${t#fuzz_}"
  work="$BUILD/corpus/${t#fuzz_}"
  mkdir -p "$work"
  log="$BUILD/$t.log"
  if "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
       -print_final_stats=1 "$work" "$corpus" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -m1 -o 'Done [0-9]* runs' "$log" || echo done), no crash"
  else
    tail -n 60 "$log"
    echo "fuzz $t: FAILED (log: $log)"
    exit 1
  fi
done
