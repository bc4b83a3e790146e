#!/usr/bin/env python3
"""Draws Kavimo's built-in template icons and synthesises its three built-in
sounds, writing them into resources/ (Python standard library only).

    python3 scripts/make_builtin_resources.py [resources-folder]

Icons are 16 x 16 RGB PNGs on a white ground (the program makes white
transparent where it wants to); each is drawn four times larger and averaged
down, so edges are smooth. Sounds are 22050 Hz mono 16-bit WAV files.
The output is the same on every run.
"""
import math
import os
import random
import struct
import sys
import wave
import zlib

SIDE = 16
SCALE = 4
BIG = SIDE * SCALE


# ---------------------------------------------------------------- drawing

class Canvas:
    def __init__(self):
        self.px = [[(255, 255, 255)] * BIG for _ in range(BIG)]

    def _inside_polygon(self, pts, x, y):
        inside = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside

    def polygon(self, pts, colour):
        """Fills a polygon given in 16-pixel coordinates."""
        big = [(x * SCALE, y * SCALE) for x, y in pts]
        for y in range(BIG):
            for x in range(BIG):
                if self._inside_polygon(big, x + 0.5, y + 0.5):
                    self.px[y][x] = colour

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(BIG):
            for x in range(BIG):
                dx = (x + 0.5) / SCALE - cx
                dy = (y + 0.5) / SCALE - cy
                if (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0:
                    self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, width, colour):
        """A straight stroke of the given width (16-pixel units)."""
        half = width / 2.0
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        for y in range(BIG):
            for x in range(BIG):
                px = (x + 0.5) / SCALE
                py = (y + 0.5) / SCALE
                t = ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (length * length)
                t = max(0.0, min(1.0, t))
                qx = x0 + t * (x1 - x0)
                qy = y0 + t * (y1 - y0)
                if math.hypot(px - qx, py - qy) <= half:
                    self.px[y][x] = colour

    def arc(self, cx, cy, r, start, end, width, colour):
        """A stroke along a circle from angle start to end (radians, y downwards)."""
        half = width / 2.0
        for y in range(BIG):
            for x in range(BIG):
                dx = (x + 0.5) / SCALE - cx
                dy = (y + 0.5) / SCALE - cy
                if abs(math.hypot(dx, dy) - r) > half:
                    continue
                a = math.atan2(dy, dx) % (2 * math.pi)
                if start <= a <= end or start <= a + 2 * math.pi <= end:
                    self.px[y][x] = colour

    def rect_outline(self, x0, y0, x1, y1, width, colour):
        self.line(x0, y0, x1, y0, width, colour)
        self.line(x1, y0, x1, y1, width, colour)
        self.line(x1, y1, x0, y1, width, colour)
        self.line(x0, y1, x0, y0, width, colour)

    def pixels(self):
        out = []
        for y in range(SIDE):
            row = []
            for x in range(SIDE):
                r = g = b = 0
                for sy in range(SCALE):
                    for sx in range(SCALE):
                        pr, pg, pb = self.px[y * SCALE + sy][x * SCALE + sx]
                        r += pr
                        g += pg
                        b += pb
                n = SCALE * SCALE
                row.append((round(r / n), round(g / n), round(b / n)))
            out.append(row)
        return out


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def draw_mail():
    """A closed envelope: pale blue paper, navy edges and flap."""
    c = Canvas()
    navy = (30, 50, 110)
    c.polygon([(1, 3.5), (15, 3.5), (15, 12.5), (1, 12.5)], (205, 222, 245))
    c.rect_outline(1.25, 3.75, 14.75, 12.25, 1.0, navy)
    c.line(1.5, 4.0, 8.0, 9.0, 1.0, navy)
    c.line(14.5, 4.0, 8.0, 9.0, 1.0, navy)
    c.line(1.5, 12.0, 6.0, 8.0, 0.7, (90, 110, 170))
    c.line(14.5, 12.0, 10.0, 8.0, 0.7, (90, 110, 170))
    return c.pixels()


def draw_phone():
    """A desk telephone: a dark green base with a dial and a handset on top."""
    c = Canvas()
    green = (20, 105, 60)
    dark = (10, 55, 30)
    # base
    c.polygon([(3, 8), (13, 8), (15, 14.5), (1, 14.5)], green)
    c.line(1.2, 14.4, 14.8, 14.4, 0.8, dark)
    # dial
    c.ellipse(8, 11.3, 2.3, 2.0, (235, 240, 235))
    c.ellipse(8, 11.3, 0.9, 0.8, dark)
    # handset: a bar with two ear pieces
    c.line(3, 4.5, 13, 4.5, 2.0, dark)
    c.ellipse(2.8, 5.6, 2.0, 1.6, dark)
    c.ellipse(13.2, 5.6, 2.0, 1.6, dark)
    c.line(5, 6.2, 5, 8.2, 1.0, dark)
    c.line(11, 6.2, 11, 8.2, 1.0, dark)
    return c.pixels()


def draw_bugle():
    """A brass bugle: a mouthpiece at the left, the bell opening to the right."""
    c = Canvas()
    brass = (205, 150, 30)
    shade = (140, 95, 10)
    c.polygon([(2, 7.2), (9, 6.6), (14.5, 2.5), (14.5, 13.5), (9, 9.4), (2, 8.8)], brass)
    c.ellipse(14.3, 8, 1.2, 5.5, (250, 215, 110))
    c.line(2, 7.2, 9, 6.6, 0.6, shade)
    c.line(9, 6.6, 14.5, 2.5, 0.6, shade)
    c.line(2, 8.8, 9, 9.4, 0.6, shade)
    c.line(9, 9.4, 14.5, 13.5, 0.6, shade)
    c.polygon([(0.5, 6.6), (2.2, 7.1), (2.2, 8.9), (0.5, 9.4)], shade)
    # the tubing loop under the bell
    c.line(4, 9.2, 4, 12.5, 0.9, shade)
    c.line(4, 12.5, 10, 12.5, 0.9, shade)
    c.line(10, 12.5, 10, 10.0, 0.9, shade)
    return c.pixels()


# ---------------------------------------------------------------- sounds

RATE = 22050


def write_wav(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.8 * 32767 / peak
    data = b"".join(struct.pack("<h", int(round(s * scale))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def fade(samples, ms=8):
    n = int(RATE * ms / 1000)
    for i in range(min(n, len(samples))):
        samples[i] *= i / n
        samples[-1 - i] *= i / n
    return samples


def bing():
    """A small bell: a bright partial over two inharmonic ones, decaying."""
    out = []
    for i in range(int(RATE * 0.7)):
        t = i / RATE
        s = (math.sin(2 * math.pi * 1318.5 * t) * math.exp(-t * 6) +
             0.5 * math.sin(2 * math.pi * 3294.0 * t) * math.exp(-t * 11) +
             0.25 * math.sin(2 * math.pi * 5011.0 * t) * math.exp(-t * 18))
        out.append(s * min(1.0, t * 400))
    return fade(out)


def strum():
    """Five plucked strings of an E major chord, 45 ms apart (Karplus-Strong)."""
    rng = random.Random(5)
    total = int(RATE * 1.2)
    out = [0.0] * total
    for k, freq in enumerate([164.81, 246.94, 329.63, 415.30, 493.88]):
        period = int(RATE / freq)
        buf = [rng.uniform(-1, 1) for _ in range(period)]
        start = int(RATE * 0.045 * k)
        for i in range(total - start):
            j = i % period
            nxt = (j + 1) % period
            v = buf[j]
            buf[j] = 0.996 * 0.5 * (buf[j] + buf[nxt])
            out[start + i] += v
    return fade(out)


def zoom():
    """A rising whoosh: a tone sweeping from 250 Hz to 1800 Hz, swelling then gone."""
    out = []
    phase = 0.0
    dur = 0.55
    n = int(RATE * dur)
    for i in range(n):
        t = i / n
        freq = 250 * (1800 / 250) ** t
        phase += 2 * math.pi * freq / RATE
        amp = math.sin(math.pi * t) ** 1.5
        out.append(amp * (math.sin(phase) + 0.3 * math.sin(2 * phase)))
    return fade(out)


def draw_clip():
    """A paper clip standing upright: one wire bent into nested loops."""
    c = Canvas()
    wire = (70, 82, 105)
    w = 1.0
    c.line(9.5, 5.0, 9.5, 11.0, w, wire)
    c.arc(8.0, 11.0, 1.5, 0.0, math.pi, w, wire)
    c.line(6.5, 11.0, 6.5, 3.5, w, wire)
    c.arc(9.0, 3.5, 2.5, math.pi, 2 * math.pi, w, wire)
    c.line(11.5, 3.5, 11.5, 11.0, w, wire)
    c.arc(8.0, 11.0, 3.5, 0.0, math.pi, w, wire)
    c.line(4.5, 11.0, 4.5, 6.0, w, wire)
    return c.pixels()


def draw_null_file():
    """A plain sheet with a folded corner and a few lines of text: any file."""
    c = Canvas()
    edge = (85, 90, 100)
    c.polygon([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)], (248, 248, 250))
    c.line(3.25, 1.25, 10.0, 1.25, 0.6, edge)
    c.line(10.0, 1.25, 12.75, 4.0, 0.6, edge)
    c.line(12.75, 4.0, 12.75, 14.75, 0.6, edge)
    c.line(12.75, 14.75, 3.25, 14.75, 0.6, edge)
    c.line(3.25, 14.75, 3.25, 1.25, 0.6, edge)
    c.polygon([(10, 1.25), (10, 4), (12.75, 4)], (200, 204, 212))
    for y in (6.5, 8.5, 10.5, 12.5):
        c.line(5.0, y, 11.0, y, 0.6, (150, 160, 180))
    return c.pixels()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    pictures = os.path.join(root, "pictures")
    sounds = os.path.join(root, "sounds")
    os.makedirs(pictures, exist_ok=True)
    os.makedirs(sounds, exist_ok=True)
    write_png(os.path.join(pictures, "iconMail.png"), draw_mail())
    write_png(os.path.join(pictures, "iconPhone.png"), draw_phone())
    write_png(os.path.join(pictures, "iconBugle.png"), draw_bugle())
    write_png(os.path.join(pictures, "clip.png"), draw_clip())
    write_png(os.path.join(pictures, "nullFile.png"), draw_null_file())
    write_wav(os.path.join(sounds, "Kavimo Bing!.wav"), bing())
    write_wav(os.path.join(sounds, "Kavimo Strum.wav"), strum())
    write_wav(os.path.join(sounds, "Kavimo Zoom.wav"), zoom())


if __name__ == "__main__":
    main()
