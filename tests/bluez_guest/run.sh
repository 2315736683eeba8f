#!/usr/bin/env bash
# The guest test: boots Debian 12 in qemu (no KVM needed, no network device)
# on the cached root file system (make-rootfs.sh), with the packaged plug-in,
# tidewell-host, tidewell-bluez-probe and guest-init.sh shared over 9p; the
# guest drives the real bluetoothd, kernel and obexd and writes what it saw
# to OUT_DIR/run/out, which this script then checks.
#
#   run.sh PACKAGE_DIR HOST PROBE OUT_DIR
#
# TW_GUEST_TIMEOUT bounds the guest's run (seconds, default 900); qemu is
# always killed at the end. Exit 77 when the root file system cannot be made
# because the mirror cannot be reached.
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: run.sh PACKAGE_DIR HOST PROBE OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
package=$1 host=$2 probe=$3 out=$4

image=$(bash "$here/make-rootfs.sh")
rc=$?
[ $rc -eq 77 ] && { echo "SKIP: no guest root file system (mirror unreachable)"; exit 77; }
[ $rc -ne 0 ] && { echo "FAIL: the guest's root file system could not be made"; exit 1; }
command -v qemu-system-x86_64 >/dev/null || { echo "FAIL: qemu-system-x86_64 missing (scripts/install-deps.sh installs it)"; exit 1; }

run=$out/run
rm -rf "$run"
mkdir -p "$run/out"
cp -r "$package" "$run/tidewell"
cp "$host" "$run/tidewell-host"
cp "$probe" "$run/tidewell-bluez-probe"
cp "$here/guest-init.sh" "$here/phone.py" "$run/"

bound=${TW_GUEST_TIMEOUT:-900}
cpus=${TW_GUEST_CPUS:-1}
start=$(date +%s.%N)
qemu-system-x86_64 -accel tcg -m 1024 -smp "$cpus" -nic none -nographic -no-reboot -monitor none \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/sbin/tidewell-init panic=-1 quiet" \
  -drive "file=$image/root.img,if=virtio,format=raw,snapshot=on" \
  -virtfs "local,path=$run,mount_tag=tw,security_model=none,id=tw" \
  -serial "file:$out/console.log" >"$out/qemu.log" 2>&1 &
qemu=$!
trap 'kill -9 $qemu 2>/dev/null' EXIT INT TERM
waited=0
while kill -0 $qemu 2>/dev/null; do
  if [ $waited -ge $((bound * 5)) ]; then
    echo "FAIL: the guest did not end within $bound s; killed"
    kill -9 $qemu 2>/dev/null
    break
  fi
  sleep 0.2
  waited=$((waited + 1))
done
wait $qemu 2>/dev/null
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "guest ran $elapsed s on $cpus emulated CPUs (logs in $run/out)"

exec bash "$here/check.sh" "$run/out"
