#!/usr/bin/env python3
"""Draws the engine's built-in pictures: the wizard's left panel and corner pictures and the message box's
status pictures (48 x 48 PNG with alpha). Run it after changing a picture; the results are committed beside it."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


def write_bmp(name, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row.extend((b, g, r))
        row.extend(b"\0" * (stride - len(row)))
        body.extend(row)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(header + info + body)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def panel(top, bottom, ring):
    """A vertical gradient with soft rings, the wizard's left panel (160 x 313 pixels at 96 DPI)."""
    def pixel(x, y):
        base = mix(top, bottom, y / 312)
        glow = 0.0
        for cx, cy, radius in ((40, 250, 90), (130, 90, 60), (20, 40, 30)):
            d = math.hypot(x - cx, y - cy)
            glow += max(0.0, 1 - abs(d - radius) / 10) * 0.35
        return mix(base, ring, min(glow, 1.0))
    return pixel


def corner(colour, accent):
    """The corner picture: a tile with a box and an arrow into it (55 x 55 pixels)."""
    def pixel(x, y):
        inside = 8 <= x <= 46 and 20 <= y <= 46
        edge = inside and (x in (8, 46) or y in (20, 46))
        arrow = (24 <= x <= 30 and 4 <= y <= 30) or (abs(x - 27) <= (36 - y) and 26 <= y <= 36)
        if arrow:
            return accent
        if edge:
            return mix(colour, (0, 0, 0), 0.4)
        if inside:
            return colour
        return (255, 255, 255)
    return pixel


def status(colour, glyph):
    """A round status picture with its glyph, anti-aliased, transparent outside the circle."""
    def coverage(x, y, inside):
        hits = 0
        for sx in range(4):
            for sy in range(4):
                if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                    hits += 1
        return hits / 16
    def circle(px, py):
        return math.hypot(px - 24, py - 24) <= 22
    def pixel(x, y):
        c = coverage(x, y, circle)
        if c == 0:
            return (0, 0, 0, 0)
        g = coverage(x, y, glyph)
        shade = mix(colour, mix(colour, (255, 255, 255), 0.35), max(0.0, (24 - y) / 24))
        r, gg, b = mix(shade, (255, 255, 255), g)
        return (r, gg, b, int(255 * c))
    return pixel


def info_glyph(px, py):
    dot = math.hypot(px - 24, py - 13) <= 3.5
    bar = 20.5 <= px <= 27.5 and 19 <= py <= 37
    return dot or bar


def question_glyph(px, py):
    d = math.hypot(px - 24, py - 17)
    arc = 5 <= d <= 10.5 and (py <= 17 or px >= 24)
    stem = 21 <= px <= 27 and 24 <= py <= 30 and not (py < 26 and px < 22)
    dot = math.hypot(px - 24, py - 36) <= 3.5
    return arc or stem or dot


write_bmp("modern05.bmp", 160, 313, panel((24, 64, 140), (120, 170, 230), (255, 255, 255)))
write_png("wizard2image.png", 160, 313, lambda x, y: panel((20, 110, 100), (170, 220, 200), (255, 255, 230))(x, y) + (255,))
write_bmp("modernsmall25.bmp", 55, 55, corner((120, 170, 230), (24, 64, 140)))
write_bmp("modernsmall16.bmp", 55, 55, corner((170, 220, 200), (20, 110, 100)))
write_png("win7info.png", 48, 48, status((30, 100, 210), info_glyph))
write_png("win7question.png", 48, 48, status((30, 100, 210), question_glyph))
write_png("xpinfo.png", 48, 48, status((40, 80, 200), info_glyph))
write_png("xpquestion.png", 48, 48, status((40, 80, 200), question_glyph))
