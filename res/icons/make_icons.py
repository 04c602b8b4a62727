#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the application icon (resource 128) as SVG and as PNGs for the hicolor theme, and the
sizes the window carries as 32-bit BMPs with alpha (window-SIZE.bmp), which Qt reads without
libpng.

The drawing is a list of shapes on a 256 x 256 canvas: a dark rounded tile, a red record dot and a
two-bar level meter. The same list becomes the SVG and an ImageMagick -draw script; PNGs are drawn
at 4x and scaled down. Run from anywhere; it writes next to itself. Needs ImageMagick's convert.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "org.tapvox.Tapvox"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
WINDOW_SIZES = (16, 22, 24, 32, 48, 64)
SUPERSAMPLE = 4

TILE = "#262b36"
TILE_EDGE = "#3a4150"
DOT = "#e53935"
DOT_RING = "#ff8a80"
UNLIT = "#3d4454"
GREEN, YELLOW, RED = "#43a047", "#fdd835", "#e53935"


def shapes():
    # (kind, geometry..., fill)
    out = [
        ("roundrect", 12, 12, 244, 244, 44, TILE_EDGE),
        ("roundrect", 18, 18, 238, 238, 38, TILE),
        ("circle", 86, 128, 50, DOT_RING),
        ("circle", 86, 128, 42, DOT),
    ]
    cells = 8
    cell_h, gap = 16, 6
    bottom = 206
    for x0, lit in ((150, 7), (190, 5)):
        for i in range(cells):
            y1 = bottom - i * (cell_h + gap)
            y0 = y1 - cell_h
            colour = GREEN if i < 4 else YELLOW if i < 6 else RED
            out.append(("rect", x0, y0, x0 + 28, y1, colour if i < lit else UNLIT))
    return out


def svg():
    body = []
    for s in shapes():
        if s[0] == "roundrect":
            _, x0, y0, x1, y1, r, fill = s
            body.append(f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" '
                        f'rx="{r}" ry="{r}" fill="{fill}"/>')
        elif s[0] == "circle":
            _, cx, cy, r, fill = s
            body.append(f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"/>')
        else:
            _, x0, y0, x1, y1, fill = s
            body.append(f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" '
                        f'rx="3" ry="3" fill="{fill}"/>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="0 0 256 256">\n' + "\n".join(body) + "\n</svg>\n")


def draw_commands():
    k = SUPERSAMPLE
    cmds = []
    for s in shapes():
        if s[0] == "roundrect":
            _, x0, y0, x1, y1, r, fill = s
            cmds += ["-fill", fill, "-draw",
                     f"roundrectangle {x0 * k},{y0 * k} {x1 * k - 1},{y1 * k - 1} {r * k},{r * k}"]
        elif s[0] == "circle":
            _, cx, cy, r, fill = s
            cmds += ["-fill", fill, "-draw", f"circle {cx * k},{cy * k} {(cx + r) * k},{cy * k}"]
        else:
            _, x0, y0, x1, y1, fill = s
            cmds += ["-fill", fill, "-draw",
                     f"roundrectangle {x0 * k},{y0 * k} {x1 * k - 1},{y1 * k - 1} {3 * k},{3 * k}"]
    return cmds


def main():
    with open(os.path.join(HERE, NAME + ".svg"), "w") as f:
        f.write(svg())
    big = os.path.join(HERE, ".big.png")
    side = 256 * SUPERSAMPLE
    subprocess.run(["/usr/bin/convert", "-size", f"{side}x{side}", "xc:none", "-stroke", "none",
                    *draw_commands(), big], check=True)
    for size in SIZES:
        subprocess.run(["/usr/bin/convert", big, "-filter", "Box", "-resize", f"{size}x{size}",
                        "-strip", "-depth", "8", "-define", "png:color-type=6",
                        os.path.join(HERE, f"{NAME}-{size}.png")], check=True)
    os.remove(big)
    for size in WINDOW_SIZES:
        subprocess.run(["/usr/bin/convert", os.path.join(HERE, f"{NAME}-{size}.png"), "-define",
                        "bmp:format=bmp4", os.path.join(HERE, f"window-{size}.bmp")], check=True)


if __name__ == "__main__":
    main()
