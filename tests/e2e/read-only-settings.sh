#!/bin/bash
# The plug-in installed in a folder its user cannot write (made immutable
# here, which holds for root too), through the stand-in host: the settings
# go beside the host's own settings file, else into the user's configuration
# folder, starting from the file beside the module; when nothing can be
# written, unregistering is refused and said so, and the phone stays.
#   read-only-settings.sh HOST PLUGIN WORKDIR [EMULATOR...]
# With an emulator (wine) the Windows build is run and paths are handed to it
# in its own form.
set -u
host=$1 plugin=$2 work=$3
shift 3
run=("$@")
win=0
[ ${#run[@]} -gt 0 ] && win=1

unlock() { chattr -R -i "$work" 2>/dev/null; true; }
unlock
rm -rf "$work"
mkdir -p "$work/module" "$work/host" "$work/closed" || exit 1
trap unlock EXIT
mod=$work/module
cp "$plugin" "$mod/tidewell.wfx" || exit 1
printf '[Configuration]\r\nDiscoveryTimeout=7\r\n[Devices]\r\n(00:1A:7D:DA:71:13)=Phone\r\n(00:1A:7D:DA:71:14)=Tablet\r\n' \
  > "$mod/Tidewell.ini"
cp "$mod/Tidewell.ini" "$work/module.ini"
if ! chattr +i "$mod/Tidewell.ini" "$mod" "$work/closed" 2>/dev/null; then
  echo "SKIP: this file system cannot make a folder read-only for root (chattr +i)"
  exit 77
fi
if touch "$mod/probe" 2>/dev/null; then
  rm -f "$mod/probe"
  echo "SKIP: an immutable folder still takes new files here"
  exit 77
fi

native() {  # a path as the host under test takes it
  if [ $win = 1 ]; then local p=${1//\//\\}; echo "Z:$p"; else echo "$1"; fi
}
if [ $win = 1 ]; then
  appdata=$("${run[@]}" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  user=$(winepath -u "$appdata" 2>/dev/null)
  user=${user%/}/Tidewell
  [ -n "$appdata" ] && [ "$user" != /Tidewell ] || { echo "cannot find the prefix's APPDATA folder"; exit 1; }
else
  user=$work/config/tidewell
fi
rm -rf "$user"
trap 'unlock; rm -rf "$user"' EXIT

fail=0
bad() { echo "FAIL: $*"; fail=1; }
h() {  # runs the host on the read-only module with the given options and commands
  (cd "$work" && XDG_CONFIG_HOME="${xdg:-$work/config}" timeout 60 "${run[@]}" "$host" --no-progress-bar "$@" \
    "$(native "$mod/tidewell.wfx")" 2>>"$work/stderr.txt")
}
root() { echo "$1" | tr -d '\r' | awk '$1 == "entry" && $2 == "d-" { print $9 }' | sort | tr '\n' ' '; }

echo "== beside the host's own settings file"
out=$(h --default-ini "$(native "$work/host/wfx.ini")" -c 'ls /; rm /Phone; ls /')
echo "$out"
echo "$out" | grep -q '^bool 1' || bad "unregistering was not done"
[ "$(root "$(echo "$out" | awk '/^bool/{f=1;next} f')")" = "Tablet " ] || bad "the root after unregistering is not Tablet alone"
[ "$(root "$(echo "$out" | awk '/^bool/{exit} {print}')")" = "Phone Tablet " ] || bad "the settings beside the module were not read"
f=$work/host/Tidewell.ini
[ -f "$f" ] || bad "no settings file beside the host's"
grep -q '^(00:1A:7D:DA:71:14)=Tablet' "$f" 2>/dev/null || bad "the tablet is not in the host folder's file"
grep -q 'Phone' "$f" 2>/dev/null && bad "the phone is still in the host folder's file"
grep -q '^DiscoveryTimeout=7' "$f" 2>/dev/null || bad "the other settings did not carry over"
cmp -s "$mod/Tidewell.ini" "$work/module.ini" || bad "the file beside the module changed"
again=$(h --default-ini "$(native "$work/host/wfx.ini")" -c 'ls /')
[ "$(root "$again")" = "Tablet " ] || bad "the next start does not list Tablet alone: $(root "$again")"
[ ! -e "$user" ] || bad "the user's folder was used although the host's could be written"

echo "== in the user's configuration folder"
out=$(h -c 'rm /Tablet; ls /')
echo "$out"
echo "$out" | grep -q '^bool 1' || bad "unregistering was not done"
[ "$(root "$out")" = "Phone " ] || bad "the root after unregistering is not Phone alone"
grep -q '^(00:1A:7D:DA:71:13)=Phone' "$user/Tidewell.ini" 2>/dev/null || bad "no settings in $user"
grep -q 'Tablet' "$user/Tidewell.ini" 2>/dev/null && bad "the tablet is still in $user"
cmp -s "$mod/Tidewell.ini" "$work/module.ini" || bad "the file beside the module changed"

echo "== nowhere to write"
rm -rf "$user"
mkdir -p "$(dirname "$user")" && : > "$user"  # a file where the folder would go
out=$(xdg=$work/closed h --default-ini "$(native "$work/closed/wfx.ini")" -c 'rm /Phone; ls /')
echo "$out"
echo "$out" | grep -q '^bool 0' || bad "unregistering was reported done with nowhere to write"
[ "$(root "$out")" = "Phone Tablet " ] || bad "the root lost a device it could not forget: $(root "$out")"
if [ $win = 0 ]; then
  grep -q 'could not be saved' "$work/stderr.txt" || bad "the failure was not said"
fi
cmp -s "$mod/Tidewell.ini" "$work/module.ini" || bad "the file beside the module changed"
exit $fail
