#!/usr/bin/env python3
"""Draws Quorvel's application icon at every size the window manager may ask for.

The icon is the program's own picture: three bands, red, green and blue from top to bottom,
each rising from black at the left, on a dark rounded tile. Run it from anywhere; it rewrites
quorvel-<size>.png beside itself. Needs nothing beyond the Python standard library.
"""

import pathlib
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4  # samples per pixel edge, for smooth corners

TILE = (0x22, 0x25, 0x2B)
FRAME = (0xD8, 0xDC, 0xE2)
BANDS = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def sample(u, v):
    """Colour and coverage of the point (u, v) of the unit square."""
    if not inside_rounded(u, v, 0.0, 0.0, 1.0, 1.0, 0.2):
        return (0, 0, 0), 0.0
    # The picture area, framed by a light border.
    edge, frame = 0.16, 0.04
    if not inside_rounded(u, v, edge - frame, edge - frame, 1 - edge + frame, 1 - edge + frame,
                          0.05):
        return TILE, 1.0
    if not (edge <= u < 1 - edge and edge <= v < 1 - edge):
        return FRAME, 1.0
    span = 1 - 2 * edge
    level = (u - edge) / span
    band = min(int((v - edge) / span * 3), 2)
    return tuple(round(255 * level * c) for c in BANDS[band]), 1.0


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    colour, alpha = sample((px + (sx + 0.5) / n) / size,
                                           (py + (sy + 0.5) / n) / size)
                    for i in range(3):
                        acc[i] += colour[i] * alpha
                    acc[3] += alpha
            cover = acc[3]
            if cover == 0:
                row += bytes(4)
            else:
                row += bytes(round(acc[i] / cover) for i in range(3))
                row.append(round(255 * cover / (n * n)))
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = pathlib.Path(__file__).resolve().parent
    for size in SIZES:
        (here / f"quorvel-{size}.png").write_bytes(render(size))


if __name__ == "__main__":
    main()
