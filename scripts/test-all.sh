#!/usr/bin/env bash
# The one test command: installs what is missing, configures and builds the
# targets (Linux with sanitizers, the 32-bit and the 64-bit Windows DLL),
# builds the Linux release of what ships and the Windows archive holding both
# DLLs, and runs every test (the Windows suites under 32-bit and 64-bit wine,
# and Double Commander against the Linux release package).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The guest's root file system (debootstrap, cached per machine) is made
# while the builds run: it waits on the mirror and the disk more than on the
# processor. The guest test makes it itself when this could not.
mkdir -p build
bash tests/bluez_guest/make-rootfs.sh >/dev/null 2>build/guest-rootfs.log &
rootfs_pid=$!

jobs=$(nproc 2>/dev/null || echo 2)
for preset in linux-debug win32-release win64-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The Windows archive: both DLLs and the pluginst.inf, checked for bitness.
cmake --build --preset win64-release --target package-plugin
# The release build of what ships: it must compile without warnings too.
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target tidewell tidewell-host package-plugin tidewell-bluez-probe

status=0
for preset in linux-debug win32-release win64-release; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# Double Commander loads the release package built above (a sanitized
# plug-in cannot be loaded into it).
echo "== tests: linux-release (Double Commander)"
ctest --preset linux-release -L doublecmd || status=1
# The shipped build against the real BlueZ daemon, kernel and obexd in a
# qemu guest (tests/bluez_guest).
echo "== tests: linux-release (guest)"
wait "$rootfs_pid" || echo "(the root file system made beside the builds said: $(tail -n 1 build/guest-rootfs.log))"
ctest --preset linux-release -L guest || status=1
exit $status
