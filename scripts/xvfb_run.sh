#!/usr/bin/env bash
# Runs a command with DISPLAY set to an X display of its own: Xvfb on a free
# display number (Xvfb picks it and says which), stopped when the command ends,
# however it ends. Exits with the command's status.
#
#   bash scripts/xvfb_run.sh COMMAND [ARG...]
#
# KAVIMO_XVFB_SCREEN sets the screen (default 1280x1024x24); Xvfb's own
# messages go to $KAVIMO_XVFB_LOG (default: a file in the temporary folder).
set -euo pipefail
if [ $# -eq 0 ]; then echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; fi
if ! command -v Xvfb >/dev/null; then
  echo "xvfb_run: Xvfb is missing (Debian package xvfb; scripts/deps.sh installs it)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kavimo-xvfb.XXXXXX")
log=${KAVIMO_XVFB_LOG:-$work/xvfb.log}
xvfb_pid=""
stop() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# -displayfd: Xvfb takes the first free display number and writes it, once it
# accepts clients, to the given descriptor. -noreset: the server would start
# over each time its last client leaves, and turn away a test that connects
# meanwhile.
Xvfb -displayfd 3 -screen 0 "${KAVIMO_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb_run: Xvfb did not start:" >&2; cat "$log" >&2; exit 1
  fi
  sleep 0.05
done
if [ ! -s "$work/display" ]; then echo "xvfb_run: Xvfb gave no display number in 10 s" >&2; exit 1; fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
# Qt's offscreen platform would open the display in DISPLAY for OpenGL (GLX):
# programs that run offscreen under this display stay off it.
export QT_QPA_OFFSCREEN_NO_GLX=1
echo "xvfb_run: X display $DISPLAY (Xvfb $xvfb_pid)"
set +e
"$@"
status=$?
set -e
exit "$status"
