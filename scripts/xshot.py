#!/usr/bin/env python3
"""Takes a screenshot of a whole X display as a PNG (xwd from Debian's
x11-apps, read and written with the Python standard library only).

    python3 scripts/xshot.py OUT.png [--display :N] [--crop X,Y,W,H]

The display defaults to $DISPLAY. Like ImageMagick's `import -window root`,
windows of another depth than the root's are read by themselves and painted
over it (xwininfo, from x11-utils). Exits non-zero, saying why, when the display
can't be read.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

XWD_HEADER = struct.Struct(">25I")


def read_xwd(data):
    """(width, height, RGB bytes) of an xwd dump of a TrueColor or DirectColor
    window, in ZPixmap format with 24 or 32 bits per pixel."""
    (header_size, version, fmt, _depth, width, height, _xoff, byte_order, _unit, _bit_order, _pad, bpp,
     bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors,
     *_rest) = XWD_HEADER.unpack_from(data)
    if version != 7 or fmt != 2:
        raise ValueError("not an xwd dump in ZPixmap format (version %d, format %d)" % (version, fmt))
    if visual_class not in (4, 5) or bpp not in (24, 32):
        raise ValueError("unsupported visual (class %d, %d bits per pixel)" % (visual_class, bpp))
    start = header_size + ncolors * 12
    pixels = data[start:start + bytes_per_line * height]
    if len(pixels) < bytes_per_line * height:
        raise ValueError("the dump is cut short")
    step = bpp // 8

    def byte_of(mask):
        # Which byte of a pixel holds a channel whose mask covers one whole byte.
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            raise ValueError("unsupported channel mask %#x" % mask)
        index = shift // 8
        return index if byte_order == 0 else step - 1 - index

    offsets = [byte_of(m) for m in (red_mask, green_mask, blue_mask)]
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        out = y * width * 3
        for channel, offset in enumerate(offsets):
            rgb[out + channel:out + width * 3:3] = row[offset::step]
    return width, height, bytes(rgb)


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    stride = width * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    os.replace(tmp, path)


def window_facts(display, wid):
    """(viewable, depth, x, y, width, height) of a window, as xwininfo tells."""
    r = subprocess.run(["xwininfo", "-id", wid, "-display", display], capture_output=True, text=True)
    facts = {}
    for line in r.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        facts[key] = value.strip()
    try:
        return (facts.get("Map State") == "IsViewable", int(facts["Depth"]), int(facts["Absolute upper-left X"]),
                int(facts["Absolute upper-left Y"]), int(facts["Width"]), int(facts["Height"]))
    except (KeyError, ValueError):
        return (False, 0, 0, 0, 0, 0)


def overlay_other_depths(display, width, height, rgb):
    """Paints over the root's picture the windows whose depth is not the
    root's (translucent menus and pop-ups, windows framed for them): the
    root's own picture leaves their contents undefined, black on Xvfb. Each
    is read by itself, bottom to top, as ImageMagick's import does."""
    if not shutil.which("xwininfo"):
        return rgb
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display], capture_output=True, text=True)
    root_depth = None
    r = subprocess.run(["xwininfo", "-root", "-display", display], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if line.strip().startswith("Depth:"):
            root_depth = int(line.split(":")[1])
    ids = [line.split()[0] for line in tree.stdout.splitlines() if line.strip().startswith("0x")]
    out = bytearray(rgb)
    # xwininfo lists them bottom to top.
    for wid in ids:
        viewable, depth, x, y, w, h = window_facts(display, wid)
        if not viewable or depth == root_depth or w <= 0 or h <= 0:
            continue
        dump = subprocess.run(["xwd", "-id", wid, "-silent", "-display", display], capture_output=True)
        if dump.returncode != 0:
            continue
        try:
            ww, wh, pixels = read_xwd(dump.stdout)
        except (ValueError, struct.error):
            continue
        for row in range(wh):
            ty = y + row
            if ty < 0 or ty >= height:
                continue
            left, right = max(x, 0), min(x + ww, width)
            if left >= right:
                continue
            src = (row * ww + (left - x)) * 3
            dst = (ty * width + left) * 3
            out[dst:dst + (right - left) * 3] = pixels[src:src + (right - left) * 3]
    return bytes(out)


def crop(width, height, rgb, box):
    """The part x, y, w, h of the picture (clipped to it)."""
    x, y, w, h = box
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, width), min(y + h, height)
    if x0 >= x1 or y0 >= y1:
        raise ValueError("the part %s lies off the display" % (box,))
    rows = [rgb[(row * width + x0) * 3:(row * width + x1) * 3] for row in range(y0, y1)]
    return x1 - x0, y1 - y0, b"".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", help="the PNG file to write")
    ap.add_argument("--display", default=os.environ.get("DISPLAY", ""), help="the X display (default $DISPLAY)")
    ap.add_argument("--crop", help="only the part X,Y,W,H of the display")
    a = ap.parse_args()
    if not a.display:
        sys.exit("xshot: no display (give --display or set DISPLAY)")
    r = subprocess.run(["xwd", "-root", "-silent", "-display", a.display], capture_output=True)
    if r.returncode != 0:
        sys.exit("xshot: xwd failed on %s: %s" % (a.display, r.stderr.decode(errors="replace").strip()))
    try:
        width, height, rgb = read_xwd(r.stdout)
        rgb = overlay_other_depths(a.display, width, height, rgb)
        if a.crop:
            width, height, rgb = crop(width, height, rgb, [int(v) for v in a.crop.split(",")])
    except (ValueError, struct.error) as e:
        sys.exit("xshot: %s" % e)
    write_png(a.out, width, height, rgb)


if __name__ == "__main__":
    main()
