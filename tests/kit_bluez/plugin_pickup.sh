#!/bin/sh
# The built plug-in takes its radio from BlueZ when tidewell-bluez.so lies
# beside it and the daemon has an adapter, and falls back to no radio
# without the module, without an adapter or without a bus, still loading.
# Run by mock_bluez.sh; arguments: tidewell-host, tidewell.wfx, tidewell-bluez.so.
set -u
host=$1 plugin=$2 module=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tw-pickup.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$plugin" "$module" "$work/"
# No desktop: a dialog that opens cannot wait for a user here.
unset DISPLAY WAYLAND_DISPLAY
failed=0

# $1: what the run stands for; $2: 1 when the radio must be there.
check() {
  out=$(timeout 30 "$host" --no-progress-bar -c 'open "/Add Device"' "$work/tidewell.wfx" 2>&1)
  status=$?
  case "$out" in *"init 0"*) ;; *) echo "FAIL $1: no init 0 (status $status)"; failed=1 ;; esac
  case "$out" in
    *"No bluetooth adapter found"*) radio=0 ;;
    *) radio=1 ;;
  esac
  if [ "$radio" != "$2" ]; then
    echo "FAIL $1: radio $radio, expected $2"; echo "$out"; failed=1
  else
    echo "ok $1: radio $radio"
  fi
}

check "a daemon without adapter" 0
dbus-send --system --print-reply --reply-timeout=3000 --dest=org.bluez / org.bluez.Mock.AddAdapter \
  string:hci0 string:tidewell-box >/dev/null || { echo "FAIL: no adapter added"; exit 1; }
check "a daemon with an adapter" 1
mv "$work/tidewell-bluez.so" "$work/tidewell-bluez.so.off"
check "no module beside the plug-in" 0
mv "$work/tidewell-bluez.so.off" "$work/tidewell-bluez.so"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus check "no system bus" 0
exit $failed
