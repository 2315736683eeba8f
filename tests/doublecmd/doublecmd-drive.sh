#!/usr/bin/env bash
# Double Commander, the real file manager, with the packaged plug-in
# registered as a file-system plug-in, driven with xdotool against an
# emulated phone: the drive's root, entering the phone, nested folders, F5
# of a file and of a folder tree out of the phone and into it, F7, Shift+F6,
# F5 from one folder of the phone to another, F8 of a folder tree, Add
# Device, Cancel of a download from a phone that fell silent, and quitting
# while the phone is connected. Every result is checked on disk, byte for
# byte; a picture of each step is saved. A failed step ends the run.
#   doublecmd-drive.sh PACKAGE_DIR WORKDIR ARTIFACTS    (under with-xvfb.sh)
# Exits 77 (skipped) when Double Commander is not installed.
set -u
package=$(realpath -m "$1") work=$(realpath -m "$2") shots=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
command -v doublecmd >/dev/null || { echo "doublecmd is not installed (scripts/install-deps.sh installs doublecmd-gtk): skipped"; exit 77; }
for tool in xdotool import python3 cmp diff; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -f "$package/tidewell.wfx" ] || { echo "no plug-in package in $package (build the package-plugin target)"; exit 1; }

rm -rf "$work" "$shots" && mkdir -p "$work" "$shots" || exit 1
cfg=$work/config plugin=$work/plugin/tidewell phone=$work/phone local=$work/local
mkdir -p "$cfg" "$work/plugin" || exit 1
cp -r "$package" "$work/plugin/" || exit 1

# ---- the phone's files and the local ones (names outside ASCII too)
random() { mkdir -p "$(dirname "$1")" && head -c "$2" /dev/urandom > "$1"; }
random "$phone/DCIM/Camera/IMG_0001.jpg" 300000
random "$phone/Music/Żółte liście/piosenka ąę.mp3" 70000
mkdir -p "$phone/Docs" && printf 'read me\n' > "$phone/Docs/readme.txt"
# A tree to copy out and one to delete: each holds files beside a folder,
# so a listing that loses its place shows.
random "$phone/Tree/a.bin" 20000
random "$phone/Tree/Sub/b1.bin" 30000
random "$phone/Tree/Sub/b2.bin" 1000
random "$phone/Tree/Sub/Deep/c.bin" 5000
random "$phone/Tree/y.bin" 7000
random "$phone/Tree/z.bin" 9000
random "$phone/Old/x.txt" 100
random "$phone/Old/In/y.txt" 200
random "$phone/Old/In/Deeper/w.txt" 300
random "$phone/Old/v.txt" 400
random "$local/send/upload.bin" $((2 * 1024 * 1024))
random "$local/send/UpTree/u1.bin" 40000
random "$local/send/UpTree/Inner/ü2.bin" 50000
mkdir -p "$local/got"
cp -r "$phone" "$work/phone-before"

random "$work/slow/big.bin" $((3 * 1024 * 1024))
printf '[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n(00:1A:7D:DA:71:55)=Slow\r\n' > "$plugin/Tidewell.ini"
printf '%s\r\n' '[Radio]' 'Name=Test Adapter' 'Address=(00:15:83:0C:BF:EB)' 'StandAlone=1' 'DiscoveryUnitMs=20' \
  '[Device1]' 'Address=(00:1A:7D:DA:71:13)' 'Name=Phone' 'Class=0x5A020C' 'Services=1' \
  'Service1.Name=OBEX File Transfer' 'Service1.Class=00001106-0000-1000-8000-00805F9B34FB' \
  "Service1.Folder=$phone" "Service1.Log=$work/phone.log" \
  '[Device2]' 'Address=(00:1A:7D:DA:71:99)' 'Name=New Phone' 'Class=0x5A020C' 'Pin=*' 'Services=1' \
  'Service1.Name=OBEX File Transfer' 'Service1.Class=00001106-0000-1000-8000-00805F9B34FB' \
  "Service1.Folder=$phone" \
  '[Device3]' 'Address=(00:1A:7D:DA:71:55)' 'Name=Slow' 'Class=0x5A020C' 'Services=1' \
  'Service1.Name=OBEX File Transfer' 'Service1.Class=00001106-0000-1000-8000-00805F9B34FB' \
  "Service1.Folder=$work/slow" 'Service1.StallAfterBytes=400000' \
  > "$plugin/Tidewell.emulated.ini"
touch "$work/phone.log"

fail=0 dcpid= step=0 current=
say() { current=$*; echo "== $*"; }
# A failed step ends the run: the steps after it build on it. The screen
# at that moment is kept.
bad() {
  echo "FAIL ($current): $*"
  import -window root "$shots/failed.png" 2>/dev/null
  cp "$work/phone.log" "$shots/" 2>/dev/null
  exit 1
}
stop_dc() {
  [ -n "$dcpid" ] || return 0
  kill "$dcpid" 2>/dev/null
  wait "$dcpid" 2>/dev/null
  dcpid=
}
trap 'stop_dc' EXIT

# Waits (at most $2 tenths of a second, 300 unless told) until the command
# in $1 succeeds.
until_true() {
  local cond=$1 tenths=${2:-300}
  for _ in $(seq "$tenths"); do
    eval "$cond" && return 0
    sleep 0.1
  done
  return 1
}
# The phone served TEXT (a fixed string) COUNT times in all.
served() { [ "$(grep -cF -- "$1" "$work/phone.log")" -ge "$2" ]; }
listings() { grep -cF 'GET x-obex/folder-listing' "$work/phone.log"; }
wait_listing() {  # one more listing than BEFORE
  until_true "served 'GET x-obex/folder-listing' $(($1 + 1))" || bad "no listing of $2"
  sleep 0.5  # the panel draws what it got
}
shot() {
  step=$((step + 1))
  sleep 0.3
  import -window root "$shots/$(printf '%02d' $step)-$1.png" || bad "no picture of $1"
}
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
wait_window() {
  local id=
  until_true "id=\$(window '$1'); [ -n \"\$id\" ]" 100 || { bad "no window named $1"; return 1; }
  echo "$id"
}
keys() { xdotool key --delay 60 "$@"; sleep 0.2; }
# Gives a panel the keyboard: there is no window manager to do it.
focus_panel() {  # left|right
  local x=200
  [ "$1" = right ] && x=850
  xdotool mousemove $x 600 click 1
  sleep 0.2
}
same_file() { cmp -s "$1" "$2"; }
same_tree() { diff -r "$1" "$2" >/dev/null 2>&1; }

# ---- a configuration of our own, made by the file manager itself
say "configuration"
(cd "$work" && exec timeout 60 doublecmd --config-dir="$cfg" > "$work/first-run.out" 2>&1) &
dcpid=$!
if until_true "[ -n \"\$(window '^Double Commander')\" ]" 300; then
  sleep 1
  xdotool mousemove 200 300 click 1   # its first window is small
  keys alt+x
fi
until_true "! kill -0 $dcpid 2>/dev/null" 150 || bad "the first start did not end"
stop_dc
[ -f "$cfg/doublecmd.xml" ] && [ -f "$cfg/shortcuts.scf" ] || { echo "FAIL: no configuration written"; exit 1; }
python3 "$here/configure.py" "$cfg" "$plugin/tidewell.wfx" \
  "Alt+F11=left:wfx://Tidewell" \
  "Ctrl+F11=left:wfx://Tidewell/Phone/DCIM/Camera" \
  "Ctrl+Shift+F11=left:wfx://Tidewell/Phone/Tree" \
  "Alt+Shift+F11=left:wfx://Tidewell/Phone/Old" \
  "Alt+Shift+F12=left:wfx://Tidewell/Phone/Music" \
  "Shift+F11=left:wfx://Tidewell/Phone/Docs" \
  "Ctrl+Shift+F10=left:wfx://Tidewell/Slow" \
  "Alt+F12=right:$local/got" \
  "Ctrl+F12=right:$local/send" \
  "Ctrl+Shift+F12=right:wfx://Tidewell/Phone/Docs" || exit 1

say "start"
(cd "$work" && TIDEWELL_DIALOGS_TRANSCRIPT=$work/dialogs.txt exec timeout 170 doublecmd --config-dir="$cfg" \
  -L "$local/got" -R "$local/got" > "$work/doublecmd.out" 2> "$work/doublecmd.err") &
dcpid=$!
until_true "[ -n \"\$(window '^Double Commander')\" ]" 300 || { bad "Double Commander did not start"; exit 1; }
main=$(window '^Double Commander')
sleep 1
shot start

say "the drive's root"
focus_panel left
keys alt+F11
sleep 1
shot root

say "enter the phone"
n=$(listings)
keys Home Down Return
wait_listing "$n" "the phone's top folder"
served CONNECT 1 || bad "the phone was not connected"
shot phone

say "nested folders"
n=$(listings)
keys ctrl+F11
wait_listing "$n" "DCIM/Camera"
shot camera

say "F5: a file out"
keys alt+F12 Home Down F5
wait_window '^Copy file' >/dev/null && shot copy-file-dialog
keys Return
until_true "same_file '$local/got/IMG_0001.jpg' '$phone/DCIM/Camera/IMG_0001.jpg'" || bad "IMG_0001.jpg was not copied out whole"
shot copied-file-out

say "names outside ASCII"
n=$(listings)
keys alt+shift+F12
wait_listing "$n" "Music"
n=$(listings)
keys Home Down Return
wait_listing "$n" "Music/Żółte liście"
keys Home Down F5
wait_window '^Copy file' >/dev/null
keys Return
until_true "same_file '$local/got/piosenka ąę.mp3' '$phone/Music/Żółte liście/piosenka ąę.mp3'" || bad "piosenka ąę.mp3 was not copied out whole"
shot non-ascii

say "F5: a folder tree out"
n=$(listings)
keys ctrl+shift+F11
wait_listing "$n" "Tree"
keys BackSpace          # up: the cursor lands on the folder it came from
sleep 1
shot tree-selected
keys F5
wait_window '^Copy file' >/dev/null
keys Return
until_true "same_tree '$local/got/Tree' '$phone/Tree'" 600 || bad "the tree was not copied out whole: $(diff -r "$local/got/Tree" "$phone/Tree" 2>&1 | head -5)"
shot copied-tree-out

say "F5: a file and a folder tree in"
n=$(listings)
keys shift+F11
wait_listing "$n" "Docs"
focus_panel right
keys ctrl+F12 Home Down Insert Insert F5
wait_window '^Copy file' >/dev/null && shot copy-in-dialog
keys Return
until_true "same_file '$local/send/upload.bin' '$phone/Docs/upload.bin' && same_tree '$local/send/UpTree' '$phone/Docs/UpTree'" 600 ||
  bad "upload.bin and UpTree were not copied in whole"
shot copied-in

say "F7: a new folder"
focus_panel left
keys F7
sleep 1
shot mkdir-dialog
keys ctrl+a
xdotool type --delay 40 'Nowy folder'
keys Return
until_true "[ -d '$phone/Docs/Nowy folder' ]" || bad "F7 made no folder"
shot made-folder

say "Shift+F6: rename"
# Docs: [..], Nowy folder, UpTree, readme.txt, upload.bin
focus_panel left
keys Home Down Down Down
shot rename-selected
keys shift+F6
sleep 0.5
keys ctrl+a
xdotool type --delay 40 'renamed.txt'
keys Return
until_true "[ -f '$phone/Docs/renamed.txt' ] && [ ! -e '$phone/Docs/readme.txt' ]" || bad "Shift+F6 did not rename readme.txt"
same_file "$phone/Docs/renamed.txt" "$work/phone-before/Docs/readme.txt" || bad "the renamed file changed"
shot renamed

say "F5 within the phone"
n=$(listings)
keys ctrl+F11
wait_listing "$n" "DCIM/Camera"
keys ctrl+shift+F12
sleep 1
focus_panel left
keys Home Down F5
wait_window '^Copy file' >/dev/null && shot copy-within-dialog
keys Return
until_true "same_file '$phone/Docs/IMG_0001.jpg' '$work/phone-before/DCIM/Camera/IMG_0001.jpg'" || bad "IMG_0001.jpg was not copied to Docs"
same_file "$phone/DCIM/Camera/IMG_0001.jpg" "$work/phone-before/DCIM/Camera/IMG_0001.jpg" || bad "the copy's source is gone or changed"
shot copied-within

say "F8: a folder tree"
n=$(listings)
keys alt+shift+F11
wait_listing "$n" "Old"
keys BackSpace
sleep 1
shot delete-selected
keys F8
sleep 1
shot delete-dialog
keys Return
until_true "[ ! -e '$phone/Old' ]" 300 || bad "F8 left Old on the phone: $(find "$phone/Old" 2>/dev/null | head -5)"
shot deleted-tree

say "Add Device"
keys alt+F11
sleep 1
keys End Return         # the last entry: Add Device, after the phones' folders
add=$(wait_window '^Add Device$')
[ -n "$add" ] || bad "no Add Device window"
if [ -n "$add" ]; then
  until_true "grep -qF '< cell	1001	0	2	' '$work/dialogs.txt'" || bad "the dialog listed no phone"
  sleep 0.5
  shot add-device
  eval "$(xdotool getwindowgeometry --shell "$add")"
  # The template is 316 x 145 dialog units: the second row (the first is
  # the phone already registered), then Add.
  xdotool mousemove --window "$add" $((40 * WIDTH / 316)) $((67 * HEIGHT / 145)) click 1
  sleep 0.3
  xdotool mousemove --window "$add" $((32 * WIDTH / 316)) $((131 * HEIGHT / 145)) click 1
  until_true "grep -q '^(00:1A:7D:DA:71:99)=New Phone' '$plugin/Tidewell.ini'" || bad "New Phone was not registered"
  sleep 1
  shot added-device
fi

say "Cancel while the phone is silent"
# The phone falls silent part-way through the download. The progress window
# still hears of the copy, so its Cancel is taken: the copy ends as stopped
# by the user (no error box, as after a time-out's read error) and leaves no
# file, whole or partial.
keys alt+F12
focus_panel left
keys ctrl+shift+F10
sleep 1.5
keys Home Down F5
wait_window '^Copy file' >/dev/null
keys Return
progress=$(wait_window 'Copying$')
[ -n "$progress" ] || bad "no progress window"
until_true "ls '$local/got/' | grep -q '^big\.bin'" || bad "the download did not start"
sleep 2                 # past the point where the phone fell silent
shot silent-copy
# The windows other than the main one, named or not (the progress window
# loses its title while it waits for the copy to end).
others() {
  xdotool search --onlyvisible --class . 2>/dev/null | while read -r w; do
    [ "$w" = "$main" ] || echo "[$(xdotool getwindowname "$w")]"
  done
}
[ -n "$(others)" ] || bad "the progress window is not seen"
eval "$(xdotool getwindowgeometry --shell "$progress")"
# Cancel sits left of the pause button at the window's bottom right.
xdotool mousemove --window "$progress" $((WIDTH - 100)) $((HEIGHT - 19)) click 1
until_true "[ -z \"\$(others)\" ]" 600 || bad "the copy did not end quietly after Cancel: $(others)"
sleep 1
shot cancelled
[ -z "$(others)" ] || bad "a window after the Cancel: $(others)"
[ -z "$(ls "$local/got/" | grep '^big\.bin')" ] || bad "the cancelled copy left $(ls "$local/got/" | grep '^big\.bin')"

say "quit while connected"
keys ctrl+F11
sleep 1
focus_panel left
keys alt+x
status=
until_true "! kill -0 $dcpid 2>/dev/null" 200 || bad "Double Commander did not end"
wait "$dcpid"
status=$?
dcpid=
[ "$status" -eq 0 ] || bad "Double Commander's exit status $status (see doublecmd.out)"
grep -n "Exception\|exception" "$work/doublecmd.out" | head -5

cp "$work/phone.log" "$work/dialogs.txt" "$shots/" 2>/dev/null
echo "all steps passed; pictures in $shots"
exit 0
