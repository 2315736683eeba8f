#!/bin/sh
# Runs a command on a virtual display of its own, which ends with it.
#   with-xvfb.sh COMMAND [ARGS...]
# Exits 77 (the test is skipped) when Xvfb is not installed.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
# Xvfb writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1; }
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY
unset WAYLAND_DISPLAY
"$@"
