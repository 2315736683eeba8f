#!/usr/bin/env python3
"""Draws the module's icons and writes them as .ico files (32-bit colour with
alpha, plus the 1-bit mask older systems look at):

  tidewell.ico    icon 1001, the drive's root: 32, 24 and 16 pixels
  device.ico      icon 1007, a device's folder: 16 pixels
  add_device.ico  icon 1008, the "Add Device" entry: 16 pixels

The shapes are described in a 1 x 1 square and sampled 4 x 4 per pixel, so
each size is drawn from the same picture. Run it from anywhere; it writes
beside itself. Only the standard library is needed.
"""

import math
import os
import struct

SAMPLES = 4

# Colours, RGB.
DEEP = (18, 78, 140)
SEA = (40, 150, 200)
FOAM = (235, 248, 255)
BODY = (52, 58, 66)
SCREEN = (96, 178, 232)
GREEN = (40, 160, 60)
WHITE = (255, 255, 255)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def wave(y_mid, amplitude, thickness, phase):
    # A band around a sine line: one crest and one trough across the icon.
    def inside(x, y):
        line = y_mid + amplitude * math.sin(2 * math.pi * (x + phase))
        return abs(y - line) <= thickness / 2
    return inside


def drive(x, y):
    """The root: a round pool of deep water with two white tide lines."""
    if not circle(0.5, 0.5, 0.47)(x, y):
        return None
    if wave(0.40, 0.07, 0.11, 0.0)(x, y) or wave(0.66, 0.07, 0.11, 0.0)(x, y):
        return FOAM
    # Lighter towards the top left, as if lit from there.
    t = min(1.0, max(0.0, (x + y) / 1.6))
    return tuple(int(a + (b - a) * t) for a, b in zip(SEA, DEEP))


def phone(x, y, x0=0.22, x1=0.78):
    """A phone seen from the front: dark body, blue screen, a button."""
    w = x1 - x0
    if not rounded_rect(x0, 0.04, x1, 0.96, w * 0.22)(x, y):
        return None
    if rounded_rect(x0 + w * 0.14, 0.14, x1 - w * 0.14, 0.74, 0.02)(x, y):
        return SCREEN
    if circle((x0 + x1) / 2, 0.85, w * 0.1)(x, y):
        return FOAM
    return BODY


def add_device(x, y):
    """The phone, moved left, with a green plus badge at the lower right."""
    if circle(0.70, 0.70, 0.29)(x, y):
        arm = 0.07
        if (abs(x - 0.70) <= arm and abs(y - 0.70) <= 0.19) or (abs(y - 0.70) <= arm and abs(x - 0.70) <= 0.19):
            return WHITE
        return GREEN
    return phone(x, y, 0.06, 0.56)


def render(shape, size):
    """Rows top to bottom of (r, g, b, a)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shape((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(a // hits for a in acc) + (255 * hits // (SAMPLES * SAMPLES),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(rows):
    """One icon image: the header, the BGRA pixels bottom-up, the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for rows in images:
        blob = dib(rows)
        size = len(rows)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icons = {
        "tidewell.ico": (drive, (32, 24, 16)),
        "device.ico": (phone, (16,)),
        "add_device.ico": (add_device, (16,)),
    }
    for name, (shape, sizes) in icons.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(ico([render(shape, s) for s in sizes]))


if __name__ == "__main__":
    main()
