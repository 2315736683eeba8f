#!/usr/bin/env bash
# The one test command: installs what is missing, configures and builds both
# targets (Linux with sanitizers, and the 32-bit Windows DLL), builds the
# Linux release of what ships, and runs every test (the Windows suite under
# wine).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in linux-debug win32-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The release build of what ships: it must compile without warnings too.
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target tidewell tidewell-host package-plugin

status=0
for preset in linux-debug win32-release; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
