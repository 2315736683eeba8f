#!/bin/sh
# Runs inside the guest as its init (through the image's /sbin/tidewell-init)
# with the run folder shared at /mnt/run: starts two virtual controllers, the
# system bus, bluetoothd, the phone's agent and obexd on a session bus, then
# drives the packaged plug-in through tidewell-host and the stack through
# tidewell-bluez-probe. Everything it sees goes to /mnt/run/out; run.sh on
# the machine checks it. The guest powers off when this script ends.
R=/mnt/run
O=$R/out
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
# The plug-in's and the stack's debug trace, on standard error.
export TIDEWELL_TRACE=1
exec >"$O/guest.log" 2>&1
set -u

T0=$(cut -d' ' -f1 /proc/uptime)
now() { cut -d' ' -f1 /proc/uptime; }
say() { echo "[$(now)] $*"; }
fact() { echo "$*" >>"$O/facts.txt"; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  n=$(( $1 * 5 )); shift
  while ! "$@" >/dev/null 2>&1; do
    n=$((n - 1)); [ $n -le 0 ] && return 1
    sleep 0.2
  done
}

say "guest up (kernel $(uname -r))"
mount -t debugfs none /sys/kernel/debug 2>/dev/null
modprobe hci_vhci; modprobe rfcomm
btvirt -l2 >$O/btvirt.log 2>&1 &
wait_for 30 test -e /sys/class/bluetooth/hci1 || { say "no virtual controllers"; fact "fatal=no controllers"; exit 1; }

mkdir -p /run/dbus /var/lib/bluetooth
dbus-daemon --system --fork
btmon -w /tmp/btmon.snoop >/dev/null 2>&1 &
BTMON=$!
# The phone's class: a smartphone (as the emulated phones have it).
printf '[General]\nClass = 0x5A020C\nDiscoverableTimeout = 0\n' >/etc/bluetooth/main.conf
/usr/libexec/bluetooth/bluetoothd -n -d >$O/bluetoothd.log 2>&1 &
set -- $(python3 "$R/phone.py" setup)
HOST=${1:-}; PHONE=${2:-}
[ -n "$PHONE" ] || { say "bluetoothd has no adapters"; fact "fatal=no adapters"; exit 1; }
say "host controller $HOST, phone controller $PHONE"
fact "host=$HOST"; fact "phone=$PHONE"

echo accept >/tmp/agent-mode
python3 -u "$R/phone.py" agent /tmp/agent-mode >$O/agent.log 2>&1 &
wait_for 20 grep -q "agent ready" $O/agent.log || say "the phone's agent did not start"

# The phone's files.
P=/tmp/phone
mkdir -p "$P/DCIM/Camera/2024/June" "$P/Music" "$P/Trash/old/older"
head -c 3145728 /dev/urandom >"$P/DCIM/Camera/big.bin"
head -c 1000 /dev/urandom >"$P/DCIM/Camera/2024/June/IMG_0001.jpg"
echo song >"$P/Music/caf$(printf '\303\251').mp3"
echo a >"$P/Trash/a.txt"; echo b >"$P/Trash/old/b.txt"; echo c >"$P/Trash/old/older/c.txt"
echo gone >"$P/rename-me.txt"
head -c 33554432 /dev/zero >"$P/huge.bin"
head -c 2097152 /dev/urandom >/tmp/upload.bin

# obexd lives on a session bus of its own, in its default configuration.
dbus-daemon --session --fork --print-address=3 3>/tmp/session-bus >/dev/null
DBUS_SESSION_BUS_ADDRESS=$(head -n1 /tmp/session-bus); export DBUS_SESSION_BUS_ADDRESS
STARTS=0
start_obexd() {
  STARTS=$((STARTS + 1))
  /usr/libexec/bluetooth/obexd -n -d -r "$P" >>$O/obexd.log 2>&1 &
  OBEXD=$!
  # Ready once its profiles (the vendor's is the last) are registered with bluetoothd.
  wait_for 30 sh -c "[ \$(grep -c 'Profile .*00005005_.* registered' $O/obexd.log) -ge $STARTS ]" ||
    say "obexd did not register its profiles"
}
start_obexd
say "obexd $OBEXD"

# The plug-in, with the phone and an absent device registered.
W=/tmp/tidewell
cp -r "$R/tidewell" "$W"
printf '[Configuration]\nDiscoveryTimeout=8\n[Devices]\n(%s)=Guest Phone\n(00:DE:AD:00:BE:EF)=Absent Phone\n' "$PHONE" >"$W/Tidewell.ini"
probe() { say "probe $*"; "$R/tidewell-bluez-probe" "$W" "$@" 2>>$O/probe-trace.log | sed 's/^/probe /'; }

# Each step's lines follow its "step NAME" line.
{
  echo "step radio"; probe radio
  echo "step discover"; probe discover 8
  echo "step quick"; probe quick
  echo refuse >/tmp/agent-mode
  echo "step refused"; probe pair "$PHONE"; probe paired "$PHONE"
  echo accept >/tmp/agent-mode
  echo "step paired"; probe pair "$PHONE"; probe paired "$PHONE"
  echo "step unpaired"; probe unpair "$PHONE"; probe paired "$PHONE"
  echo "step repaired"; probe pair "$PHONE"; probe paired "$PHONE"
  echo "step services"; probe services "$PHONE"
} >"$O/probe.txt" 2>&1

# The host, fed one step at a time through a pipe; each step ends with a
# mark the host echoes, so this script knows when it is done.
mkfifo /tmp/host-in
H=$O/host.txt
"$R/tidewell-host" --no-progress-bar -s - "$W/tidewell.wfx" </tmp/host-in >"$H" 2>$O/host-trace.log &
HOSTPID=$!
exec 3>/tmp/host-in
N=0
step() {
  name=$1; bound=$2; shift 2
  N=$((N + 1))
  start=$(now)
  for c in "$@"; do echo "$c" >&3; done
  echo "echo mark $N $name" >&3
  if wait_for "$bound" grep -qx "mark $N $name" "$H"; then
    fact "step $name $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
  else
    fact "step $name timeout"
    say "step $name did not end within $bound s"
  fi
}
mkdir -p /tmp/dl
step root 30 'ls /'
step connect 90 'ls "/Guest Phone"'
if ! awk '/^mark 1 /{f=1; next} /^mark 2 /{exit} f && /^entry /{ok=1} END {exit !ok}' "$H"; then
  say "the phone's folder did not open; no browsing"
  fact "fatal=no connect"
  SKIP=1
fi
[ -z "${SKIP:-}" ] && {
step nested 60 'ls "/Guest Phone/DCIM/Camera/2024/June"' 'ls "/Guest Phone/Music"'
step get 120 'get "/Guest Phone/DCIM/Camera/big.bin" /tmp/dl/big.bin'
cmp "$P/DCIM/Camera/big.bin" /tmp/dl/big.bin && fact "get same"
step put 120 'put /tmp/upload.bin "/Guest Phone/upload.bin"'
cmp /tmp/upload.bin "$P/upload.bin" && fact "put same"
step mkdir 30 'mkdir "/Guest Phone/New Folder"'
[ -d "$P/New Folder" ] && fact "mkdir made"
step rename 30 'mv "/Guest Phone/rename-me.txt" "/Guest Phone/renamed.txt"'
[ -f "$P/renamed.txt" ] && [ ! -e "$P/rename-me.txt" ] && fact "rename made"
step delete 30 'rm "/Guest Phone/renamed.txt"'
[ ! -e "$P/renamed.txt" ] && fact "delete made"
step tree 60 'rm -r "/Guest Phone/Trash"'
[ ! -e "$P/Trash" ] && fact "tree gone"
step missing 30 'get "/Guest Phone/no-such-file.txt" /tmp/dl/missing.txt'
[ ! -e /tmp/dl/missing.txt ] && fact "missing nofile"

# obexd killed while a file comes in.
N=$((N + 1)); start=$(now)
echo 'get "/Guest Phone/huge.bin" /tmp/dl/huge.bin' >&3
echo "echo mark $N kill" >&3
if wait_for 120 grep -q "^progress .*huge.bin -> .* [1-9][0-9]*%" "$H"; then
  kill -9 "$OBEXD"; fact "killed obexd"
fi
if wait_for 60 grep -qx "mark $N kill" "$H"; then
  fact "step kill $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
else
  fact "step kill timeout"
fi
ls -la /tmp/dl >"$O/dl.txt"
[ ! -e /tmp/dl/huge.bin ] && [ "$(ls /tmp/dl | grep -c huge)" = 0 ] && fact "kill nopartial"
start_obexd
step reconnect 90 'ls "/Guest Phone"'
step absent 60 'ls "/Absent Phone"'
step after 30 'ls /'
}
echo quit >&3
exec 3>&-
wait_for 30 sh -c "! kill -0 $HOSTPID" || kill -9 $HOSTPID
fact "host done"

# The same phone forced onto RFCOMM (the plug-in took L2CAP above, where
# obexd's record offers it), for the figures of both links side by side.
[ -z "${SKIP:-}" ] && {
mkfifo /tmp/host-rfcomm-in
H=$O/host-rfcomm.txt
TIDEWELL_BLUEZ_LINK=rfcomm "$R/tidewell-host" --no-progress-bar -s - "$W/tidewell.wfx" </tmp/host-rfcomm-in >"$H" 2>$O/host-rfcomm-trace.log &
HOSTPID=$!
exec 3>/tmp/host-rfcomm-in
N=0
step rfcomm-connect 90 'ls "/Guest Phone"'
step rfcomm-get 120 'get "/Guest Phone/DCIM/Camera/big.bin" /tmp/dl/big-rfcomm.bin'
cmp "$P/DCIM/Camera/big.bin" /tmp/dl/big-rfcomm.bin && fact "rfcomm get same"
step rfcomm-put 120 'put /tmp/upload.bin "/Guest Phone/upload-rfcomm.bin"'
cmp /tmp/upload.bin "$P/upload-rfcomm.bin" && fact "rfcomm put same"
echo quit >&3
exec 3>&-
wait_for 30 sh -c "! kill -0 $HOSTPID" || kill -9 $HOSTPID
fact "rfcomm host done"
}

kill $BTMON 2>/dev/null
sleep 0.5
# The trace, without the bulk of the data packets.
btmon -r /tmp/btmon.snoop 2>/dev/null | grep -v "^        [0-9a-f][0-9a-f] " | head -c 30000000 >"$O/btmon.txt"
say "done in $(awk -v a="$T0" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s"
fact "guest done"
sync
