#!/bin/sh
# Runs a test program (with its arguments) against python3-dbusmock's BlueZ
# on a private bus that stands in for the system bus; the program sets up
# the adapters and devices it needs. MOCK_BLUEZ=absent leaves org.bluez off
# the bus; MOCK_BLUEZ=denied runs the mock on a bus whose policy lets no
# one call it, as for a user without the right to use Bluetooth.
# Exits 77 (skipped) when python3-dbusmock or dbus-daemon is missing.
set -u
python=/usr/bin/python3
mode=${MOCK_BLUEZ:-}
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
if [ "$mode" = denied ]; then
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny send_destination="org.bluez"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/daemon.log" 2>&1 &
else
  dbus-daemon --session --nofork --nopidfile --address="$address" >"$work/daemon.log" 2>&1 &
fi
daemon=$!
export DBUS_SYSTEM_BUS_ADDRESS="$address"

bus_call() {
  dbus-send --system --print-reply --reply-timeout=3000 --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$@"
}

# The bus and then the mock need a moment to come up; both waits are bounded.
i=0
until bus_call GetId >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "private bus did not start"; cat "$work/daemon.log"; exit 1; }
  sleep 0.1
done
if [ "$mode" != absent ]; then
  "$python" -m dbusmock --system --template bluez5 >"$work/mock.log" 2>&1 &
  mock=$!
  i=0
  until bus_call NameHasOwner string:org.bluez 2>/dev/null | grep -q 'boolean true'; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "mock BlueZ did not start"; cat "$work/mock.log"; exit 1; }
    sleep 0.1
  done
fi

"$@"
status=$?
[ $status -ne 0 ] && [ -f "$work/mock.log" ] && { echo "--- the mock's log"; tail -n 60 "$work/mock.log"; }
exit $status
