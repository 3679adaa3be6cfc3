#!/usr/bin/env python3
"""Draws the window's images as PNG files: flat artwork in the window's colours.

Run by the build (resources/CMakeLists.txt); standard library only. The drawing is
plain arithmetic on floats, so the same script always writes the same bytes.

    make_artwork.py --list       prints the file names, one a line
    make_artwork.py OUT_DIR      writes every image into OUT_DIR
"""

import math
import os
import struct
import sys
import zlib

ACCENT = 0x06BEC2
DEEP_TEAL = 0x32807F
LIGHT_GREY = 0xE8E8E8
GREY = 0x888888
KNOB_OUTLINE = 0x232D2C
WINDOW = 0x060B0C

# The status lamps' colours: a test reads them back from the centre pixels.
LAMP_AMBER = 0xF5BE49
LAMP_RED = 0xF50129
LAMP_DARK_RED = 0x7F2635


def rgb(value, alpha=1.0):
    return ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, alpha


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


class Canvas:
    """Premultiplied RGBA floats; shapes are blended over by coverage."""

    def __init__(self, width, height, fill=None):
        self.width, self.height = width, height
        r, g, b, a = fill if fill is not None else (0.0, 0.0, 0.0, 0.0)
        self.px = [[r * a, g * a, b * a, a] for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0.0:
            return
        sa = colour[3] * min(coverage, 1.0)
        p = self.px[y * self.width + x]
        k = 1.0 - sa
        p[0] = colour[0] * sa + p[0] * k
        p[1] = colour[1] * sa + p[1] * k
        p[2] = colour[2] * sa + p[2] * k
        p[3] = sa + p[3] * k

    def paint(self, sdf, colour, box=None):
        """Fills where the signed distance (pixel units, negative inside) is below zero,
        with one pixel of edge softening. colour is a tuple or a function of (x, y)."""
        x0, y0, x1, y1 = box if box is not None else (0, 0, self.width, self.height)
        x0, y0 = max(int(math.floor(x0)), 0), max(int(math.floor(y0)), 0)
        x1, y1 = min(int(math.ceil(x1)), self.width), min(int(math.ceil(y1)), self.height)
        shade = colour if callable(colour) else None
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                d = sdf(x + 0.5, cy)
                if d < 0.5:
                    self.blend(x, y, shade(x + 0.5, cy) if shade else colour, 0.5 - d)

    def blend_rect(self, x0, y0, x1, y1, colour):
        """A solid blend over whole pixels: no edges to soften."""
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.blend(x, y, colour, 1.0)

    def fill_rows(self, colour_for_row):
        for y in range(self.height):
            r, g, b, a = colour_for_row(y)
            row = y * self.width
            for x in range(self.width):
                self.px[row + x] = [r * a, g * a, b * a, a]

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                if a > 0.0:
                    r, g, b = r / a, g / a, b / a
                raw.extend(int(min(max(v, 0.0), 1.0) * 255.0 + 0.5) for v in (r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


# Signed distance functions, in pixels.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, thickness):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - thickness / 2


def round_box(x0, y0, w, h, radius):
    cx, cy, hx, hy = x0 + w / 2, y0 + h / 2, w / 2 - radius, h / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius

    return d


def outline(shape, thickness):
    return lambda x, y: abs(shape(x, y) + thickness / 2) - thickness / 2


def segment(ax, ay, bx, by, thickness):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def d(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - thickness / 2

    return d


def polyline(points, thickness):
    parts = [segment(*points[i], *points[i + 1], thickness) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def arc_points(cx, cy, r, start_deg, end_deg, steps=12):
    return [(cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps))) for i in range(steps + 1)]


def rotated_box(cx, cy, hx, hy, angle):
    c, s = math.cos(angle), math.sin(angle)

    def d(x, y):
        u, v = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c
        qx, qy = abs(u) - hx, abs(v) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0)

    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def bounds(x0, y0, x1, y1, pad=2):
    return x0 - pad, y0 - pad, x1 + pad, y1 + pad


# The images.

def panel(c, x, y, w, h, radius, fill, edge):
    """A rounded panel with a two-pixel edge. Only the border strips need the distance
    function; the inside is one solid blend, which keeps the large background quick."""
    shape = round_box(x, y, w, h, radius)
    frame = outline(shape, 2.0)
    m = radius + 2
    c.blend_rect(x + m, y + m, x + w - m, y + h - m, fill)
    strips = ((x - 2, y - 2, x + w + 2, y + m), (x - 2, y + h - m, x + w + 2, y + h + 2),
              (x - 2, y + m, x + m, y + h - m), (x + w - m, y + m, x + w + 2, y + h - m))
    for box in strips:
        c.paint(shape, fill, box)
        c.paint(frame, edge, box)


def background():
    # Twice the window's size: panels at window coordinates times two.
    width, height = 1800, 1000
    c = Canvas(width, height)
    top, bottom, header = rgb(0x0A1315), rgb(0x040808), rgb(0x0D1719)
    c.fill_rows(lambda y: header if y < 168 else mix(top, bottom, y / (height - 1)))
    c.blend_rect(0, 168, width, 170, rgb(ACCENT, 0.35))
    fill, edge = rgb(0x0B1517, 0.92), rgb(ACCENT, 0.22)
    for x, y, w, h in ((16, 184, 1288, 384), (16, 584, 1288, 336), (1320, 184, 464, 736)):
        panel(c, x, y, w, h, 12, fill, edge)
    # A faint plate behind the spider chart.
    c.paint(ring(1134, 368, 118, 2.0), rgb(ACCENT, 0.12), bounds(1014, 248, 1254, 488))
    return c


def logo():
    c = Canvas(97, 76)
    cx, cy = 38.0, 38.0
    c.paint(ring(cx, cy, 30.0, 7.0), rgb(ACCENT), bounds(4, 4, 72, 72))
    for k in range(6):
        a = math.radians(k * 60 - 60)
        jx, jy = cx + 30.0 * math.cos(a), cy + 30.0 * math.sin(a)
        c.paint(circle(jx, jy, 5.0), rgb(LIGHT_GREY), bounds(jx - 5, jy - 5, jx + 5, jy + 5))
        c.paint(circle(jx, jy, 1.8), rgb(DEEP_TEAL), bounds(jx - 2, jy - 2, jx + 2, jy + 2))
    # Level bars inside the frame: the song the drums follow.
    for k, h in enumerate((10, 22, 30, 18, 12)):
        x = cx - 16 + k * 8
        c.paint(segment(x, cy - h / 2, x, cy + h / 2, 4.0), rgb(LIGHT_GREY, 0.9), bounds(x - 2, cy - h / 2 - 2, x + 2, cy + h / 2 + 2))
    # Sound waves to the right.
    for r, alpha in ((40.0, 0.85), (48.0, 0.55), (56.0, 0.3)):
        c.paint(polyline(arc_points(cx, cy, r, -35, 35), 3.0), rgb(ACCENT, alpha), (cx + r * 0.7, 10, 97, 66))
    return c


def lamp(colour):
    c = Canvas(12, 12)
    full = rgb(colour)
    c.paint(circle(6.0, 6.0, 5.6), mix(full, rgb(0x000000), 0.35), (0, 0, 12, 12))
    c.paint(circle(6.0, 6.0, 4.4), full, (0, 0, 12, 12))
    c.paint(circle(4.0, 3.9, 1.1), rgb(0xFFFFFF, 0.45), (2, 2, 6, 6))
    return c


def knob():
    w, h = 213, 215
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    c.paint(circle(cx, cy, 104.0), rgb(KNOB_OUTLINE), (0, 0, w, h))
    light, dark = rgb(0xD5DADA), rgb(0x8A9394)

    def face(x, y):
        t = ((x - cx) + (y - cy)) / (2 * 92.0) * 0.5 + 0.5
        return mix(light, dark, min(max(t, 0.0), 1.0))

    c.paint(circle(cx, cy, 92.0), face, bounds(cx - 92, cy - 92, cx + 92, cy + 92))
    c.paint(ring(cx, cy, 91.0, 2.0), rgb(0xFFFFFF, 0.45), bounds(cx - 92, cy - 92, cx + 92, cy + 92))
    c.paint(ring(cx, cy, 60.0, 1.5), rgb(0x000000, 0.10), bounds(cx - 62, cy - 62, cx + 62, cy + 62))
    return c


def cog(colour, backdrop=None):
    c = Canvas(35, 34)
    cx, cy = 17.5, 17.0
    if backdrop is not None:
        c.paint(round_box(1, 1, 33, 32, 6), backdrop, (0, 0, 35, 34))
    teeth = [rotated_box(cx + 11.0 * math.cos(a), cy + 11.0 * math.sin(a), 3.2, 2.6, a)
             for a in (math.radians(k * 45) for k in range(8))]
    gear = minus(union(circle(cx, cy, 10.0), *teeth), circle(cx, cy, 4.5))
    c.paint(gear, colour, (0, 0, 35, 34))
    return c


def drop_target(main, fill_alpha, bright=None):
    c = Canvas(123, 123)
    box = round_box(4, 4, 115, 115, 14)
    c.paint(box, rgb(main, fill_alpha), (0, 0, 123, 123))
    c.paint(outline(box, 3.0), rgb(main), (0, 0, 123, 123))
    icon = rgb(bright if bright is not None else main)
    cx, cy = 61.5, 50.0
    c.paint(ring(cx, cy, 27.0, 5.0), icon, bounds(cx - 30, cy - 30, cx + 30, cy + 30))
    for deg in (-180, -135, -90, -45, 0):
        a = math.radians(deg)
        px, py = cx + 15.0 * math.cos(a), cy + 15.0 * math.sin(a)
        c.paint(circle(px, py, 3.6), icon, bounds(px - 4, py - 4, px + 4, py + 4))
    c.paint(round_box(cx - 5, cy + 20, 10, 6, 1.5), icon, bounds(cx - 6, cy + 19, cx + 6, cy + 27))
    c.paint(segment(cx, 86, cx, 108, 5.0), icon, bounds(cx - 4, 84, cx + 4, 111))
    c.paint(polyline([(cx - 10, 98), (cx, 108), (cx + 10, 98)], 5.0), icon, bounds(cx - 13, 95, cx + 13, 111))
    return c


LETTERS = {
    "A": [[(8.2, 18.2), (12.5, 6.6), (16.8, 18.2)], [(9.9, 14.0), (15.1, 14.0)]],
    "B": [[(9.2, 6.8), (9.2, 18.2)],
          [(9.2, 6.8), (13.2, 6.8)] + arc_points(13.2, 9.65, 2.85, -90, 90)[1:] + [(9.2, 12.5)],
          [(9.2, 12.5), (13.7, 12.5)] + arc_points(13.7, 15.35, 2.85, -90, 90)[1:] + [(9.2, 18.2)]],
    "C": [arc_points(13.2, 12.5, 5.6, 45, 315, 16)],
}


def save_icon():
    return [[(12.5, 6.2), (12.5, 14.6)], [(9.4, 11.6), (12.5, 14.6), (15.6, 11.6)],
            [(7.2, 14.4), (7.2, 18.4), (17.8, 18.4), (17.8, 14.4)]]


def small_button(strokes, active):
    c = Canvas(25, 25)
    frame = round_box(1.5, 1.5, 22, 22, 4)
    if active:
        c.paint(frame, rgb(ACCENT), (0, 0, 25, 25))
        ink = rgb(WINDOW)
    else:
        c.paint(frame, rgb(ACCENT, 0.10), (0, 0, 25, 25))
        c.paint(outline(frame, 1.5), rgb(ACCENT, 0.6), (0, 0, 25, 25))
        ink = rgb(LIGHT_GREY, 0.9)
    for stroke in strokes:
        c.paint(polyline(stroke, 2.0), ink, (3, 3, 22, 22))
    return c


IMAGES = {
    "background.png": background,
    "logo.png": logo,
    "lamp_amber.png": lambda: lamp(LAMP_AMBER),
    "lamp_red.png": lambda: lamp(LAMP_RED),
    "lamp_dark_red.png": lambda: lamp(LAMP_DARK_RED),
    "knob.png": knob,
    "cog.png": lambda: cog(rgb(ACCENT)),
    "cog_hover.png": lambda: cog(rgb(LIGHT_GREY)),
    "cog_pressed.png": lambda: cog(rgb(ACCENT), rgb(ACCENT, 0.25)),
    "drop_inactive.png": lambda: drop_target(GREY, 0.06),
    "drop_active.png": lambda: drop_target(ACCENT, 0.12),
    "drop_pressed.png": lambda: drop_target(ACCENT, 0.32, 0x96E5FF),
    "preset_a.png": lambda: small_button(LETTERS["A"], False),
    "preset_a_active.png": lambda: small_button(LETTERS["A"], True),
    "preset_b.png": lambda: small_button(LETTERS["B"], False),
    "preset_b_active.png": lambda: small_button(LETTERS["B"], True),
    "preset_c.png": lambda: small_button(LETTERS["C"], False),
    "preset_c_active.png": lambda: small_button(LETTERS["C"], True),
    "save_preset.png": lambda: small_button(save_icon(), False),
    "save_preset_pressed.png": lambda: small_button(save_icon(), True),
}


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(sorted(IMAGES)))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name in sorted(IMAGES):
        data = IMAGES[name]().png()
        path = os.path.join(out, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
