#!/bin/sh
# Runs a test program against python3-dbusmock's BlueZ on a private bus that
# stands in for the system bus: one adapter (hci0) and one known phone.
# Exits 77 (skipped) when python3-dbusmock or dbus-daemon is missing.
set -u
program=$1
python=/usr/bin/python3
if ! command -v dbus-daemon >/dev/null || ! command -v dbus-send >/dev/null ||
   ! "$python" -c 'import dbusmock' 2>/dev/null; then
  echo "python3-dbusmock or dbus-daemon missing: skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tw-mock-bluez.XXXXXX")
daemon=""
mock=""
cleanup() {
  [ -n "$mock" ] && kill "$mock" 2>/dev/null
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

address="unix:path=$work/bus"
dbus-daemon --session --nofork --nopidfile --address="$address" >"$work/daemon.log" 2>&1 &
daemon=$!
export DBUS_SYSTEM_BUS_ADDRESS="$address"

mock_call() {
  dbus-send --system --print-reply --reply-timeout=3000 --dest=org.bluez / "org.bluez.Mock.$@" >/dev/null
}

# The bus and then the mock need a moment to come up; both waits are bounded.
i=0
until dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "private bus did not start"; cat "$work/daemon.log"; exit 1; }
  sleep 0.1
done
"$python" -m dbusmock --system --template bluez5 >"$work/mock.log" 2>&1 &
mock=$!
i=0
until mock_call AddAdapter string:hci0 string:tidewell-box 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "mock BlueZ did not start"; cat "$work/mock.log"; exit 1; }
  sleep 0.1
done
mock_call AddDevice string:hci0 string:00:A0:B0:C0:D0:E0 string:"Nokia 6230i" || exit 1

"$program"
