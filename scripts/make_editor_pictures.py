#!/usr/bin/env python3
"""Draws the list editors' own pictures into resources/pictures (Python
standard library only):

    grab.png    the capture cursor, 16 x 16 RGBA: a black corner bracket with
                a white rim whose point (the hot spot) is the top-left pixel,
                so the square it takes lies right of and below that point;
    groups.png  the group mark shown beside template texts, 16 x 16 RGB on a
                white ground: two heads and shoulders, one behind the other.

    python3 scripts/make_editor_pictures.py [resources-folder]

The output is the same on every run.
"""
import os
import struct
import sys
import zlib


def png(path, w, h, rows, alpha):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    colour_type = 6 if alpha else 2
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def grab_cursor():
    clear, black, white = (0, 0, 0, 0), (0, 0, 0, 255), (255, 255, 255, 255)
    px = [[clear] * 16 for _ in range(16)]
    # the bracket: two arms 2 pixels thick along the top and the left edge,
    # and a short diagonal stroke pointing back at the corner
    shape = set()
    for i in range(11):
        for t in range(2):
            shape.add((i, t))
            shape.add((t, i))
    for i in range(4, 12):
        shape.add((i, i))
        shape.add((i + 1, i))
    for (x, y) in shape:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                nx, ny = x + dx, y + dy
                if 0 <= nx < 16 and 0 <= ny < 16 and (nx, ny) not in shape:
                    px[ny][nx] = white
    for (x, y) in shape:
        px[y][x] = black
    return px


def groups_picture():
    white = (255, 255, 255)
    px = [[white] * 16 for _ in range(16)]

    def person(cx, cy, colour):
        for y in range(16):
            for x in range(16):
                head = (x - cx) ** 2 + (y - cy) ** 2 <= 6.5
                body = y >= cy + 3 and y <= cy + 9 and ((x - cx) ** 2) / 16.0 + ((y - (cy + 9)) ** 2) / 36.0 <= 1.0
                if head or body:
                    px[y][x] = colour
    person(10, 3, (70, 110, 170))
    person(6, 5, (30, 60, 120))
    return px


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    out = os.path.join(root, "pictures")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "grab.png"), 16, 16, grab_cursor(), True)
    png(os.path.join(out, "groups.png"), 16, 16, groups_picture(), False)


if __name__ == "__main__":
    main()
