#!/usr/bin/env bash
# Makes (once per machine) the guest's disk: a Debian 12 root file system by
# debootstrap from the mirror this machine's apt already uses, with the
# kernel, BlueZ, obexd and the plug-in's runtime libraries, written into an
# ext4 image. The image is cached under $TW_GUEST_CACHE (default
# /var/cache/tidewell/bluez-guest), keyed by a hash of this script, so a
# second run skips debootstrap; it is built in a temporary folder and renamed
# into place, so two runs at once never see half an image.
#
#   make-rootfs.sh            prints the image's folder (vmlinuz, initrd.img, root.img)
#
# Exit 77 when the image is not cached and the mirror cannot be reached.
set -euo pipefail
# Standard output carries the image's folder and nothing else (mkfs, for
# one, talks there).
exec 3>&1 1>&2

packages=(
  linux-image-amd64 kmod
  dbus bluez bluez-obexd bluez-test-tools
  libsdbus-c++1 libbluetooth3 libsystemd0
  python3-dbus python3-gi procps
)

cache=${TW_GUEST_CACHE:-/var/cache/tidewell/bluez-guest}
key=$( { cat "$0"; printf '%s\n' "${packages[@]}"; } | sha256sum | cut -c1-16)
image=$cache/$key

if [ -f "$image/root.img" ] && [ -f "$image/vmlinuz" ] && [ -f "$image/initrd.img" ]; then
  echo "$image" >&3
  exit 0
fi

# The mirror apt uses here: deb822 sources first, then the one-line form.
mirror=
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ && !/security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
fi
if [ -z "$mirror" ]; then
  echo "make-rootfs: no Debian mirror in this machine's apt sources" >&2
  exit 77
fi
if ! timeout 30 python3 - "$mirror" <<'PY' >/dev/null 2>&1
import sys, urllib.request
urllib.request.urlopen(sys.argv[1].rstrip("/") + "/dists/bookworm/Release", timeout=20).read(64)
PY
then
  echo "make-rootfs: the mirror $mirror cannot be reached; the guest's root file system cannot be made" >&2
  exit 77
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "make-rootfs: debootstrap needs root" >&2
  exit 1
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.build.XXXXXX")
cleanup() {
  for m in proc sys dev; do umount -l "$work/root/$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "make-rootfs: debootstrap from $mirror into $work" >&2
include=$(IFS=,; echo "${packages[*]}")
debootstrap --variant=minbase --include="$include" bookworm "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  echo "make-rootfs: debootstrap failed" >&2
  exit 1
}

root=$work/root
# The guest boots this stub; it mounts the run's shared folder and hands over
# to the init script there, so the image need not change when the test does.
cat >"$root/sbin/tidewell-init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /run /tmp /mnt/run
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
modprobe 9pnet_virtio 2>/dev/null
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 tw /mnt/run && [ -x /mnt/run/guest-init.sh ]; then
  /mnt/run/guest-init.sh
else
  echo "tidewell-init: no run folder shared" >/dev/console
fi
echo o >/proc/sysrq-trigger
sleep 10
INIT
chmod 755 "$root/sbin/tidewell-init"
echo tidewell-guest >"$root/etc/hostname"
# The daemons run by hand, not by a service manager.
rm -f "$root/etc/machine-id"; : >"$root/etc/machine-id"

mkdir "$work/out"
cp -L "$root/vmlinuz" "$work/out/vmlinuz"
cp -L "$root/initrd.img" "$work/out/initrd.img"
rm -rf "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"* "$root/usr/share/doc" "$root/usr/share/man"
size_mb=$(( $(du -sm "$root" | cut -f1) * 13 / 10 + 200 ))
mkfs.ext4 -q -L tidewell-guest -d "$root" "$work/out/root.img" "${size_mb}M"

# Another run may have finished first: its image is as good as ours.
if ! mv -T "$work/out" "$image" 2>/dev/null && [ ! -f "$image/root.img" ]; then
  echo "make-rootfs: cannot put the image in $image" >&2
  exit 1
fi
echo "$image" >&3
