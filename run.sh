#!/usr/bin/env bash
# Builds a release of Kavimo and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVIMO_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target kavimo
exec build/release/src/kavimo/kavimo "$@"
