#!/usr/bin/env python3
"""Crops a rectangle out of an X window dump (xwd, 24/32 bits a pixel) and writes it as PNG.
Usage: xwd_crop_png.py dump.xwd out.png x y width height"""
import struct
import sys
import zlib


def main():
    source, target = sys.argv[1], sys.argv[2]
    x, y, width, height = (int(v) for v in sys.argv[3:7])
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, depth, screen_w, screen_h = fields[:6]
    byte_order, bytes_per_line = fields[7], fields[12]
    colormap_entries = fields[19]
    # The dump may name 24 bits a pixel while it stores four bytes each: the line length tells.
    if bytes_per_line < screen_w * 4:
        sys.exit("only four bytes a pixel")
    pixels = data[header_size + colormap_entries * 12:]
    x, y = max(0, x), max(0, y)
    width, height = min(width, screen_w - x), min(height, screen_h - y)
    rows = bytearray()
    for row in range(y, y + height):
        rows.append(0)
        start = row * bytes_per_line + x * 4
        line = pixels[start:start + width * 4]
        for i in range(0, len(line), 4):
            if byte_order == 0:  # least significant byte first: B G R X
                b, g, r = line[i], line[i + 1], line[i + 2]
            else:
                r, g, b = line[i + 1], line[i + 2], line[i + 3]
            rows.extend((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    open(target, "wb").write(png)


main()
