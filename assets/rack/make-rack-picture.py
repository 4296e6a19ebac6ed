#!/usr/bin/env python3
"""Draws the native editor's background picture: the front of an empty wooden studio rack cabinet
(warm wood grain, a thick top board and base, black perforated rails inside both side walls, a dark
wooden back panel) on the editor's blue-black background.

Only the standard library draws; ImageMagick's convert writes the baseline JPEG:

    python3 assets/rack/make-rack-picture.py assets/rack/rack.jpg

The picture is the same on every run (the grain comes from a fixed seed).
"""

import math
import random
import subprocess
import sys

WIDTH, HEIGHT = 1536, 1024
BACKGROUND = (9, 20, 24)  # the editor's background colour, 0xff091418

# The cabinet fills about four fifths of the width and two thirds of the height, centred a little low
# so that its top board lies under the texts of the editor's result row.
LEFT, RIGHT = 154, 1382
TOP, BOTTOM = 216, 888
TOP_BOARD = 78  # height of the top board
BASE = 74  # height of the base
WALL = 86  # width of each side wall
RAIL = 36  # width of each rail inside a wall
OVERHANG = 12  # the top board and base stand out past the walls

rng = random.Random(20240611)
LATTICE = 256
values = [rng.random() for _ in range(LATTICE * LATTICE)]


def noise(x, y):
    """Smooth value noise in 0..1 on a wrapping lattice."""
    xi, yi = math.floor(x), math.floor(y)
    fx, fy = x - xi, y - yi
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    x0, y0 = xi % LATTICE, yi % LATTICE
    x1, y1 = (x0 + 1) % LATTICE, (y0 + 1) % LATTICE
    a = values[y0 * LATTICE + x0]
    b = values[y0 * LATTICE + x1]
    c = values[y1 * LATTICE + x0]
    d = values[y1 * LATTICE + x1]
    top = a + (b - a) * fx
    return top + (c + (d - c) * fx - top) * fy


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def wood(along, across, light, dark, seed):
    """Wood grain whose fibres run in the `along` direction."""
    warp = 9.0 * noise(along * 0.004 + seed, across * 0.01)
    rings = math.sin((across + warp * 6.0) * 0.21 + 3.0 * noise(along * 0.002, across * 0.03 + seed))
    fibre = noise(along * 0.02 + seed * 3, across * 0.9)
    t = 0.5 + 0.28 * rings + 0.22 * (fibre - 0.5)
    return mix(dark, light, max(0.0, min(1.0, t)))


CASE_LIGHT, CASE_DARK = (176, 112, 60), (96, 56, 28)
BACK_LIGHT, BACK_DARK = (66, 40, 24), (30, 18, 11)


def shade(colour, factor):
    return tuple(c * factor for c in colour)


def rail_pixel(x, y, left_edge):
    """A black rack rail with pairs of square holes, three to a rack unit."""
    local = x - left_edge
    colour = (20, 20, 22)
    if local < 2 or local > RAIL - 3:
        colour = (44, 44, 46)  # folded edges catch the light
    unit = (y - (TOP + TOP_BOARD)) % 60
    hole_x = RAIL // 2 - 5 <= local < RAIL // 2 + 5
    if hole_x and any(start <= unit < start + 10 for start in (6, 26, 46)):
        colour = (5, 5, 6)
    return colour


def pixel(x, y):
    inner_left, inner_right = LEFT + WALL, RIGHT - WALL
    inner_top, inner_bottom = TOP + TOP_BOARD, BOTTOM - BASE

    # Top board and base, grain running across.
    if (TOP <= y < inner_top or inner_bottom <= y < BOTTOM) and LEFT - OVERHANG <= x < RIGHT + OVERHANG:
        is_top = y < inner_top
        colour = wood(x, y, CASE_LIGHT, CASE_DARK, 11.0 if is_top else 23.0)
        edge_top = TOP if is_top else inner_bottom
        edge_bottom = inner_top if is_top else BOTTOM
        if y - edge_top < 4:
            colour = mix(colour, (236, 184, 128), 0.45)  # rounded front edge in the light
        if edge_bottom - y < 6:
            colour = shade(colour, 0.62)
        if x - (LEFT - OVERHANG) < 4 or (RIGHT + OVERHANG) - x <= 4:
            colour = shade(colour, 0.75)
        if not is_top and y > BOTTOM - 18:
            colour = shade(colour, 0.7)  # the plinth
        return colour

    if inner_top <= y < inner_bottom:
        # Side walls, grain running down.
        if LEFT <= x < inner_left or inner_right <= x < RIGHT:
            colour = wood(y, x, CASE_LIGHT, CASE_DARK, 37.0 if x < inner_left else 41.0)
            if y - inner_top < 14:
                colour = shade(colour, 0.55 + 0.45 * (y - inner_top) / 14)  # under the top board
            if x - LEFT < 3 or RIGHT - x <= 3:
                colour = mix(colour, (228, 170, 112), 0.35)
            return colour

        if inner_left <= x < inner_left + RAIL:
            return rail_pixel(x, y, inner_left)
        if inner_right - RAIL <= x < inner_right:
            return rail_pixel(x, y, inner_right - RAIL)

        # The back panel, in shadow near the walls and the top board.
        if inner_left + RAIL <= x < inner_right - RAIL:
            colour = wood(y, x * 0.7, BACK_LIGHT, BACK_DARK, 53.0)
            distance = min(x - (inner_left + RAIL), (inner_right - RAIL) - x, (y - inner_top) * 1.4, 120)
            colour = shade(colour, 0.45 + 0.55 * distance / 120)
            return colour

    # The background: a little lighter round the cabinet, with its shadow on the floor.
    dx, dy = (x - WIDTH / 2) / (WIDTH * 0.55), (y - HEIGHT / 2) / (HEIGHT * 0.55)
    glow = max(0.0, 1.0 - math.sqrt(dx * dx + dy * dy))
    colour = mix(BACKGROUND, (22, 38, 44), glow * 0.6)
    fx, fy = (x - WIDTH / 2) / (WIDTH * 0.46), (y - (BOTTOM + 8)) / 26.0
    floor = fx * fx + fy * fy
    if floor < 1.0:
        colour = shade(colour, 0.35 + 0.65 * floor)
    return colour


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-rack-picture.py OUTPUT.jpg")

    data = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            data += bytes((max(0, min(255, int(r + 0.5))), max(0, min(255, int(g + 0.5))), max(0, min(255, int(b + 0.5)))))

    ppm = b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + bytes(data)
    subprocess.run(["convert", "ppm:-", "-interlace", "none", "-sampling-factor", "4:2:0", "-quality", "86",
                    "-strip", sys.argv[1]], input=ppm, check=True)


if __name__ == "__main__":
    main()
