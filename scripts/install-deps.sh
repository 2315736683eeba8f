#!/usr/bin/env bash
# Installs, on a Debian 12 machine as root, every package the builds and tests
# need. Safe to run again: it only installs what is missing.
set -euo pipefail

pkgs=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  obexftp
  xvfb xauth iproute2 e2fsprogs
  libgtk-3-dev xdotool imagemagick doublecmd-gtk
  libsdbus-c++-dev libsystemd-dev libbluetooth-dev dbus python3-dbusmock
  qemu-system-x86 debootstrap
)
# 32-bit wine for the 32-bit Windows build's tests, 64-bit wine for the 64-bit one's.
wine_pkgs=(wine wine32:i386 wine64)

missing=()
for p in "${pkgs[@]}" "${wine_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
