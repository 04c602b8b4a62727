# SPDX-License-Identifier: GPL-3.0-or-later
"""The recorder's window read over a live AT-SPI bus, as a screen reader reads it, while a tone
plays: names, order, the buttons' states, the meter's value and how often it is announced, and
actions that open a modal window returning at once. Run by screen_reader.sh with Debian's
python3 (pyatspi). Prints each fault; exits 1 when there was one."""
import re
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib

faults = []


def fault(text):
    print("FAULT: " + text)
    faults.append(text)


def wait_for(what, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            found = what()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        time.sleep(0.05)
    return None


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "tapvox":
            return a
    return None


def window(name):
    a = app()
    if a is None:
        return None
    for w in a:
        if w is not None and w.name == name and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def descendants(root):
    for child in root:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def named(root, name, role=None):
    for o in descendants(root):
        if o.name == name and (role is None or o.getRole() == role):
            return o
    return None


def states(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


def expect_nameless_free(root, what):
    for o in descendants(root):
        if not o.name:
            fault(f"{what}: a nameless {o.getRoleName()} under {o.parent.name!r}")


# A reader's action: the call must come back at once. Should it not, Esc closes what it opened
# after 4 s, so that the call ends and the time shows.
def press(o, what):
    action = o.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        fault(f"{what}: no press action ({names})")
        return
    guard = threading.Timer(4.0, lambda: subprocess.run(["xdotool", "key", "Escape"]))
    guard.start()
    began = time.monotonic()
    try:
        action.doAction(names.index("press"))
    except Exception as e:
        fault(f"{what}: the press action failed: {e}")
    took = time.monotonic() - began
    guard.cancel()
    if took > 1.0:
        fault(f"{what}: the press action returned after {took:.1f} s")


def labels(o):
    return [r.getTarget(i).name for r in o.getRelationSet()
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]


def checked(o):
    return "checked" in states(o)


def expect_modes(dlg, on, when):
    def right():
        return all(checked(named(dlg, b)) == (b == on or (on == "Pause" and b == "Rec"))
                   for b in ("Rec", "Stop", "Pause"))
    if not wait_for(right, 5):
        seen = {b: sorted(states(named(dlg, b)) & {"checked", "pressed"}) for b in ("Rec", "Stop", "Pause")}
        fault(f"{when}: the buttons read {seen}")


dlg = wait_for(lambda: window("Tapvox"), 20)
if dlg is None:
    print("FAULT: no window named Tapvox on the bus")
    sys.exit(1)

expect_nameless_free(dlg, "the main window")

# The panel in the order it is on the screen, each caption followed by its value.
children = [c.name for c in dlg]
captions = ["Time", "File size", "Current bitrate", "Average bitrate", "Time left on drive"]
at = [children.index(c) if c in children else -1 for c in captions]
if -1 in at or at != sorted(at) or any(children[i + 1] in captions for i in at):
    fault(f"the panel reads {children}")

for b in ("Rec", "Stop", "Pause"):
    o = named(dlg, b)
    if o is None or o.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        fault(f"{b} is no push button")
expect_modes(dlg, "Stop", "stopped")

meter = named(dlg, "Level")
if meter is None:
    print("FAULT: no object named Level")
    sys.exit(1)
try:
    meter.queryValue()
    has_value = True
except NotImplementedError:
    fault("the meter has no Value interface")
    has_value = False

press(named(dlg, "Rec"), "Rec")
expect_modes(dlg, "Rec", "after Rec")


def level():
    v = meter.queryValue()
    return v.currentValue if v.currentValue > v.minimumValue else None


if has_value and wait_for(level, 5) is None:
    fault("the meter's value stayed at the bottom while the tone played")

# How often a reader hears the level: the events of 3 s while the source's volume swings between
# full and a quarter ten times a second, so that the level changes with nearly every block.
def set_volume(percent):
    subprocess.run(["pactl", "set-source-volume", "@DEFAULT_SOURCE@", f"{percent}%"], check=False)


swinging = threading.Event()


def swing():
    loud = False
    while not swinging.is_set():
        loud = not loud
        set_volume(100 if loud else 25)
        time.sleep(0.1)
    set_volume(100)


events = {}


def heard(event):
    if event.source is not None and event.source.name == "Level":
        events[event.type] = events.get(event.type, 0) + 1


kinds = ["object:property-change:accessible-value", "object:property-change:accessible-description"]
pyatspi.Registry.registerEventListener(heard, *kinds)
swinger = threading.Thread(target=swing)
swinger.start()
began = time.monotonic()
GLib.timeout_add(3000, lambda: pyatspi.Registry.stop())
pyatspi.Registry.start()
listened = time.monotonic() - began
swinging.set()
swinger.join()
pyatspi.Registry.deregisterEventListener(heard, *kinds)
time.sleep(1.0)   # the level back at the tone's
print(f"in {listened:.1f} s the meter announced {events}")
for kind in kinds:
    n = events.get(kind, 0)
    if n == 0 or n > 4 * listened + 1:
        fault(f"{n} {kind} events in {listened:.1f} s: a reader hears the level 1 to 4 times a second")

description = meter.description
m = re.fullmatch(r"left (\u2212?\d+) dB, right (\u2212?\d+) dB", description)
if m is None:
    fault(f"the meter's description {description!r} does not give both channels")
if has_value:
    value = meter.queryValue()
    if m is not None:
        left, right = (int(x.replace("\u2212", "-")) for x in m.groups())
        if abs(value.currentValue - max(left, right)) > 1:
            fault(f"the meter's value {value.currentValue} is not the louder of {description!r}")
    if not -9 <= value.currentValue <= -3:
        fault(f"the meter reads {value.currentValue} dB for a tone at -6 dB")
    if value.minimumValue >= value.maximumValue:
        fault(f"the meter's range is {value.minimumValue} to {value.maximumValue}")

press(named(dlg, "Pause"), "Pause")
expect_modes(dlg, "Pause", "after Pause")
press(named(dlg, "Pause"), "Pause again")
expect_modes(dlg, "Rec", "after the resume")
press(named(dlg, "Stop"), "Stop")
expect_modes(dlg, "Stop", "after Stop")

# Options... opens a modal dialog; its Cancel closes it.
press(named(dlg, "Options..."), "Options...")
options = wait_for(lambda: window("Options"), 5)
if options is None:
    fault("Options... opened no window named Options")
else:
    expect_nameless_free(options, "the options dialog")
    preset = [o for o in descendants(options) if o.getRole() == pyatspi.ROLE_COMBO_BOX and
              "Quality preset" in labels(o)]
    if len(preset) != 1:
        fault("no list in the options dialog is labelled Quality preset")
    press(named(options, "Cancel"), "Cancel")
    if not wait_for(lambda: window("Options") is None, 5):
        fault("Cancel left the options dialog open")

# Rec onto the take just made asks first; No leaves it stopped.
press(named(dlg, "Rec"), "Rec onto an existing file")
question = wait_for(lambda: named(app(), "No", pyatspi.ROLE_PUSH_BUTTON), 5)
if question is None:
    fault("Rec onto an existing file asked nothing")
else:
    box = question
    while box.parent is not None and box.parent.getRole() != pyatspi.ROLE_APPLICATION:
        box = box.parent
    expect_nameless_free(box, "the question")
    press(question, "No")
expect_modes(dlg, "Stop", "after No")

sys.exit(1 if faults else 0)
