#!/bin/sh
# Runs a Windows test program under wine on a private X server (Xvfb), in a
# wine prefix of its own made fresh for the run: the prefix the other tests
# share has its desktop made without a display, where no window shows.
#   run-with-display.sh PREFIX PROGRAM [ARGS...]
set -u
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  wine wineboot </dev/null >/dev/null 2>&1
  wine "$@"
  status=$?
  wineserver -k 2>/dev/null
  exit $status' run-with-display "$@"
