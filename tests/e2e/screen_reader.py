# SPDX-License-Identifier: GPL-3.0-or-later
"""The recorder's window read over a live AT-SPI bus, as a screen reader reads it, while a tone
plays: names, order, the buttons' roles and states and one event per change, the meter's reading
and how often it is announced, actions that open a modal window returning at once, a list entry
chosen through the bus, and a question whose long path reads whole. Run by screen_reader.sh with
Debian's python3 (pyatspi). Prints each fault; exits 1 when there was one."""
import os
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


# Every checked event of Rec, Stop and Pause, counted by name while listening.
checked_events = {}


def count_checked(event):
    if event.source is not None and event.source.name in ("Rec", "Stop", "Pause"):
        checked_events[event.source.name] = checked_events.get(event.source.name, 0) + 1


def listen(seconds):
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()


# Presses a button and counts what readers are told of the three buttons' checks meanwhile: one
# event for each button whose state changed, none for the others.
def press_counting(dlg, name, changes, when):
    before = {b: checked(named(dlg, b)) for b in ("Rec", "Stop", "Pause")}
    checked_events.clear()
    pyatspi.Registry.registerEventListener(count_checked, "object:state-changed:checked")
    press(named(dlg, name), name)
    listen(1.0)
    pyatspi.Registry.deregisterEventListener(count_checked, "object:state-changed:checked")
    after = {b: checked(named(dlg, b)) for b in ("Rec", "Stop", "Pause")}
    expected = {b: 1 for b in ("Rec", "Stop", "Pause") if before[b] != after[b]}
    if set(expected) != set(changes):
        fault(f"{when}: {sorted(changes)} should have changed, {sorted(expected)} did")
    if checked_events != expected:
        fault(f"{when}: checked events {checked_events}, one per change would be {expected}")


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

# Rec and Stop are a radio pair and Pause a toggle, as they behave.
for b, roles in (("Rec", {pyatspi.ROLE_RADIO_BUTTON}), ("Stop", {pyatspi.ROLE_RADIO_BUTTON}),
                 ("Pause", {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON})):
    o = named(dlg, b)
    if o is None or o.getRole() not in roles:
        fault(f"{b} reads as {o.getRoleName() if o else 'nothing'}")
expect_modes(dlg, "Stop", "stopped")

meter = named(dlg, "Level")
if meter is None:
    print("FAULT: no object named Level")
    sys.exit(1)
# The meter only reads: an action it offers would do nothing.
try:
    meter_action = meter.queryAction()
    offered = [meter_action.getName(i) for i in range(meter_action.nActions)]
except NotImplementedError:
    offered = []
if offered:
    fault(f"the meter offers actions {offered}")

press_counting(dlg, "Rec", {"Rec", "Stop"}, "Rec")
expect_modes(dlg, "Rec", "after Rec")


def lit():
    return re.search(r"\d", meter.description) and "\u221250 dB" not in meter.description


if wait_for(lit, 5) is None:
    fault(f"the meter read {meter.description!r} while the tone played")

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


kinds = ["object:property-change:accessible-description"]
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
else:
    louder = max(int(x.replace("\u2212", "-")) for x in m.groups())
    if not -9 <= louder <= -3:
        fault(f"the meter reads {description!r} for a tone at -6 dB")

press_counting(dlg, "Pause", {"Pause"}, "Pause")
expect_modes(dlg, "Pause", "after Pause")
press_counting(dlg, "Pause", {"Pause"}, "Pause again")
expect_modes(dlg, "Rec", "after the resume")
press_counting(dlg, "Stop", {"Rec", "Stop"}, "Stop")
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
    # A reader chooses an entry through the list's own item, as Orca's list navigation does.
    bitrate = [o for o in descendants(options) if o.getRole() == pyatspi.ROLE_COMBO_BOX and
               "Bitrate" in labels(o)]
    entry = named(bitrate[0], "192 kbps") if bitrate else None
    if entry is None:
        fault("the Bitrate list has no entry 192 kbps on the bus")
    else:
        chooser = entry.queryAction()
        names = [chooser.getName(i) for i in range(chooser.nActions)]
        if not names:
            fault("the entry 192 kbps offers no action")
        else:
            chooser.doAction(0)
            if not wait_for(lambda: "selected" in states(named(bitrate[0], "192 kbps")) and
                            named(bitrate[0], "128 kbps") is not None and
                            "selected" not in states(named(bitrate[0], "128 kbps")), 3):
                fault(f"the entry's action {names[0]!r} did not choose 192 kbps")
    press(named(options, "OK"), "OK")
    if not wait_for(lambda: window("Options") is None, 5):
        fault("OK left the options dialog open")

# The bitrate chosen over the bus is the one the next take records at.
name_box = [o for o in dlg if o.getRole() == pyatspi.ROLE_TEXT]
if not name_box:
    print("FAULT: no file name box on the bus")
    sys.exit(1)
name_box[0].queryEditableText().setTextContents("second.mp3")
press_counting(dlg, "Rec", {"Rec", "Stop"}, "Rec at 192 kbps")
if not wait_for(lambda: [c.name for c in dlg].count("192 kbps") == 2, 5):
    fault(f"the take at the bitrate chosen over the bus reads {[c.name for c in dlg]}")
press_counting(dlg, "Stop", {"Rec", "Stop"}, "Stop at 192 kbps")

# Rec onto an existing take asks first, naming it by a long path; while asked the window reads
# stopped (Rec is not down), no check is told, and No leaves it stopped.
folder = os.path.join(os.getcwd(), "recordings-of-the-weekly-lecture-series", "autumn-term")
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "lecture-recording-of-the-first-week.mp3")
with open(path, "wb") as f:
    f.write(b"take one")
name_box[0].queryEditableText().setTextContents(path)
checked_events.clear()
pyatspi.Registry.registerEventListener(count_checked, "object:state-changed:checked")
press(named(dlg, "Rec"), "Rec onto an existing file")
question = wait_for(lambda: named(app(), "No", pyatspi.ROLE_PUSH_BUTTON), 5)
if question is None:
    fault("Rec onto an existing file asked nothing")
else:
    box = question
    while box.parent is not None and box.parent.getRole() != pyatspi.ROLE_APPLICATION:
        box = box.parent
    expect_nameless_free(box, "the question")
    if checked(named(dlg, "Rec")) or not checked(named(dlg, "Stop")):
        fault("while the question is open Rec reads down")
    texts = [o.name for o in descendants(box) if o.getRole() == pyatspi.ROLE_LABEL and o.name]
    if not any(path in t for t in texts):
        fault(f"the question does not read the path whole: {texts}")
    press(question, "No")
expect_modes(dlg, "Stop", "after No")
listen(1.0)
pyatspi.Registry.deregisterEventListener(count_checked, "object:state-changed:checked")
if checked_events:
    fault(f"Rec answered No told readers of checks: {checked_events}")

sys.exit(1 if faults else 0)
