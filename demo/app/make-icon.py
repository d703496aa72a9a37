#!/usr/bin/env python3
"""Draws TolvexDemo.ico: a blue card with a magnetic stripe, 32 x 32 and 16 x 16, 16 colours each.

Run it from anywhere; it rewrites TolvexDemo.ico beside itself. The output is the same on every run.
"""
import os
import struct

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, YELLOW, BLUE, WHITE = 0, 4, 8, 11, 12, 15
TRANSPARENT = None


def draw_card(size):
    """Rows of palette indices, top row first; TRANSPARENT outside the card."""
    scale = size // 16
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    top, bottom = 3 * scale, 13 * scale - 1
    left, right = 0, size - 1
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            corner = (x in (left, right)) and (y in (top, bottom))
            if corner:
                continue
            edge = x in (left, right) or y in (top, bottom)
            pixels[y][x] = NAVY if edge else BLUE
    # The magnetic stripe runs across the whole card, near its top edge.
    for y in range(top + scale, top + 3 * scale):
        for x in range(left + 1, right):
            pixels[y][x] = BLACK
    # A signature panel and a row of embossed digits.
    for y in range(top + 4 * scale, top + 6 * scale):
        for x in range(left + 2 * scale, left + 11 * scale):
            pixels[y][x] = WHITE
    for x in range(left + 2 * scale, right - 2 * scale):
        if (x // scale) % 4 != 3:
            pixels[top + 8 * scale][x] = YELLOW
    # A thin shadow under the card, so it reads on light and dark backgrounds alike.
    for x in range(left + 1, right + 1):
        if bottom + 1 < size:
            pixels[bottom + 1][x] = GREY
    return pixels


def bitmap(size):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows, bottom up."""
    pixels = draw_card(size)
    colour_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        packed = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, index in enumerate(row):
            value = 0 if index is TRANSPARENT else index
            packed[x // 2] |= value << (4 if x % 2 == 0 else 0)
            if index is TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += packed
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon(sizes):
    images = [bitmap(size) for size in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, image in zip(sizes, images):
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return directory + entries + b''.join(images)


if __name__ == '__main__':
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'TolvexDemo.ico')
    with open(target, 'wb') as out:
        out.write(icon([32, 16]))
