#!/bin/sh
# The drive against a separate tidewell-phone process over TCP, through the
# stand-in host: list, get, put, mkdir, rename, delete.
#   phone-drive.sh HOST PLUGIN PHONE WORKDIR
set -u
. "$(dirname "$0")/../support/servers.sh"
host=$1 plugin=$2 phone=$3 work=$4
rm -rf "$work" && mkdir -p "$work/srv/Images" || exit 1
printf 'photo' > "$work/srv/Images/a.jpg"
printf 'upload' > "$work/up.txt"
cp "$plugin" "$work/" || exit 1
"$phone" "$work/srv" > "$work/phone.out" 2> "$work/phone.err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
port=$(tw_wait_listening "$pid" "$work/phone.out" 10) || exit 1
printf '[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n' > "$work/Tidewell.ini"
printf '[Device1]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\nServices=1\r\nService1.Tcp=127.0.0.1:%s\r\n' "$port" \
  > "$work/Tidewell.emulated.ini"
out=$(cd "$work" && timeout 120 "$host" --no-progress-bar -c \
  "ls /Phone/Images; get /Phone/Images/a.jpg $work/got.jpg; put $work/up.txt /Phone/up.txt; mkdir /Phone/New; mv /Phone/up.txt /Phone/renamed.txt; rm /Phone/Images/a.jpg; ls /Phone" \
  ./tidewell.wfx 2>"$work/stderr.txt")
status=$?
echo "$out"
fail=0
[ $status -eq 0 ] || { echo "host exit status $status"; fail=1; }
echo "$out" | grep -q ' 5 .* a\.jpg$' || { echo "a.jpg not listed with its size"; fail=1; }
[ "$(cat "$work/got.jpg" 2>/dev/null)" = photo ] || { echo "get failed"; fail=1; }
[ "$(cat "$work/srv/renamed.txt" 2>/dev/null)" = upload ] || { echo "put or rename failed"; fail=1; }
[ -d "$work/srv/New" ] || { echo "mkdir failed"; fail=1; }
[ ! -e "$work/srv/Images/a.jpg" ] || { echo "delete failed"; fail=1; }
[ "$(echo "$out" | grep -c '^result 0$')" -eq 3 ] || { echo "expected three 'result 0'"; fail=1; }
# The host's standard error is the user's terminal: no debug trace unless asked.
if [ -z "${TIDEWELL_TRACE:-}" ] && grep -q '^tidewell: C[A-Za-z]*::' "$work/stderr.txt"; then
  echo "the debug trace reached the host's standard error"; fail=1
fi
exit $fail
