#!/usr/bin/env python3
"""Draws Kavimo's built-in pictures (template icons, list and window
pictures, the logo and the about box) and its three mouse cursors, and
synthesises its three built-in sounds, writing them into resources/
(Python standard library only).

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
    """A drawing of w x h pixels (default 16 x 16), drawn scale times larger
    and averaged down. Coordinates are in output pixels."""

    def __init__(self, w=SIDE, h=None, scale=SCALE, ground=(255, 255, 255)):
        self.w, self.h, self.s = w, (h if h is not None else w), scale
        self.W, self.H = self.w * scale, self.h * scale
        self.px = [[ground] * self.W for _ in range(self.H)]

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

    def _box(self, x0, y0, x1, y1):
        """The big-pixel rows and columns that a box in output pixels covers."""
        s = self.s
        return (range(max(0, int(y0 * s) - 1), min(self.H, int(y1 * s) + 2)),
                range(max(0, int(x0 * s) - 1), min(self.W, int(x1 * s) + 2)))

    def polygon(self, pts, colour):
        """Fills a polygon."""
        big = [(x * self.s, y * self.s) for x, y in pts]
        ys, xs = self._box(min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts),
                           max(p[1] for p in pts))
        for y in ys:
            for x in xs:
                if self._inside_polygon(big, x + 0.5, y + 0.5):
                    self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour)

    def ellipse(self, cx, cy, rx, ry, colour):
        ys, xs = self._box(cx - rx, cy - ry, cx + rx, cy + ry)
        for y in ys:
            for x in xs:
                dx = (x + 0.5) / self.s - cx
                dy = (y + 0.5) / self.s - cy
                if (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0:
                    self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, width, colour):
        """A straight stroke of the given width."""
        half = width / 2.0
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        ys, xs = self._box(min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half)
        for y in ys:
            for x in xs:
                px = (x + 0.5) / self.s
                py = (y + 0.5) / self.s
                t = ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (length * length)
                t = max(0.0, min(1.0, t))
                qx = x0 + t * (x1 - x0)
                qy = y0 + t * (y1 - y0)
                if math.hypot(px - qx, py - qy) <= half:
                    self.px[y][x] = colour

    def rect_outline(self, x0, y0, x1, y1, width, colour):
        self.line(x0, y0, x1, y0, width, colour)
        self.line(x1, y0, x1, y1, width, colour)
        self.line(x1, y1, x0, y1, width, colour)
        self.line(x0, y1, x0, y0, width, colour)

    def pixels(self):
        out = []
        s = self.s
        n = s * s
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0] * len(self.px[0][0])
                for sy in range(s):
                    for sx in range(s):
                        for i, c in enumerate(self.px[y * s + sy][x * s + sx]):
                            acc[i] += c
                row.append(tuple(round(a / n) for a in acc))
            out.append(row)
        return out


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    # Colour type 2 (RGB) or 6 (RGB with alpha), by the pixels' width.
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6 if len(rows[0][0]) == 4 else 2, 0, 0, 0)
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


# ------------------------------------------------------ list and window pictures

NAVY = (30, 50, 110)
GREY = (120, 120, 120)


def arc(c, cx, cy, r, a0, a1, width, colour, steps=16):
    """A circular arc from angle a0 to a1 (degrees, 0 to the right, clockwise on screen)."""
    pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
            cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(x0, y0, x1, y1, width, colour)


def dot(colour, ring):
    c = Canvas()
    c.ellipse(8, 8, 4.5, 4.5, ring)
    c.ellipse(8, 8, 3.5, 3.5, colour)
    return c.pixels()


def draw_dest_dash():
    c = Canvas()
    c.line(4.5, 8, 11.5, 8, 1.6, GREY)
    return c.pixels()


def draw_star():
    c = Canvas()
    pts = []
    for i in range(10):
        r = 6.5 if i % 2 == 0 else 2.8
        a = math.radians(-90 + 36 * i)
        pts.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))
    c.polygon(pts, (235, 175, 20))
    return c.pixels()


def draw_bang():
    c = Canvas()
    red = (200, 30, 30)
    c.polygon([(6.8, 2), (9.2, 2), (8.6, 10.5), (7.4, 10.5)], red)
    c.ellipse(8, 13, 1.3, 1.3, red)
    return c.pixels()


def draw_check(second=False):
    c = Canvas()
    green = (30, 140, 50)
    c.line(2.5, 8.5, 6, 12, 2.0, green)
    c.line(6, 12, 13.5, 3.5, 2.0, green)
    if second:
        c.line(6.5, 12, 14.5, 6.5, 1.2, (30, 90, 160))
    return c.pixels()


def draw_question():
    c = Canvas()
    blue = (40, 80, 170)
    arc(c, 8, 5.5, 3.2, 180, 400, 1.8, blue)
    c.line(8.8, 8.2, 8, 10.5, 1.8, blue)
    c.ellipse(8, 13.3, 1.2, 1.2, blue)
    return c.pixels()


def draw_reply():
    c = Canvas()
    purple = (110, 50, 150)
    arc(c, 9, 11, 5, 180, 270, 1.8, purple)
    c.line(9, 6, 14, 6, 1.8, purple)
    c.polygon([(1.5, 6), (6, 2), (6, 10)], purple)
    c.line(9, 6, 6, 6, 1.8, purple)
    return c.pixels()


def draw_pending():
    c = Canvas()
    sand = (200, 160, 60)
    c.line(4, 2, 12, 2, 1.2, NAVY)
    c.line(4, 14, 12, 14, 1.2, NAVY)
    c.polygon([(4.5, 2.5), (11.5, 2.5), (8.6, 8), (11.5, 13.5), (4.5, 13.5), (7.4, 8)], NAVY)
    c.polygon([(5.8, 3.5), (10.2, 3.5), (8, 7.5)], sand)
    c.polygon([(8, 9.5), (10.3, 12.8), (5.7, 12.8)], sand)
    return c.pixels()


def draw_clock(hand=NAVY, face=(245, 245, 230), ring=NAVY):
    c = Canvas()
    c.ellipse(8, 8, 6.8, 6.8, ring)
    c.ellipse(8, 8, 5.6, 5.6, face)
    c.line(8, 8, 8, 4, 1.2, hand)
    c.line(8, 8, 11, 9.5, 1.2, hand)
    return c.pixels()


def draw_reminder():
    c = Canvas()
    gold = (215, 160, 20)
    c.polygon([(4, 11.5), (5, 6), (8, 3), (11, 6), (12, 11.5)], gold)
    c.line(3, 11.8, 13, 11.8, 1.4, (150, 100, 10))
    c.ellipse(8, 13.4, 1.3, 1.1, (150, 100, 10))
    return c.pixels()


def draw_clip(colour):
    c = Canvas()
    # Two nested U shapes joined: the wire of a paper clip, upright.
    c.line(6, 4, 6, 12, 1.1, colour)
    c.line(11, 3, 11, 12, 1.1, colour)
    arc(c, 8.5, 12, 2.5, 0, 180, 1.1, colour)
    arc(c, 8.0, 3.5, 2.0, 180, 360, 1.1, colour)
    c.line(10, 3.5, 10, 10, 1.1, colour)
    return c.pixels()


def draw_groups():
    c = Canvas()
    back, front = (90, 120, 180), (40, 70, 140)
    c.ellipse(10.5, 5, 2.3, 2.3, back)
    c.ellipse(10.5, 12, 4, 3, back)
    c.ellipse(5.5, 6, 2.5, 2.5, front)
    c.ellipse(5.5, 13.5, 4.3, 3.2, front)
    return c.pixels()


def draw_folder():
    c = Canvas()
    manila, edge = (240, 200, 110), (160, 120, 40)
    c.polygon([(1.5, 4), (6, 4), (7.5, 5.5), (14.5, 5.5), (14.5, 13), (1.5, 13)], edge)
    c.polygon([(2.2, 6.4), (13.8, 6.4), (13.8, 12.3), (2.2, 12.3)], manila)
    return c.pixels()


def draw_grip(w, h):
    c = Canvas(w, h)
    for i in range(3):
        if w < h:
            c.ellipse(w / 2, h / 2 - 4 + 4 * i, 1.1, 1.1, GREY)
        else:
            c.ellipse(w / 2 - 4 + 4 * i, h / 2, 1.1, 1.1, GREY)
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


def bubble(c, x, y, size, fill, edge):
    """The Kavimo mark: a round speech bubble with a K in it."""
    r = size / 2
    c.ellipse(x + r, y + r * 0.9, r, r * 0.8, edge)
    c.polygon([(x + r * 0.45, y + r * 1.35), (x + r * 0.2, y + size), (x + r * 0.95, y + r * 1.55)], edge)
    c.ellipse(x + r, y + r * 0.9, r * 0.88, r * 0.68, fill)
    k = size * 0.07
    c.line(x + r * 0.72, y + r * 0.45, x + r * 0.72, y + r * 1.35, k, edge)
    c.line(x + r * 0.76, y + r * 0.95, x + r * 1.3, y + r * 0.45, k, edge)
    c.line(x + r * 0.9, y + r * 0.82, x + r * 1.32, y + r * 1.35, k, edge)


def draw_logo():
    c = Canvas(64, 64, 2)
    bubble(c, 4, 4, 56, (120, 190, 240), NAVY)
    return c.pixels()


def draw_about_box():
    w, h = 389, 200
    rows = []
    for y in range(h):
        t = y / (h - 1)
        rows.append([(round(40 + 60 * t), round(70 + 90 * t), round(150 + 80 * t))] * w)
    c = Canvas(w, h, 1)
    c.px = rows
    bubble(c, 24, 40, 120, (235, 245, 255), (20, 35, 80))
    c.rect(170, 150, 370, 152, (235, 245, 255))
    return c.pixels()


# ---------------------------------------------------------------- cursors

CLEAR = (0, 0, 0, 0)
INK = (0, 0, 0, 255)
PAPER = (255, 255, 255, 255)

# accessor: (file, hot spot x, hot spot y)
CURSORS = {
    "grab": ("grab.png", 8, 8),
    "cursorHorizontalAdjust": ("cursorHorizontalAdjust.png", 8, 8),
    "cursorVerticalAdjust": ("cursorVerticalAdjust.png", 8, 8),
}


def draw_grab():
    c = Canvas(16, 16, 4, CLEAR)
    c.ellipse(8, 9.5, 5.5, 5, INK)
    c.ellipse(8, 9.5, 4.5, 4, PAPER)
    for x in (5, 7.3, 9.6):
        c.ellipse(x + 0.6, 5.2, 1.5, 1.7, INK)
        c.ellipse(x + 0.6, 5.2, 0.8, 1.0, PAPER)
    return c.pixels()


def draw_adjust(horizontal):
    c = Canvas(16, 16, 4, CLEAR)
    def pt(a, b):
        return (a, b) if horizontal else (b, a)
    for colour, grow in ((PAPER, 1.0), (INK, 0.0)):
        c.polygon([pt(0.5 - grow, 8), pt(5 + grow, 3.5 - grow), pt(5 + grow, 12.5 + grow)], colour)
        c.polygon([pt(15.5 + grow, 8), pt(11 - grow, 3.5 - grow), pt(11 - grow, 12.5 + grow)], colour)
        c.polygon([pt(6.5 - grow, 1 - grow), pt(9.5 + grow, 1 - grow), pt(9.5 + grow, 15 + grow), pt(6.5 - grow, 15 + grow)], colour)
    c.polygon([pt(5, 7.2), pt(11, 7.2), pt(11, 8.8), pt(5, 8.8)], INK)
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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    pictures = os.path.join(root, "pictures")
    sounds = os.path.join(root, "sounds")
    os.makedirs(pictures, exist_ok=True)
    os.makedirs(sounds, exist_ok=True)
    write_png(os.path.join(pictures, "iconMail.png"), draw_mail())
    write_png(os.path.join(pictures, "iconPhone.png"), draw_phone())
    write_png(os.path.join(pictures, "iconBugle.png"), draw_bugle())
    drawings = {
        "destOn.png": lambda: dot((40, 170, 60), (20, 100, 35)),
        "destOff.png": lambda: dot((250, 250, 250), GREY),
        "destDash.png": draw_dest_dash,
        "statusUnread.png": lambda: dot((50, 110, 220), NAVY),
        "statusStared.png": draw_star,
        "statusBang.png": draw_bang,
        "statusChecked.png": draw_check,
        "statusQuestion.png": draw_question,
        "statusReply.png": draw_reply,
        "statusPending.png": draw_pending,
        "statusRRcheck.png": lambda: draw_check(True),
        "statusReminder.png": draw_reminder,
        "clip.png": lambda: draw_clip((70, 70, 90)),
        "clip dim.png": lambda: draw_clip((185, 185, 195)),
        "groups.png": draw_groups,
        "folder.png": draw_folder,
        "divV.png": lambda: draw_grip(6, 16),
        "divH.png": lambda: draw_grip(16, 6),
        "clockon.png": lambda: draw_clock((200, 30, 30), (255, 240, 200)),
        "clock.png": draw_clock,
        "nullFile.png": draw_null_file,
        "logoBig.png": draw_logo,
        "AboutBox.png": draw_about_box,
    }
    for name, draw in drawings.items():
        write_png(os.path.join(pictures, name), draw())
    cursors = os.path.join(root, "cursors")
    os.makedirs(cursors, exist_ok=True)
    write_png(os.path.join(cursors, "grab.png"), draw_grab())
    write_png(os.path.join(cursors, "cursorHorizontalAdjust.png"), draw_adjust(True))
    write_png(os.path.join(cursors, "cursorVerticalAdjust.png"), draw_adjust(False))
    write_wav(os.path.join(sounds, "Kavimo Bing!.wav"), bing())
    write_wav(os.path.join(sounds, "Kavimo Strum.wav"), strum())
    write_wav(os.path.join(sounds, "Kavimo Zoom.wav"), zoom())


if __name__ == "__main__":
    main()
