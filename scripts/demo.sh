#!/usr/bin/env bash
# The demo: builds the Linux plug-in and the stand-in host, sets up a folder
# with the plug-in, an emulated phone "Demo Phone" registered in its settings
# and a generated sample folder behind it, and starts the host on the drive.
#
#   bash scripts/demo.sh            install, build, start the interactive host
#   bash scripts/demo.sh --tour     the same, but run a short scripted tour
#   --no-build                      use what the build folder holds
#   --build-dir DIR                 that folder (default build/linux-release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tour=0 build=1 bin=$root/build/linux-release
while [ $# -gt 0 ]; do
  case "$1" in
    --tour) tour=1 ;;
    --no-build) build=0 ;;
    --build-dir) bin=$(cd "$2" && pwd); shift ;;
    *) echo "usage: demo.sh [--tour] [--no-build] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ $build = 1 ]; then
  bash scripts/install-deps.sh
  cmake --preset linux-release >/dev/null
  cmake --build --preset linux-release -j "$(nproc 2>/dev/null || echo 2)" --target tidewell tidewell-host tidewell-dialogs
fi
demo=$bin/demo
rm -rf "$demo"
mkdir -p "$demo"
cp "$bin/plugin/tidewell.wfx" "$demo/"
# The dialogs' helper, for a desktop session (without one the dialogs say so).
[ -x "$bin/plugin/tidewell-dialogs" ] && cp "$bin/plugin/tidewell-dialogs" "$demo/"

phone=$demo/phone
mkdir -p "$phone/DCIM/Camera" "$phone/Music/Album" "$phone/Documents/Notes" "$phone/Downloads"
# A few small images (valid PNG files of one colour each).
python3 - "$phone" <<'PY'
import struct, sys, zlib, math, os
root = sys.argv[1]
def png(path, w, h, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)
for i, c in enumerate([(200, 60, 40), (40, 160, 90), (50, 90, 200)]):
    png(os.path.join(root, "DCIM", "Camera", f"IMG_{2024 + i}0612_1030{i}.png"), 640, 480, c)
# A song: two seconds of a tone, as a WAV file.
rate, secs = 22050, 2
samples = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / rate))) for n in range(rate * secs))
hdr = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) \
    + b"data" + struct.pack("<I", len(samples))
open(os.path.join(root, "Music", "Album", "Tidewell Tone.wav"), "wb").write(hdr + samples)
open(os.path.join(root, "Documents", "Notes", "shopping.txt"), "w").write("milk\nbread\nbatteries for the phone\n")
open(os.path.join(root, "Downloads", "big-download.bin"), "wb").write(os.urandom(3 * 1024 * 1024))
PY

printf '[Devices]\r\n(00:1A:7D:DA:71:13)=Demo Phone\r\n' > "$demo/Tidewell.ini"
cat > "$demo/Tidewell.emulated.ini" <<'INI'
[Radio]
Name=Tidewell Demo Adapter
Address=(00:15:83:0C:BF:EB)
StandAlone=1
DiscoveryUnitMs=200

[Device1]
Address=(00:1A:7D:DA:71:13)
Name=Demo Phone
Class=0x5A020C
Paired=1
Services=1
Service1.Name=OBEX File Transfer
Service1.Comment=Phone memory
Service1.Folder=phone
INI

echo "Tidewell demo: the drive's root is /, the phone is /Demo Phone; type 'help' for commands."
echo "Local sample file to copy in: $demo/hello.txt"
echo "Hello from the computer" > "$demo/hello.txt"
cd "$demo"
# The plug-in's debug trace goes to standard error when asked for; keep it in a file.
export TIDEWELL_TRACE=1
exec 2> >(tee -a "$demo/trace.log" | grep -v '^tidewell: ' >&2)
if [ $tour = 1 ]; then
  exec "$bin/host/tidewell-host" --no-progress-bar -c 'ls; cd "/Demo Phone"; ls; ls DCIM/Camera; get "DCIM/Camera/IMG_20240612_10300.png" '"$demo"'/photo.png; put '"$demo"'/hello.txt hello.txt; mkdir Holiday; ls; rm hello.txt; rmdir Holiday; ls; disconnect "/Demo Phone"' ./tidewell.wfx
fi
exec "$bin/host/tidewell-host" ./tidewell.wfx
