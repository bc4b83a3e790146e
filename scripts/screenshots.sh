#!/usr/bin/env bash
# Takes the pictures of the README from a run of the user's day test (three
# copies of the program on an X display of their own, 1280x1024, with the
# openbox window manager): the main window, the alert window with a reply, the
# preferences and the administration window, each grabbed off the display
# with its frame, and copies them to docs/screenshots/.
#
#   bash scripts/screenshots.sh [BUILD]      (BUILD defaults to build/asan)
#
# Needs what the test needs: root (network namespaces), Xvfb, xdotool, xwd,
# openbox and xprop (bash scripts/deps.sh --tests), and a built tree (kavimo, kavimo_prepare,
# kvnode).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/asan}
for t in src/kavimo/kavimo tests/app/kavimo_prepare tests/e2e/kvnode; do
  if [ ! -x "$BUILD/$t" ]; then echo "screenshots: $BUILD/$t is missing; build first" >&2; exit 1; fi
done
out=$(mktemp -d "${TMPDIR:-/tmp}/kavimo-pictures.XXXXXX")
trap 'rm -rf "$out"' EXIT
export KAVIMO="$BUILD/src/kavimo/kavimo" KAVIMO_PREPARE="$BUILD/tests/app/kavimo_prepare" KVNODE="$BUILD/tests/e2e/kvnode"
export KAVIMO_SHOTS="$out/day" KAVIMO_PICTURES="$out/pictures"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
if ! command -v openbox >/dev/null; then echo "screenshots: needs openbox (scripts/deps.sh --tests)" >&2; exit 1; fi
set +e
# The windows as a user sees them: a window manager (openbox) draws their
# frames, and the day's test grabs each window with its frame off the display.
bash scripts/xvfb_run.sh bash -c 'openbox --sm-disable >/dev/null 2>&1 & wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
  KAVIMO_FRAMED=1 python3 tests/e2e/day_e2e_test.py; s=$?; kill "$wm"; exit "$s"'
status=$?
set -e
if [ "$status" -ne 0 ]; then echo "screenshots: the day's test did not pass (status $status)" >&2; exit 1; fi
mkdir -p docs/screenshots
for p in main_window alert_window_reply preferences administration_window; do
  if [ ! -s "$out/pictures/$p.png" ]; then echo "screenshots: no $p.png" >&2; exit 1; fi
  cp "$out/pictures/$p.png" "docs/screenshots/$p.png"
  chmod 644 "docs/screenshots/$p.png"
done
ls -l docs/screenshots
