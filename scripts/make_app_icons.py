#!/usr/bin/env python3
"""Draws Kavimo's application icon for the desktop's hicolor icon theme: the
program's speech-bubble mark (the same drawing as the built-in logo) on a
transparent ground, as PNGs at the theme's usual sizes and as one SVG
(Python standard library only).

    python3 scripts/make_app_icons.py [icons-folder]

writes <icons-folder>/hicolor/<n>x<n>/apps/kavimo.png for each size and
<icons-folder>/hicolor/scalable/apps/kavimo.svg (icons-folder defaults to
resources/icons), and the manual's 48-pixel copy, resources/help/kavimo.png.
The output is the same on every run.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_builtin_resources import NAVY, Canvas, bubble, write_png  # noqa: E402

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
FILL = (120, 190, 240)
# The mark's square within the icon, as fractions of the side (a small
# margin, as the logo has).
MARGIN = 1 / 16


class ClearCanvas(Canvas):
    """A canvas on a transparent ground whose averaging weighs each colour by
    its cover, so that edges fade out instead of darkening."""

    def __init__(self, side, scale):
        super().__init__(side, side, scale, ground=(0, 0, 0, 0))

    def polygon(self, pts, colour):
        super().polygon(pts, colour + (255,) if len(colour) == 3 else colour)

    def ellipse(self, cx, cy, rx, ry, colour):
        super().ellipse(cx, cy, rx, ry, colour + (255,) if len(colour) == 3 else colour)

    def line(self, x0, y0, x1, y1, width, colour):
        super().line(x0, y0, x1, y1, width, colour + (255,) if len(colour) == 3 else colour)

    def pixels(self):
        s = self.s
        n = s * s
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0
                for sy in range(s):
                    line = self.px[y * s + sy]
                    for sx in range(s):
                        pr, pg, pb, pa = line[x * s + sx]
                        r += pr * pa
                        g += pg * pa
                        b += pb * pa
                        a += pa
                if a == 0:
                    row.append((0, 0, 0, 0))
                else:
                    row.append((round(r / a), round(g / a), round(b / a), round(a / n)))
            out.append(row)
        return out


def draw_icon(side):
    scale = 4 if side <= 64 else 2
    c = ClearCanvas(side, scale)
    margin = side * MARGIN
    bubble(c, margin, margin, side - 2 * margin, FILL, NAVY)
    return c.pixels()


def svg_icon():
    """The same mark as vector shapes on a 256-unit square."""
    size = 256 * (1 - 2 * MARGIN)
    x = y = 256 * MARGIN
    r = size / 2
    k = size * 0.07
    fill = "#%02x%02x%02x" % FILL
    edge = "#%02x%02x%02x" % NAVY

    def f(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")

    def stroke(x0, y0, x1, y1):
        return ('  <line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="%s" stroke-linecap="round"/>\n'
                % (f(x0), f(y0), f(x1), f(y1), edge, f(k)))

    tail = [(x + r * 0.45, y + r * 1.35), (x + r * 0.2, y + size), (x + r * 0.95, y + r * 1.55)]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            '  <title>Kavimo</title>\n'
            '  <ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"/>\n' % (f(x + r), f(y + r * 0.9), f(r), f(r * 0.8), edge) +
            '  <polygon points="%s" fill="%s"/>\n' % (" ".join("%s,%s" % (f(a), f(b)) for a, b in tail), edge) +
            '  <ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"/>\n'
            % (f(x + r), f(y + r * 0.9), f(r * 0.88), f(r * 0.68), fill) +
            stroke(x + r * 0.72, y + r * 0.45, x + r * 0.72, y + r * 1.35) +
            stroke(x + r * 0.76, y + r * 0.95, x + r * 1.3, y + r * 0.45) +
            stroke(x + r * 0.9, y + r * 0.82, x + r * 1.32, y + r * 1.35) +
            '</svg>\n')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "icons")
    theme = os.path.join(root, "hicolor")
    for side in SIZES:
        folder = os.path.join(theme, "%dx%d" % (side, side), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "kavimo.png"), draw_icon(side))
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kavimo.svg"), "w", encoding="utf-8") as out:
        out.write(svg_icon())
    if len(sys.argv) <= 1:
        write_png(os.path.join(os.path.dirname(__file__), "..", "resources", "help", "kavimo.png"), draw_icon(48))


if __name__ == "__main__":
    main()
