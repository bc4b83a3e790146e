#!/usr/bin/env bash
# Installs the Debian packages Kavimo builds and tests with, when any is missing.
# (poppler-utils: the printing test reads its PDF back; avahi-daemon, dbus,
# iproute2, util-linux: the namespace tests; gzip and pigz: the bundle
# benchmark's baselines;
# clang and its runtime: the fuzz targets; gstreamer's base plugins: the
# media player; wamerican: the spelling word list; python3-nacl: the
# enciphered wire check.)
#
#   bash scripts/deps.sh           what ./run.sh needs
#   bash scripts/deps.sh --tests   and what only the tests need (./test.sh):
#     xvfb and x11-apps (xwd): the tests on a real X display and their
#     screenshots; xdotool: real X input in the day's test; desktop-file-utils:
#     the package test validates the desktop entry; strace: the sender kill test
#     watches its syncs; openbox, trayer, x11-utils (xwininfo, xprop),
#     python3-dbus and python3-gi: the desktop test's window manager, system
#     tray, window read-back and notification service; clang-format: the
#     layout check.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config clang
      qt6-base-dev qt6-multimedia-dev gstreamer1.0-plugins-base zlib1g-dev libsodium-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libavahi-compat-libdnssd-dev avahi-daemon dbus iproute2 util-linux
      poppler-utils python3 python3-nacl gzip pigz wamerican)
if [ "${1:-}" = "--tests" ]; then
  PKGS+=(xvfb x11-apps xdotool desktop-file-utils strace openbox trayer x11-utils python3-dbus python3-gi
         clang-format)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
install() {
  echo "Installing: $*"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
}
missing=()
for p in "${PKGS[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then install "${missing[@]}"; fi
# The sanitizer and fuzzer runtime of the clang that is installed, whatever its version.
clang_major=$(clang -dumpversion | cut -d. -f1)
runtime="libclang-rt-${clang_major}-dev"
installed "$runtime" || install "$runtime"
