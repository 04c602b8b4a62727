# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints, as JSON, the screen rectangles of the window of tapvox whose name begins with NAME
and of its controls, as read over the AT-SPI bus, the controls in reading order:
{"window": [x, y, w, h], "controls": [[name, [x, y, w, h]], ...]}.

Usage: atspi_geometry.py NAME   (Debian's python3, for pyatspi); exit code 1 when it cannot."""
import json
import sys
import time

import pyatspi


def box(o):
    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return [e.x, e.y, e.width, e.height]


def main():
    name = sys.argv[1]
    end = time.monotonic() + 20
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "tapvox":
                continue
            for window in app:
                if window is None or not window.name.startswith(name):
                    continue
                controls = [[c.name, box(c)] for c in window if c is not None]
                print(json.dumps({"window": box(window), "controls": controls}))
                return 0
        time.sleep(0.05)
    print(f"no window {name} of tapvox on the bus", file=sys.stderr)
    return 1


sys.exit(main())
