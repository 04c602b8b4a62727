# SPDX-License-Identifier: GPL-3.0-or-later
"""Presses the button NAME of the recorder's window (or of the window whose name begins with
WINDOW) over the AT-SPI bus, as a screen reader does, and waits until it reads checked (not with
--no-check); for windows no X tool can reach (native Wayland).

Usage: atspi_press.py NAME [--no-check] [--in WINDOW]   (Debian's python3, for pyatspi); exit
code 1 when it cannot."""
import sys
import time

import pyatspi

BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX,
           pyatspi.ROLE_TOGGLE_BUTTON)


def find(name, where, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "tapvox":
                continue
            for window in app:
                # "Tapvox", or "Tapvox — recording" and so on while a take runs.
                if window is None or not window.name.startswith(where):
                    continue
                found = pyatspi.findDescendant(
                    window, lambda o: o.name == name and o.getRole() in BUTTONS)
                if found is not None:
                    return found
        time.sleep(0.05)
    return None


def main():
    name = sys.argv[1]
    options = sys.argv[2:]
    where = options[options.index("--in") + 1] if "--in" in options else "Tapvox"
    button = find(name, where, 20)
    if button is None:
        print(f"no button {name} in a window {where} on the bus")
        return 1
    action = button.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    action.doAction(names.index("press"))
    if "--no-check" in sys.argv[2:]:
        return 0
    end = time.monotonic() + 5
    while time.monotonic() < end:
        if button.getState().contains(pyatspi.STATE_CHECKED):
            return 0
        time.sleep(0.02)
    print(f"{name} did not go down")
    return 1


sys.exit(main())
