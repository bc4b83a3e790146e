#!/usr/bin/env bash
# Installs the Debian packages Kavimo builds, packages and tests with, when any
# is missing. Installing needs root: run as root, or as a user who may use
# sudo (the script then asks through sudo).
#
#   bash scripts/deps.sh             what ./run.sh needs: the compiler, CMake
#                                    and Ninja, the libraries the program
#                                    builds against, and what it runs with
#   bash scripts/deps.sh --package   and what packaging needs: file and
#                                    dpkg-dev (cpack's Debian package and its
#                                    library dependencies)
#   bash scripts/deps.sh --tests     and what only the tests need (./test.sh)
#
# The run list: qt6-qpa-plugins (the X11 and Wayland platform of the
# windows), qt6-multimedia-dev and gstreamer's base plugins (the sounds),
# libavahi-client-dev and avahi-daemon (discovery by DNS-SD), dbus (the
# desktop's notifications), python3 and wamerican (the build makes the spell
# checker's word list from Debian's list), xdg-utils (opens the manual and
# links in the desktop's browser).
#
# The test list: clang and its runtime (the second compiler of ./test.sh and
# the fuzz targets), GoogleTest and Google Benchmark; poppler-utils (the
# printing test reads its PDF back); iproute2, util-linux (the namespace
# tests); gzip and pigz (the bundle benchmark's baselines); python3-nacl (the
# enciphered wire check); xvfb and x11-apps (xwd): the tests on a real X
# display and their screenshots; xdotool: real X input in the day's test;
# desktop-file-utils, lintian, appstream and man-db: the package test
# validates the desktop entry, the package, its metainfo and its manual page;
# strace: the sender kill test watches its syncs; openbox, trayer, x11-utils
# (xwininfo, xprop), python3-dbus and python3-gi: the desktop test's window
# manager, system tray, window read-back and notification service;
# clang-format: the layout check.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-qpa-plugins qt6-multimedia-dev gstreamer1.0-plugins-base zlib1g-dev libsodium-dev
      libavahi-client-dev avahi-daemon dbus python3 wamerican xdg-utils)
tests=no
case "${1:-}" in
  --tests) tests=yes; PKGS+=(file dpkg-dev
    clang libgtest-dev libgmock-dev libbenchmark-dev
    iproute2 util-linux poppler-utils python3-nacl gzip pigz
    xvfb x11-apps xdotool desktop-file-utils lintian appstream man-db strace openbox trayer x11-utils
    python3-dbus python3-gi clang-format) ;;
  --package) PKGS+=(file dpkg-dev) ;;
  "") ;;
  *) echo "usage: bash scripts/deps.sh [--package | --tests]" >&2; exit 2 ;;
esac
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    missing_any=no
    for p in "${PKGS[@]}"; do installed "$p" || missing_any=yes; done
    if [ "$missing_any" = yes ]; then
      echo "deps.sh: installing Debian packages needs root: run it as root or install sudo" >&2
      exit 1
    fi
  fi
  SUDO=sudo
fi
install() {
  echo "Installing: $*"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
}
missing=()
for p in "${PKGS[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then install "${missing[@]}"; fi
if [ "$tests" = yes ]; then
  # The sanitizer and fuzzer runtime of the clang that is installed, whatever its version.
  clang_major=$(clang -dumpversion | cut -d. -f1)
  runtime="libclang-rt-${clang_major}-dev"
  installed "$runtime" || install "$runtime"
fi
