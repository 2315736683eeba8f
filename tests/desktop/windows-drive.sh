#!/usr/bin/env bash
# The three dialogs as a user meets them on the Linux desktop: the stand-in
# host opens each through FsExecuteFileW on the emulated stack, the helper
# shows real windows on the virtual display, and xdotool clicks and types.
# A phone is found and registered, paired, and a time-out is stored; every
# dialog and box is saved as a screenshot.
#   windows-drive.sh HOST PLUGIN HELPER WORKDIR ARTIFACTS    (under with-xvfb.sh)
set -u
host=$(realpath "$1") plugin=$(realpath "$2") helper=$(realpath "$3") work=$(realpath -m "$4") shots=$(realpath -m "$5")
for tool in xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
rm -rf "$work" && mkdir -p "$work/phone" "$shots" || exit 1
cp "$plugin" "$helper" "$work/" || exit 1
printf 'hello' > "$work/phone/hello.txt"
printf '%s\r\n' '[Device1]' 'Address=(00:1A:7D:DA:71:13)' 'Name=Phone' 'Class=0x5A020C' 'Pin=*' 'Services=2' \
  'Service1.Name=OBEX File Transfer' 'Service1.Folder=phone' 'Service2.Name=Serial Port' 'Service2.Comment=COM1' \
  > "$work/Tidewell.emulated.ini"

transcript=$work/transcript.txt out=$work/host.out err=$work/host.err
mkfifo "$work/commands" || exit 1
(cd "$work" && TIDEWELL_DIALOGS_TRANSCRIPT=$transcript exec timeout 170 "$host" --no-progress-bar -s - ./tidewell.wfx \
  < "$work/commands" > "$out" 2> "$err") &
hostpid=$!
exec 4> "$work/commands"
fail=0
trap 'exec 4>&-; kill $hostpid 2>/dev/null; wait $hostpid 2>/dev/null' EXIT

say() { echo "$*"; }
bad() { echo "FAIL: $*"; fail=1; }
# Waits (at most 30 s) until FILE holds a line matching the fixed TEXT COUNT times.
wait_for() {
  local file=$1 text=$2 count=${3:-1}
  for _ in $(seq 600); do
    [ "$(grep -cF -- "$text" "$file" 2>/dev/null)" -ge "$count" ] && return 0
    sleep 0.05
  done
  bad "no \"$text\" (x$count) in $(basename "$file")"
  return 1
}
window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [ -n "$id" ] || bad "no window named $1"
  echo "$id"
}
# Dialog units of the template (width W, height H) to the window's pixels.
W=0 H=0 WID=
dialog() {
  WID=$(window "$1") W=$2 H=$3
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  PW=$WIDTH PH=$HEIGHT
}
px() { echo $(($1 * PW / W)) $(($2 * PH / H)); }
click() {  # x y in dialog units, optional repeat
  xdotool mousemove --window "$WID" $(px "$1" "$2") click --repeat "${3:-1}" --delay 80 1
  sleep 0.1
}
keys() { xdotool windowfocus --sync "$1" key --delay 30 "${@:2}"; }
shot() { sleep 0.4; import -window "$1" "$shots/$2.png" || bad "no screenshot $2"; }
box() {  # NAME COUNT [CAPTION]: the COUNTth box, saved, then closed with Enter
  wait_for "$transcript" "< box	" "$2"
  local b
  b=$(window "^${3:-Tidewell}\$")
  shot "$b" "$1"
  keys "$b" Return
}

say "== Add Device: find the phone and register it"
echo 'open "/Add Device"' >&4
dialog '^Add Device$' 316 145
wait_for "$transcript" "< cell	1001	0	2	"
click 284 31                      # Find Again: a fresh search, ended by the beep
wait_for "$transcript" "< row	1001	0	Looking around..."
wait_for "$transcript" "< beep"
wait_for "$transcript" "< cell	1001	0	2	" 2
click 32 131                      # Add, with nothing selected
box box-select-device 1
grep -qF "< box	64	Tidewell	Select device to add" "$transcript" || bad "not the box of Add without a row"
shot "$WID" add-device
click 40 55                       # the first row
click 32 131                      # Add
wait_for "$out" "result 0" 1
grep -q '^(00:1A:7D:DA:71:13)=Phone' "$work/Tidewell.ini" || bad "the phone is not registered"

say "== A kit error outside any dialog: a box of its own"
echo 'ls /Phone/nothere' >&4
box box-wcl-error 2 "WCL Error"
grep -qF "< box	8208	WCL Error	Not found." "$transcript" || bad "not the kit's box"
wait_for "$out" "find -1"

say "== Properties of the phone: its services, then pairing"
echo 'props /Phone' >&4
dialog '^Phone properties$' 316 204
wait_for "$transcript" "< text	1008	Phone (not paired)"
wait_for "$transcript" "< width	1009	1	-2"
grep -qF "< row	1009	0	OBEX File Transfer" "$transcript" || bad "the file transfer service is not listed"
grep -qF "< cell	1009	1	1	COM1" "$transcript" || bad "the serial port's comment is not listed"
shot "$WID" phone-properties
click 284 14                      # Pair
wait_for "$transcript" "< text	1008	Phone (paired)"
grep -qF "< text	1022	Unpair" "$transcript" || bad "the button does not offer to unpair"
shot "$WID" phone-properties-paired
click 284 190                     # Close
wait_for "$out" "result 0" 2

say "== Plug-in properties: a bad time-out, then a good one"
echo 'props /' >&4
dialog '^Tidewell Properties' 316 183
shot "$WID" plugin-properties
# The adapter's name is wider than its rectangle in the desktop's font.
grep -q '^= fit 1013 grown' "$transcript" || bad "the adapter's name was not given the room beside it"
click 92 82                       # the time-out edit
keys "$WID" ctrl+a a b c
click 230 169                     # OK
box box-enter-an-integer 3
grep -qF "< box	48	Tidewell	Enter an integer." "$transcript" || bad "not the integer box"
click 92 82
keys "$WID" ctrl+a 9 Return       # Enter: the default button, OK
wait_for "$out" "result 0" 3
grep -q '^DiscoveryTimeout=9' "$work/Tidewell.ini" || bad "the time-out is not stored"

say "== A helper killed in the middle of a dialog"
echo 'props /' >&4
dialog '^Tidewell Properties' 316 183
# The host runs under timeout; the helper is the host's child.
pid=$(pgrep -P "$(pgrep -P $hostpid -x tidewell-host)")
[ -n "$pid" ] && kill -9 "$pid"
wait_for "$out" "result 1" 1
grep -q "dialog helper ended unexpectedly" "$err" || bad "no word of the helper's end on stderr"
echo 'echo still here' >&4
wait_for "$out" "still here"

exec 4>&-
wait $hostpid
status=$?
[ $status -eq 0 ] || bad "host exit status $status"

say "== No display: told, and the command's error"
nodisplay=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$host" --no-progress-bar -c 'props /' ./tidewell.wfx 2>&1)
echo "$nodisplay" | grep -q '^result 1$' || bad "no error result without a display"
echo "$nodisplay" | grep -q 'there is no display' || bad "no word of the missing display"

say "== No helper beside the plug-in: told, and the command's error"
mkdir -p "$work/bare" && cp "$plugin" "$work/bare/" || exit 1
nohelper=$(cd "$work/bare" && timeout 60 "$host" --no-progress-bar -c 'props /' ./tidewell.wfx 2>&1)
echo "$nohelper" | grep -q '^result 1$' || bad "no error result without the helper"
echo "$nohelper" | grep -q 'tidewell-dialogs is missing' || bad "no word of the missing helper"

echo "--- host output"; cat "$out"
[ $fail -eq 0 ] && echo "all dialogs driven; screenshots in $shots"
exit $fail
