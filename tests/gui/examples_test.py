#!/usr/bin/env python3
"""The example programs on a virtual X server, run as a user runs them.

For each example the same steps are taken twice: once headless, by a probe
script that loads the example, drives it with the engine's test words and
saves the window's canvas; once on Xvfb, where the example runs as
`zorva-view examples/NAME.zr` and xdotool clicks, types and drags at the
places the probe printed. The screenshot of the real window must then equal
the probe's canvas pixel for pixel: both paint the same faces in the same
state (caret, selection, pop-up list, drawn strokes). The probe also prints
what the steps did (the converted value, the to-do items, the strokes),
which is checked as text. Closing the window must end the program.
Last, req-file and req-dir answer with the name typed into the chooser.

Usage: examples_test.py zorva-executable [case ...], the cases being the
examples' names and requesters; ZORVA_KEEP_SHOTS=folder keeps the
screenshots and canvases. The X server, the skip (exit 77) when Xvfb,
xdotool or ImageMagick is missing, and every time-out come from
xvfb_session.
"""
import os
import re
import shutil
import sys
import ctypes
import ctypes.util
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import (Failure, answer_chooser, main, require, run, settled_difference, start,  # noqa: E402
                          starting_window, use_fltk_chooser)

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# Each example: the probe's steps (test words on window w) and what it
# prints, and the same steps as xdotool actions on the window. Positions are
# the probe's "at NAME x y" lines: a face's offset plus a point inside it.
CASES = {
    "converter": {
        "probe": '''
            at "field" f/offset + 5x5
            at "button" w/pane/3/offset + 5x5
            inject-mouse w 'click f/offset + 5x5
            inject-key w 'end loop 3 [inject-key w #"^H"]
            inject-text w "10"
            inject-mouse w 'click w/pane/3/offset + 5x5
            print ["result" t/text]''',
        "steps": [("click", "field"), ("key", "End"), ("key", "BackSpace BackSpace BackSpace"),
                  ("type", "10"), ("click", "button")],
        "expect": "result 16.09344",
    },
    "todo": {
        "probe": '''
            at "entry" entry/offset + 5x5
            at "list" todo-list/offset + 5x7
            inject-mouse w 'click entry/offset + 5x5
            inject-text w "milk" inject-key w #"^M"
            inject-text w "eggs" inject-key w #"^M"
            inject-mouse w 'click todo-list/offset + 5x7
            print ["result" mold items mold todo-list/picked]''',
        "steps": [("click", "entry"), ("type", "milk"), ("key", "Return"), ("type", "eggs"), ("key", "Return"),
                  ("click", "list")],
        "expect": 'result ["milk" "eggs"] ["milk"]',
    },
    "drawing-pad": {
        "probe": '''
            at "start" pad/offset + 20x20
            at "end" pad/offset + 120x80
            inject-mouse w 'down pad/offset + 20x20
            inject-mouse w 'move pad/offset + 120x80
            inject-mouse w 'up pad/offset + 120x80
            print ["result" mold strokes]''',
        "steps": [("down", "start"), ("move", "end"), ("up", "end")],
        "expect": "result [[20x20 120x80]]",
    },
    "gallery": {
        "probe": '''
            c: none foreach x w/pane [if x/style = 'choice [c: x]]
            s: none foreach x w/pane [if x/style = 'slider [s: x]]
            at "choice" c/offset + 5x5
            at "dragger" s/offset + 8x5
            at "track-end" s/offset + 8x55
            inject-mouse w 'down s/offset + 8x5
            inject-mouse w 'move s/offset + 8x55
            inject-mouse w 'up s/offset + 8x55
            inject-mouse w 'click c/offset + 5x5
            print ["result" length? w/pane s/data]''',
        "steps": [("down", "dragger"), ("move", "track-end"), ("up", "track-end"), ("click", "choice")],
        "expect": "result 59 1",
    },
}

PROBE = '''ZORVA []
at: func [name xy] [print ["at" name xy/x xy/y]]
do %EXAMPLE%
w: last system/view/screen-face/pane
STEPS
inject-mouse w 'move w/size - 1x1
save/png %CANVAS% window-canvas w
print ["size" w/size/x w/size/y]
'''


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display, wid):
    """What a window manager does when the user clicks the close box: a
    WM_DELETE_WINDOW message (xdotool's windowclose destroys the window
    under the program instead). False when libX11 cannot be used."""
    name = ctypes.util.find_library("X11")
    if not name:
        return False
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    ev = XEvent()
    ev.xclient.type = 33   # ClientMessage
    ev.xclient.window = int(wid)
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0   # CurrentTime
    x.XSendEvent(d, int(wid), 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)
    return True


def probe(s, name, case):
    canvas = os.path.join(s.tmp, name + "-canvas.png")
    script = os.path.join(s.tmp, name + "-probe.zr")
    with open(script, "w") as f:
        f.write(PROBE.replace("%EXAMPLE%", "%" + os.path.join(EXAMPLES, name + ".zr"))
                .replace("STEPS", case["probe"]).replace("%CANVAS%", "%" + canvas))
    # The session's environment (its home too), but headless.
    r = run([s.exe, script], dict(s.env, Z2_HEADLESS="1"), timeout=60)
    points, result, size = {}, None, None
    for line in r.stdout.splitlines():
        parts = line.split()
        if parts[:1] == ["at"]:
            points[parts[1].strip('"')] = (int(parts[2]), int(parts[3]))
        elif parts[:1] == ["result"]:
            result = line
        elif parts[:1] == ["size"]:
            size = "%sx%s" % (parts[1], parts[2])
    if result != case["expect"] or not os.path.exists(canvas):
        raise Failure("the headless probe gave %r, not %r\n--- output ---\n%s"
                      % (result, case["expect"], r.stdout + r.stderr))
    return points, canvas, size


def on_screen(s, name, case, points, canvas, size):
    shot = os.path.join(s.tmp, name + "-shot.png")
    path = os.path.join(EXAMPLES, name + ".zr")
    sc = start(s, path)
    # The window is titled by the script's header.
    with open(path) as f:
        title = re.search(r'Title: "([^"]*)"', f.readline()).group(1)
    wid = starting_window(s, "^ZORVA - %s$" % re.escape(title), sc)
    s.xdo("windowfocus", "--sync", wid)
    for action, arg in case["steps"]:
        if action == "click":
            s.click(wid, *points[arg])
        elif action == "down":
            s.move(wid, *points[arg])
            s.xdo("mousedown", 1)
        elif action == "move":
            s.move(wid, *points[arg])
        elif action == "up":
            s.xdo("mouseup", 1)   # where the last move left the pointer
        elif action == "key":
            s.key(*arg.split())
        elif action == "type":
            s.type(arg)
        time.sleep(0.15)
    # The mouse leaves for the window's last pixel, as in the probe: no
    # button is left lit under it.
    w, h = (int(v) for v in size.split("x"))
    s.move(wid, w - 1, h - 1)
    difference = settled_difference(s, wid, shot, canvas)
    if os.environ.get("ZORVA_KEEP_SHOTS"):
        shutil.copy(shot, os.path.join(os.environ["ZORVA_KEEP_SHOTS"], name + ".png"))
        shutil.copy(canvas, os.path.join(os.environ["ZORVA_KEEP_SHOTS"], name + "-canvas.png"))
    if difference != 0:
        sc.fail("the screenshot and the headless canvas differ in %s pixels" % difference)
    got = s.size_of(shot)
    if got != size:
        sc.fail("screenshot size %s, window %s" % (got, size))
    # Closing the window ends the program (view returns).
    if not close_window(s.display, wid):
        sc.fail("libX11 could not be used to close the window")
    sc.ends()
    if any("error" in line.lower() for line in sc.seen):
        sc.fail("the program reported an error")


def example(name):
    """The case of one example: the headless probe, then the screen."""
    def case(s):
        points, canvas, size = probe(s, name, CASES[name])
        on_screen(s, name, CASES[name], points, canvas, size)
    case.__name__ = name
    return case


def requesters(s):
    """req-file on the screen: the name typed into the chooser comes back as
    a file! in the folder the chooser was opened in; req-dir gives that
    folder."""
    pick_dir = os.path.join(s.tmp, "pick")
    os.makedirs(pick_dir, exist_ok=True)
    open(os.path.join(pick_dir, "b.txt"), "w").close()
    use_fltk_chooser(s)
    script = os.path.join(s.tmp, "req.zr")
    with open(script, "w") as f:
        f.write('ZORVA []\nprint ["file:" mold req-file/title "Pick a file"]\n'
                'print ["dir:" mold req-dir/title "Pick a folder"]\n')
    sc = start(s, script, cwd=pick_dir)
    for title in ("Pick a file", "Pick a folder"):
        answer_chooser(s, title, "b.txt", sc)
    sc.ends()
    want = ["file: %%%s/b.txt" % pick_dir, "dir: %%%s/" % pick_dir]
    got = [l for l in sc.seen if l.startswith(("file:", "dir:"))]
    if got != want:
        sc.fail("the requesters gave %r, not %r" % (got, want))


if __name__ == "__main__":
    require("identify")
    main([example(name) for name in CASES] + [requesters], sys.argv)
