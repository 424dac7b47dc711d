#!/usr/bin/env python3
"""Crops a rectangle out of an X window dump (xwd of a 24-bit display) and writes it as PNG.
Usage: xwd_crop_png.py dump.xwd out.png x y width height"""
import struct
import sys
import zlib


def bytes_per_pixel(pixels, bytes_per_line, width, height):
    """Xvfb's dumps name 32 bits a pixel but may hold the pixels packed in three bytes each (the line length
    stays that of four): with four bytes, every fourth byte is padding and stays zero."""
    padding = used = 0
    for row in range(0, height, max(1, height // 64)):
        line = pixels[row * bytes_per_line:row * bytes_per_line + width * 4]
        padding += sum(1 for b in line[3::4] if b)
        used += sum(1 for b in line if b)
    return 3 if used and padding * 20 > used else 4


def main():
    source, target = sys.argv[1], sys.argv[2]
    x, y, width, height = (int(v) for v in sys.argv[3:7])
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, _depth, screen_w, screen_h = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    colours = fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit("only 24-bit displays")
    pixels = data[header_size + colours * 12:]
    size = bytes_per_pixel(pixels, bytes_per_line, screen_w, screen_h) if bits_per_pixel == 32 else 3
    x, y = max(0, x), max(0, y)
    width, height = min(width, screen_w - x), min(height, screen_h - y)
    rows = bytearray()
    for row in range(y, y + height):
        rows.append(0)
        start = row * bytes_per_line + x * size
        line = pixels[start:start + width * size]
        for i in range(0, len(line) - size + 1, size):
            if byte_order == 0:  # least significant byte first: B G R (X)
                b, g, r = line[i], line[i + 1], line[i + 2]
            else:
                r, g, b = line[i + size - 3], line[i + size - 2], line[i + size - 1]
            rows.extend((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    open(target, "wb").write(png)


main()
