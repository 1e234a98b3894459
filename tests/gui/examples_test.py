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

Skips (exit 77) when Xvfb, xdotool or imagemagick is missing or the X
server does not start. Every subprocess has a hard time-out.
"""
import os
import shutil
import subprocess
import sys
import ctypes
import ctypes.util
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fltk_smoke_test import SKIP, STEP_TIMEOUT, pixel_difference, run, start_xvfb, stop  # noqa: E402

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


def fail(msg, out=""):
    print("FAIL:", msg)
    if out:
        print("--- output ---\n" + out)
    sys.exit(1)


def probe(exe, name, case, tmp):
    canvas = os.path.join(tmp, name + "-canvas.png")
    script = os.path.join(tmp, name + "-probe.zr")
    with open(script, "w") as f:
        f.write(PROBE.replace("%EXAMPLE%", "%" + os.path.join(EXAMPLES, name + ".zr"))
                .replace("STEPS", case["probe"]).replace("%CANVAS%", "%" + canvas))
    env = dict(os.environ, Z2_HEADLESS="1")
    r = run([exe, script], env, timeout=60)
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
        fail("%s: the headless probe gave %r, not %r" % (name, result, case["expect"]), r.stdout + r.stderr)
    return points, canvas, size


def on_screen(exe, name, case, points, canvas, size, env, tmp):  # noqa: C901
    shot = os.path.join(tmp, name + "-shot.png")
    proc = subprocess.Popen([exe, os.path.join(EXAMPLES, name + ".zr")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        r = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "ZORVA"], env)
        wids = r.stdout.split()
        if r.returncode != 0 or not wids:
            fail(name + ": the window did not appear")
        wid = wids[-1]
        run(["xdotool", "windowfocus", "--sync", wid], env)
        for action, arg in case["steps"]:
            if action in ("click", "down", "move", "up"):
                x, y = points[arg]
                cmd = ["xdotool", "mousemove", "--sync", "--window", wid, str(x), str(y)]
                if action == "up":
                    cmd = ["xdotool", "mouseup", "1"]   # where the last move left the pointer
                elif action == "click":
                    cmd += ["click", "1"]
                elif action == "down":
                    cmd += ["mousedown", "1"]
                run(cmd, env)
            elif action == "key":
                run(["xdotool", "key", "--delay", "30"] + arg.split(), env)
            elif action == "type":
                run(["xdotool", "type", "--delay", "30", arg], env)
            time.sleep(0.15)
        # The mouse leaves for the window's last pixel, as in the probe: no
        # button is left lit under it.
        w, h = (int(v) for v in size.split("x"))
        run(["xdotool", "mousemove", "--sync", "--window", wid, str(w - 1), str(h - 1)], env)
        difference = None
        deadline = time.time() + STEP_TIMEOUT
        while time.time() < deadline:
            time.sleep(0.3)
            if run(["import", "-window", wid, shot], env).returncode != 0:
                continue
            difference = pixel_difference(shot, canvas, env)
            if difference == 0:
                break
        if os.environ.get("ZORVA_KEEP_SHOTS"):
            shutil.copy(shot, os.path.join(os.environ["ZORVA_KEEP_SHOTS"], name + ".png"))
            shutil.copy(canvas, os.path.join(os.environ["ZORVA_KEEP_SHOTS"], name + "-canvas.png"))
        if difference != 0:
            fail("%s: the screenshot and the headless canvas differ in %s pixels" % (name, difference))
        got = run(["identify", "-format", "%wx%h", shot], env).stdout.strip()
        if got != size:
            fail("%s: screenshot size %s, window %s" % (name, got, size))
        # Closing the window ends the program (view returns).
        if not close_window(env["DISPLAY"], wid):
            fail(name + ": libX11 could not be used to close the window")
        try:
            proc.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail(name + ": the program did not end when its window closed")
        out = proc.stdout.read()
        if "error" in out.lower():
            fail(name + ": the program reported an error", out)
    finally:
        stop(proc)


def requester(exe, env, tmp):
    """req-file on the screen: the name typed into the chooser comes back as
    a file! in the folder the chooser was opened in; req-dir gives that
    folder."""
    pick_dir = os.path.join(tmp, "pick")
    os.makedirs(pick_dir, exist_ok=True)
    open(os.path.join(pick_dir, "b.txt"), "w").close()
    # FLTK's own chooser, whether or not GTK is installed: the same dialog everywhere.
    home = os.path.join(tmp, "home")
    prefs = os.path.join(home, ".fltk", "fltk.org")
    os.makedirs(prefs, exist_ok=True)
    with open(os.path.join(prefs, "fltk.prefs"), "w") as f:
        f.write("; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n"
                "[.]\n\n[./options]\nFNFCUsesGTK:0\n")
    script = os.path.join(tmp, "req.zr")
    with open(script, "w") as f:
        f.write('ZORVA []\nprint ["file:" mold req-file/title "Pick a file"]\n'
                'print ["dir:" mold req-dir/title "Pick a folder"]\n')
    renv = dict(env, HOME=home)
    proc = subprocess.Popen([exe, script], env=renv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            cwd=pick_dir)
    try:
        for title in ("Pick a file", "Pick a folder"):
            r = run(["xdotool", "search", "--sync", "--name", "^%s$" % title], renv)
            wids = r.stdout.split()
            if r.returncode != 0 or not wids:
                fail("the requester %r did not appear" % title)
            run(["xdotool", "windowfocus", "--sync", wids[0]], renv)
            time.sleep(0.5)
            run(["xdotool", "type", "--delay", "20", "b.txt"], renv)
            time.sleep(0.5)
            run(["xdotool", "key", "Return"], renv)
        out, _ = proc.communicate(timeout=STEP_TIMEOUT)
    finally:
        stop(proc)
    want = ["file: %%%s/b.txt" % pick_dir, "dir: %%%s/" % pick_dir]
    got = [l for l in out.splitlines() if l.startswith(("file:", "dir:"))]
    if got != want:
        fail("the requesters gave %r, not %r" % (got, want), out)


def main():
    if len(sys.argv) < 2:
        fail("usage: examples_test.py zorva-executable")
    exe = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "import", "compare", "identify"):
        if not shutil.which(tool):
            print("SKIP:", tool, "not installed")
            sys.exit(SKIP)
    started = start_xvfb()
    if not started:
        print("SKIP: Xvfb did not start")
        sys.exit(SKIP)
    xvfb, display = started
    try:
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, DISPLAY=display)
            env.pop("Z2_HEADLESS", None)
            try:
                if run(["xdotool", "getmouselocation"], env).returncode != 0:
                    print("SKIP: xdotool cannot talk to Xvfb")
                    sys.exit(SKIP)
            except subprocess.TimeoutExpired:
                print("SKIP: xdotool hangs on Xvfb")
                sys.exit(SKIP)
            wanted = sys.argv[2:] or list(CASES)
            for name in wanted:
                points, canvas, size = probe(exe, name, CASES[name], tmp)
                on_screen(exe, name, CASES[name], points, canvas, size, env, tmp)
                print("ok", name)
            if not sys.argv[2:]:
                requester(exe, env, tmp)
                print("ok requesters")
    finally:
        stop(xvfb)


if __name__ == "__main__":
    try:
        main()
    except subprocess.TimeoutExpired as e:
        fail("timed out: " + " ".join(e.cmd))
