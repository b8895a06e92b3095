#!/usr/bin/env python3
"""Draws the tray icon: a clock (a ring with two hands) in black, carried by the alpha channel.

Writes tray_icon.png (64 x 64, 8-bit RGBA, every pixel black) and tray_icon-symbolic.svg (the same
shapes as filled paths, so that panels which recolour symbolic icons can paint it in their own text
colour). Both files are committed; run this script again only when the drawing changes:

    python3 kq-platform/assets/make_tray_icon.py
"""

import math
import os
import struct
import zlib

SIZE = 64
CENTER = 32.0
RING_OUTER = 29.0
RING_INNER = 24.0
HAND_WIDTH = 5.0
# (angle in degrees clockwise from twelve o'clock, length from the centre)
HANDS = [(0.0, 17.0), (120.0, 12.0)]
SUBSAMPLES = 8  # per axis, for the anti-aliased edge


def hand_end(angle, length):
    rad = math.radians(angle)
    return CENTER + length * math.sin(rad), CENTER - length * math.cos(rad)


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def covered(x, y):
    r = math.hypot(x - CENTER, y - CENTER)
    if RING_INNER <= r <= RING_OUTER:
        return True
    for angle, length in HANDS:
        ex, ey = hand_end(angle, length)
        if distance_to_segment(x, y, CENTER, CENTER, ex, ey) <= HAND_WIDTH / 2:
            return True
    return False


def alpha_at(px, py):
    hits = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            if covered(px + (sx + 0.5) / SUBSAMPLES, py + (sy + 0.5) / SUBSAMPLES):
                hits += 1
    return round(255 * hits / (SUBSAMPLES * SUBSAMPLES))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows += bytes((0, 0, 0, alpha_at(x, y)))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(png_chunk(b"IEND", b""))


def fmt(v):
    return f"{v:.3f}".rstrip("0").rstrip(".")


def circle_path(r):
    # Two arcs make a closed circle; with fill-rule evenodd the inner one cuts the ring's hole.
    top, bottom = CENTER - r, CENTER + r
    return (f"M{fmt(CENTER)} {fmt(top)}A{fmt(r)} {fmt(r)} 0 1 1 {fmt(CENTER)} {fmt(bottom)}"
            f"A{fmt(r)} {fmt(r)} 0 1 1 {fmt(CENTER)} {fmt(top)}Z")


def write_svg(path):
    half = HAND_WIDTH / 2
    hands = []
    for angle, length in HANDS:
        # A rounded bar from the centre upwards, turned to the hand's angle.
        hands.append(
            f'  <rect class="ColorScheme-Text" style="fill:currentColor" x="{fmt(CENTER - half)}" '
            f'y="{fmt(CENTER - length - half)}" width="{fmt(HAND_WIDTH)}" '
            f'height="{fmt(length + HAND_WIDTH)}" rx="{fmt(half)}" '
            f'transform="rotate({fmt(angle)} {fmt(CENTER)} {fmt(CENTER)})"/>')
    svg = "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">',
        '  <style id="current-color-scheme">.ColorScheme-Text { color: #000000; }</style>',
        f'  <path class="ColorScheme-Text" style="fill:currentColor" fill-rule="evenodd" '
        f'd="{circle_path(RING_OUTER)}{circle_path(RING_INNER)}"/>',
        *hands,
        "</svg>",
        "",
    ])
    with open(path, "w", encoding="ascii") as out:
        out.write(svg)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "tray_icon.png"))
    write_svg(os.path.join(here, "tray_icon-symbolic.svg"))
