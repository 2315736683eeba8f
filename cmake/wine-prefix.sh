#!/bin/sh
# Starts a fresh wine prefix for one test run, or stops its server.
#   wine-prefix.sh start DIR   remove DIR, make a new prefix there, warm the server
#   wine-prefix.sh stop DIR    stop the prefix's wine server
# The prefix is of the bitness WINEARCH names (win32 unless it says win64).
set -u
cmd=$1 dir=$2
export WINEPREFIX="$dir" WINEARCH="${WINEARCH:-win32}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$cmd" in
  start)
    wineserver -k 2>/dev/null
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    # A persistent server, so each test program does not pay for a new one.
    wineserver -p
    wine wineboot </dev/null >/dev/null 2>&1
    exit 0 ;;
  stop)
    wineserver -k 2>/dev/null
    exit 0 ;;
esac
echo "usage: wine-prefix.sh start|stop DIR" >&2
exit 2
