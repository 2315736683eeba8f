#!/bin/sh
# Runs a Windows test program under wine on a private X server (Xvfb), in a
# wine prefix of its own made fresh for the run: the prefix the other tests
# share has its desktop made without a display, where no window shows.
# Xvfb has no window manager to draw frames and captions, so wine is told to
# draw the program's windows whole itself (its "Managed" setting, for this
# program only), and pictures of them show their captions.
#   run-with-display.sh PREFIX PROGRAM [ARGS...]
# The prefix is of the bitness WINEARCH names (win32 unless it says win64).
set -u
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH="${WINEARCH:-win32}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  wine wineboot </dev/null >/dev/null 2>&1
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\X11 Driver" /v Managed /d N /f \
    </dev/null >/dev/null 2>&1
  wine "$@"
  status=$?
  wineserver -k 2>/dev/null
  exit $status' run-with-display "$@"
