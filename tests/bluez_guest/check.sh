#!/usr/bin/env bash
# Checks what the guest saw (OUT: the run's out folder, written by
# guest-init.sh): one line per check, PASS or FAIL, then the figures and the
# daemon log lines worth reading. Exit 0 when every check passed.
set -u
out=$1
fails=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; else echo "FAIL $name"; fails=$((fails + 1)); fi
}
fact() { grep -qx "$1" "$out/facts.txt"; }
# The lines of one step: those after its "step NAME" line (probe.txt) or
# before its "mark N NAME" line (host.txt).
probe_step() { awk -v s="step $1" '$0 == s {f=1; next} /^step / {f=0} f' "$out/probe.txt"; }
host_step() { awk -v s="$1" '/^mark [0-9]+ / {if ($3 == s) {printf "%s", buf; exit} buf=""; next} {buf = buf $0 "\n"}' "$out/${2:-host.txt}"; }
has() { grep -q -- "$2" <<<"$1"; }
step_time() { sed -n "s/^step $1 \([0-9.]*\)$/\1/p" "$out/facts.txt"; }

if [ ! -f "$out/facts.txt" ] || ! fact "guest done"; then
  echo "FAIL the guest did not finish its script"
  tail -n 30 "$out/guest.log" 2>/dev/null
  exit 1
fi
if grep -q "^fatal=" "$out/facts.txt"; then
  echo "FAIL $(grep "^fatal=" "$out/facts.txt")"
  fails=$((fails + 1))
fi
host=$(sed -n 's/^host=//p' "$out/facts.txt")
phone=$(sed -n 's/^phone=//p' "$out/facts.txt")

s=$(probe_step radio);     check "radio name and address" has "$s" "^probe radio ($host) Tidewell Radio$"
s=$(probe_step discover);  check "fresh discovery finds the phone, its name and class" has "$s" "^probe found ($phone) 0x[0-9A-F][0-9A-F]020C Guest Phone$"
s=$(probe_step quick);     check "quick discovery knows the phone" has "$s" "^probe found ($phone) .* Guest Phone$"
s=$(probe_step refused);   check "pairing the phone refuses: 240, no bond" eval 'has "$s" "^probe pair 240 " && has "$s" "^probe paired 0$"'
s=$(probe_step paired);    check "pairing the phone accepts" eval 'has "$s" "^probe pair 0 " && has "$s" "^probe paired 1$"'
s=$(probe_step unpaired);  check "unpair" eval 'has "$s" "^probe result 0$" && has "$s" "^probe paired 0$"'
s=$(probe_step repaired);  check "pair right after unpair" eval 'has "$s" "^probe pair 0 " && has "$s" "^probe paired 1$"'
s=$(probe_step services);  check "SDP lists File Transfer on its channel" has "$s" "^probe service 00001106-0000-1000-8000-00805F9B34FB [1-9][0-9]* "

s=$(host_step root);       check "root lists the phone" has "$s" "^entry d- .* Guest Phone$"
s=$(host_step connect);    check "the phone's folder opens" eval 'has "$s" "^log 1 CONNECT /Guest Phone$" && has "$s" "^entry d- .* DCIM$"'
s=$(host_step nested);     check "nested folders and an accented name" eval 'has "$s" " IMG_0001.jpg$" && has "$s" " caf'$'\303\251''.mp3$"'
s=$(host_step get);        check "get of 3 MiB, byte for byte" eval 'has "$s" "^result 0$" && fact "get same"'
s=$(host_step put);        check "put of 2 MiB, byte for byte" eval 'has "$s" "^result 0$" && fact "put same"'
s=$(host_step mkdir);      check "mkdir" eval 'has "$s" "^bool 1$" && fact "mkdir made"'
s=$(host_step rename);     check "rename" eval 'has "$s" "^result 0$" && fact "rename made"'
s=$(host_step delete);     check "delete" eval 'has "$s" "^bool 1$" && fact "delete made"'
s=$(host_step tree);       check "a folder tree deleted" eval '[ "$(tail -n 1 <<<"$s")" = "bool 1" ] && fact "tree gone"'
s=$(host_step missing);    check "a missing file: 3, no local file" eval 'has "$s" "^result 3$" && fact "missing nofile"'
s=$(host_step kill);       check "obexd killed mid-transfer: an error within the time-out, no partial file" eval 'fact "killed obexd" && has "$s" "^result [1-9]" && fact "kill nopartial" && awk "BEGIN { exit !($(step_time kill) < 40) }"'
s=$(host_step reconnect);  check "the next call reconnects" eval 'has "$s" "^log 1 CONNECT /Guest Phone$" && has "$s" "^entry .* DCIM$"'
s=$(host_step absent);     check "an absent device fails within the connect time-out" eval 'has "$s" "^find -1 error" && awk "BEGIN { exit !($(step_time absent) < 30) }"'
s=$(host_step after);      check "the host keeps going" has "$s" "^end 3 close 0$"
# The links: File Transfer went over L2CAP (obexd's record offers a PSM),
# and again over RFCOMM when the BlueZ module is told to keep to it.
# (obexd's PSM: the one channel asked for that is neither SDP's nor RFCOMM's)
psm=$(grep -o "PSM: [0-9]* " "$out/btmon.txt" | awk '$2 != 1 && $2 != 3 {print $2; exit}')
check "the link is L2CAP in enhanced retransmission mode" grep -q "PSM ${psm:-none} mode Enhanced Retransmission" "$out/btmon.txt"
s=$(host_step rfcomm-connect host-rfcomm.txt); check "forced onto RFCOMM, the folder opens" eval 'has "$s" "^entry d- .* DCIM$" && grep -q "L2CAP links are off" "$out/host-rfcomm-trace.log"'
s=$(host_step rfcomm-get host-rfcomm.txt);     check "over RFCOMM: get of 3 MiB, byte for byte" eval 'has "$s" "^result 0$" && fact "rfcomm get same"'
s=$(host_step rfcomm-put host-rfcomm.txt);     check "over RFCOMM: put of 2 MiB, byte for byte" eval 'has "$s" "^result 0$" && fact "rfcomm put same"'

echo "--- figures (not checked)"
rate() { awk -v b="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f KiB/s", b / 1024 / t; else print "?" }'; }
echo "(connect: SDP, link, OBEX session, listing; hci0 is the plug-in's controller, hci1 the phone's)"
echo "                        L2CAP (SRM)                 RFCOMM"
row() { printf '%-23s %-27s %s\n' "$1" "$2" "$3"; }
row "connect" "$(step_time connect) s" "$(step_time rfcomm-connect) s"
row "get 3 MiB" "$(step_time get) s, $(rate 3145728 "$(step_time get)")" "$(step_time rfcomm-get) s, $(rate 3145728 "$(step_time rfcomm-get)")"
row "put 2 MiB" "$(step_time put) s, $(rate 2097152 "$(step_time put)")" "$(step_time rfcomm-put) s, $(rate 2097152 "$(step_time rfcomm-put)")"
# The L2CAP channel's sizes as each end configured them (each names what
# it takes in), its retransmission requests, and Single Response Mode:
# obexd sends a GET's answers one after the other without a request between.
awk -v psm="PSM: $psm " '
  function flush() { if (what != "") { print what " from " hci ": MTU " (mtu == "" ? "not given (672)" : mtu); k++ } what = "" }
  $0 ~ psm {f = 1}
  !f {next}
  /^[<>] (ACL|HCI)/ { flush(); tx = /ACL Data TX/; hci = $0; sub(/.*\[/, "", hci); sub(/\].*/, "", hci); next }
  tx && /L2CAP: Configure (Request|Response)/ { what = $2 " " $3; mtu = "" }
  what != "" && /MTU: [0-9]/ { mtu = $2 }
  k >= 4 {exit}' "$out/btmon.txt"
echo "L2CAP S-frames asking again (REJ/SREJ, each seen on both controllers): $(grep -c "S-frame: \(Select \)\?Reject" "$out/btmon.txt")"
awk '/NAME: big.bin/ {f=1} f && /send_data\(\) name=big.bin/ {n++; v=$NF; sub(/size=/, "", v); if (v + 0 > max) max = v + 0} f && /cmd_get\(\)/ && n {g++} f && /transfer_complete/ {print "obexd, GET big.bin: " n " answers of up to " max " bytes, " g+0 " requests between them"; exit}' "$out/obexd.log"
echo "absent device: $(step_time absent) s; obexd killed: error after $(step_time kill) s"
echo "$(probe_step discover | grep '^probe discover ')"

echo "--- logs (excerpts)"
# The Who refusal and its retry, the vendor service that nobody answers on
# and the fall-back, the links' local address.
grep -m 2 -B1 -A1 "non-supported target" "$out/obexd.log" | cut -c1-160
grep -m 1 "00005005" "$out/probe.txt" | cut -c1-160
grep -m 1 -A1 "Disconnect Mode (DM)" "$out/btmon.txt" | cut -c1-160
grep -m 4 "vendor service failed\|CONNECT refused\|BluezStack" "$out/host-trace.log" | cut -c1-160
grep -m 2 "Create Connection.*hci\|Connect Complete.*hci" "$out/btmon.txt" | cut -c1-160

[ $fails -eq 0 ] && echo "all checks passed" || echo "$fails checks failed"
[ $fails -eq 0 ]
