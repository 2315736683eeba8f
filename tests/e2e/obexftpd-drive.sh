#!/bin/sh
# The drive against obexftpd (Debian's obexftp package), in a private network
# namespace (tests/obex/run-in-netns.sh), through the stand-in host.
#
# obexftpd 0.24 answers every SETPATH, the root's included, with "Not
# Implemented", and every walk of the drive starts at the root: no folder of
# it can be reached. So the session must come up (the host's log shows the
# connect), then every call must fail cleanly with that refusal shown in the
# kit's error box, and nothing may hang or crash. A missing server fails the
# same calls for another reason; the connect line and the refusal's text tell
# the two apart.
#   obexftpd-drive.sh HOST PLUGIN WORKDIR [SERVER]
# SERVER is the program started in place of obexftpd (to check that this
# script fails when nothing serves the port).
set -u
. "$(dirname "$0")/../support/servers.sh"
host=$1 plugin=$2 work=$3 server=${4:-obexftpd}
port=650
rm -rf "$work" && mkdir -p "$work/srv/sub" || exit 1
echo hi > "$work/srv/hello.txt"
cp "$plugin" "$work/" || exit 1
printf '[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n' > "$work/Tidewell.ini"
printf '[Device1]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\nServices=1\r\nService1.Tcp=127.0.0.1:%s\r\n' $port \
  > "$work/Tidewell.emulated.ini"
(cd "$work/srv" && exec "$server" -n $port >"$work/server.txt" 2>&1) &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
fail=0
# The host still runs without a listening server, so that the checks below
# show what a missing server looks like.
tw_wait_port $pid $port 10 || { echo "nothing listens on port $port:"; cat "$work/server.txt"; fail=1; }
out=$(cd "$work" && timeout 120 "$host" --no-progress-bar -c \
  "ls /Phone; get /Phone/hello.txt $work/got.txt; put $work/Tidewell.ini /Phone/up.ini; mkdir /Phone/new; rm /Phone/hello.txt; mv /Phone/sub /Phone/sub2" \
  ./tidewell.wfx 2>"$work/stderr.txt")
status=$?
echo "$out"
[ $status -eq 0 ] || { echo "host exit status $status"; fail=1; }
echo "$out" | grep -qx "log 1 CONNECT /Phone" || { echo "no CONNECT line: the session never came up"; fail=1; }
for want in "find -1 error 12" "result 3" "result 4" "bool 0"; do
  echo "$out" | grep -qx "$want" || { echo "missing: $want"; fail=1; }
done
grep -q '\[WCL Error\] The device does not implement this operation\.' "$work/stderr.txt" ||
  { echo "no error box with the device's refusal"; grep 'WCL Error' "$work/stderr.txt"; fail=1; }
[ ! -e "$work/got.txt" ] || { echo "a partial local file was left"; fail=1; }
[ -e "$work/srv/hello.txt" ] || { echo "the device's file was deleted"; fail=1; }
exit $fail
