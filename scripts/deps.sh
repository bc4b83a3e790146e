#!/usr/bin/env bash
# Installs the Debian packages Kavimo builds and tests with, when any is missing.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
      qt6-base-dev libqt6svg6 qt6-multimedia-dev gstreamer1.0-plugins-base zlib1g-dev libsodium-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libavahi-compat-libdnssd-dev avahi-daemon dbus iproute2 util-linux
      poppler-utils python3 gzip wamerican)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
