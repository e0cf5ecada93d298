#!/usr/bin/env python3
"""Draws the program's icon, assets/icon.png: a 512x512 rounded tile with a white "Z".

Only the standard library is used. Shapes are signed distance fields, so every edge is
anti-aliased from one sample per pixel. Run it from anywhere; it writes assets/icon.png of this
repository, or the path given as its one argument.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 512

# The tile: a rounded square with a vertical gradient.
TILE_CENTRE = 256.0
TILE_HALF = 232.0
TILE_RADIUS = 104.0
TOP = (52, 176, 150)
BOTTOM = (36, 72, 148)

# The "Z": one stroke through four points, round caps and joins, with a soft shadow below it.
Z_POINTS = [(162.0, 166.0), (350.0, 166.0), (162.0, 346.0), (350.0, 346.0)]
Z_HALF_WIDTH = 36.0
Z_COLOUR = (250, 250, 246)
SHADOW_OFFSET = 10.0
SHADOW_SOFTNESS = 14.0
SHADOW_ALPHA = 0.28


def rounded_box_distance(x, y):
    qx = abs(x - TILE_CENTRE) - (TILE_HALF - TILE_RADIUS)
    qy = abs(y - TILE_CENTRE) - (TILE_HALF - TILE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - TILE_RADIUS


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def z_distance(x, y):
    nearest = min(segment_distance(x, y, Z_POINTS[i], Z_POINTS[i + 1]) for i in range(3))
    return nearest - Z_HALF_WIDTH


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    tile = coverage(rounded_box_distance(x, y))
    if tile == 0.0:
        return (0, 0, 0, 0)
    t = (y - (TILE_CENTRE - TILE_HALF)) / (2 * TILE_HALF)
    t = min(max(t, 0.0), 1.0)
    colour = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]

    # The glyph sits well inside the tile; skip the distance work elsewhere.
    margin = Z_HALF_WIDTH + SHADOW_OFFSET + SHADOW_SOFTNESS + 2
    if 162 - margin <= x <= 350 + margin and 166 - margin <= y <= 346 + margin:
        shadow_distance = z_distance(x, y - SHADOW_OFFSET)
        shadow = SHADOW_ALPHA * min(max(0.5 - shadow_distance / SHADOW_SOFTNESS, 0.0), 1.0)
        colour = [c * (1.0 - shadow) for c in colour]
        glyph = coverage(z_distance(x, y))
        colour = [c + (Z_COLOUR[i] - c) * glyph for i, c in enumerate(colour)]
    return (round(colour[0]), round(colour[1]), round(colour[2]), round(255 * tile))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered_rows(rows, bpp):
    """Each row with the filter type that gives the smallest sum of signed bytes."""
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        left = lambda i: row[i - bpp] if i >= bpp else 0
        up_left = lambda i: previous[i - bpp] if i >= bpp else 0
        candidates.append((0, row))
        candidates.append((1, bytes((row[i] - left(i)) & 0xFF for i in range(len(row)))))
        candidates.append((2, bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))))
        candidates.append((3, bytes((row[i] - (left(i) + previous[i]) // 2) & 0xFF for i in range(len(row)))))
        candidates.append(
            (4, bytes((row[i] - paeth(left(i), previous[i], up_left(i))) & 0xFF for i in range(len(row))))
        )
        kind, data = min(candidates, key=lambda c: sum(b if b < 128 else 256 - b for b in c[1]))
        yield bytes([kind]) + data
        previous = row


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "icon.png")
    rows = [bytes(v for px in range(SIZE) for v in pixel(px, py)) for py in range(SIZE)]
    raw = b"".join(filtered_rows(rows, 4))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(target, "wb") as out:
        out.write(png)
    print(f"{target}: {len(png)} bytes")


if __name__ == "__main__":
    main()
