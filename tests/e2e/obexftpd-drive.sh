#!/bin/sh
# The drive against obexftpd (Debian's obexftp package), in a private network
# namespace (tests/obex/run-in-netns.sh), through the stand-in host.
#
# obexftpd 0.24 answers every SETPATH, the root's included, with "Not
# Implemented", and every walk of the drive starts at the root: no folder of
# it can be reached, so every call must fail cleanly, with the refusal shown
# in the kit's error box, and nothing may hang or crash.
#   obexftpd-drive.sh HOST PLUGIN WORKDIR
set -u
host=$1 plugin=$2 work=$3
rm -rf "$work" && mkdir -p "$work/srv/sub" || exit 1
echo hi > "$work/srv/hello.txt"
cp "$plugin" "$work/" || exit 1
printf '[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n' > "$work/Tidewell.ini"
printf '[Device1]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\nServices=1\r\nService1.Tcp=127.0.0.1:650\r\n' \
  > "$work/Tidewell.emulated.ini"
(cd "$work/srv" && exec obexftpd -n >/dev/null 2>&1) &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
sleep 0.5
out=$(cd "$work" && timeout 120 "$host" --no-progress-bar -c \
  "ls /Phone; get /Phone/hello.txt $work/got.txt; put $work/Tidewell.ini /Phone/up.ini; mkdir /Phone/new; rm /Phone/hello.txt; mv /Phone/sub /Phone/sub2" \
  ./tidewell.wfx 2>"$work/stderr.txt")
status=$?
echo "$out"
fail=0
[ $status -eq 0 ] || { echo "host exit status $status"; fail=1; }
for want in "find -1 error 12" "result 3" "result 4" "bool 0"; do
  echo "$out" | grep -qx "$want" || { echo "missing: $want"; fail=1; }
done
grep -q 'WCL Error' "$work/stderr.txt" || { echo "no WCL Error box for the refusal"; fail=1; }
[ ! -e "$work/got.txt" ] || { echo "a partial local file was left"; fail=1; }
[ -e "$work/srv/hello.txt" ] || { echo "the device's file was deleted"; fail=1; }
exit $fail
