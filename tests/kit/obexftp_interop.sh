#!/bin/sh
# The obexftp client against tidewell-phone on loopback: list, get, put and
# delete, each bounded in time. Usage: obexftp_interop.sh PHONE OBEXFTP
set -u
. "$(dirname "$0")/../support/servers.sh"
phone=$1
obexftp=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tw-interop-XXXXXX")
pid=
finish() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/phone.err" ] && sed 's/^/phone: /' "$work/phone.err" >&2
  exit 1
}

mkdir "$work/served" "$work/local"
printf 'hello from the phone\n' > "$work/served/a.txt"
mkdir "$work/served/Pictures"
head -c 30000 /dev/urandom > "$work/local/upload.bin"

"$phone" -v "$work/served" > "$work/phone.out" 2> "$work/phone.err" &
pid=$!
port=$(tw_wait_listening "$pid" "$work/phone.out" 10) || fail "the phone did not start"
[ "$(wc -l < "$work/phone.out")" -eq 1 ] || fail "more than one line on standard output"

# obexftp's exit status does not tell success from failure reliably (it is
# 255 after a good transfer): each step is judged by what it did.
ftp() { (cd "$work/local" && timeout 20 "$obexftp" -n "127.0.0.1:$port" "$@") > "$work/ftp.out" 2> "$work/ftp.err"; }

ftp -l / || true
grep -q '<file name="a.txt" size="21"' "$work/ftp.out" || fail "listing lacks a.txt: $(cat "$work/ftp.out")"
grep -q '<folder name="Pictures"' "$work/ftp.out" || fail "listing lacks Pictures"

ftp -g a.txt || true
cmp -s "$work/served/a.txt" "$work/local/a.txt" || fail "get: a.txt differs"

ftp -p upload.bin || true
cmp -s "$work/local/upload.bin" "$work/served/upload.bin" || fail "put: upload.bin differs on the phone"

ftp -k upload.bin || true
[ ! -e "$work/served/upload.bin" ] || fail "delete: upload.bin still on the phone"

ftp -g missing.txt && true
grep -q 'failed' "$work/ftp.err" || fail "get of a missing file did not fail"

grep -q '^GET a.txt -> A0$' "$work/phone.err" || fail "-v did not log the GET"

kill -TERM "$pid"
# A watchdog bounds the wait: a phone that ignores SIGTERM is killed and
# the status (137) says so.
(sleep 5; kill -KILL "$pid") > /dev/null 2>&1 &
watchdog=$!
wait "$pid"
status=$?
pid=
kill "$watchdog" 2>/dev/null
[ "$status" -eq 0 ] || fail "the phone ended with status $status after SIGTERM (137: it had to be killed)"
echo "obexftp interop: list, get, put, delete passed"
