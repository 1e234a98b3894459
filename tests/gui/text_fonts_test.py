#!/usr/bin/env python3
"""Text in several fonts, sizes and styles on a virtual X server.

Runs one script twice: headless, where it saves the window's canvas and ends,
and on Xvfb, where it shows the same window and waits. A screenshot of the
window must equal the headless canvas pixel for pixel (the screen and the
headless engine paint text with the same glyphs), and the window must show
the many shades of anti-aliased text. ZORVA_KEEP_SHOT=path keeps the
screenshot for a look.

Skips (exit 77) when Xvfb, xdotool or imagemagick is missing or the X server does not
start. Every subprocess has a hard time-out; nothing is left running.
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from fltk_smoke_test import SKIP, STEP_TIMEOUT, fail, pixel_difference, run, start_xvfb, stop

SCRIPT = r'''ZORVA []
line: func [y txt fnt] [make face [offset: as-pair 10 y size: 380x40 color: 255.255.255 text: txt font: fnt]]
w: make face [text: "fonts" size: 400x290 color: 220.220.220 pane: reduce [
    line 10 "Arial 12: The quick brown fox" make object! [name: "Arial" size: 12]
    line 55 "Bold 18, centred" make object! [size: 18 style: 'bold align: 'center color: 0.0.140]
    line 100 "Serif 20 italic" make object! [name: font-serif size: 20 style: 'italic align: 'right]
    line 145 "Fixed 14 underlined" make object! [name: font-fixed size: 14 style: [bold underline]]
    line 190 "Shadow 24" make object! [size: 24 shadow: 2x2 color: 220.40.40 valign: 'middle]
    make face [offset: 10x235 size: 120x40 style: 'button color: 200.200.200 text: "Button" font: make object! [color: 0.0.0]]
]]
append system/view/screen-face/pane w
show w
save/png %CANVAS% window-canvas w
print "shown"
if HOLD [do-events]
'''


def main():
    if len(sys.argv) < 2:
        fail("usage: text_fonts_test.py zorva-executable")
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
    zorva = None
    try:
        with tempfile.TemporaryDirectory() as tmp:
            headless_png = os.path.join(tmp, "headless.png")
            screen_png = os.path.join(tmp, "screen.png")
            shot = os.path.join(tmp, "shot.png")

            def script(name, canvas, hold):
                path = os.path.join(tmp, name)
                with open(path, "w") as f:
                    f.write(SCRIPT.replace("%CANVAS%", "%" + canvas).replace("HOLD", hold))
                return path

            env = dict(os.environ, Z2_HEADLESS="1")
            r = run([exe, script("headless.zr", headless_png, "false")], env)
            if r.returncode != 0 or not os.path.exists(headless_png):
                fail("the headless run failed", r.stdout + r.stderr)

            env = dict(os.environ, DISPLAY=display)
            env.pop("Z2_HEADLESS", None)
            lines = queue.Queue()
            zorva = subprocess.Popen([exe, script("screen.zr", screen_png, "true")], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=tmp)

            def reader():
                for line in zorva.stdout:
                    lines.put(line.rstrip("\n"))
                lines.put(None)

            threading.Thread(target=reader, daemon=True).start()
            seen = []
            deadline = time.time() + STEP_TIMEOUT
            while time.time() < deadline and "shown" not in seen:
                try:
                    line = lines.get(timeout=0.2)
                except queue.Empty:
                    continue
                if line is None:
                    fail("the script ended before showing its window", "\n".join(seen))
                seen.append(line)
            if "shown" not in seen:
                fail("the window was not shown in time", "\n".join(seen))
            r = run(["xdotool", "search", "--sync", "--name", "^ZORVA - fonts$"], env)
            if r.returncode != 0 or not r.stdout.split():
                fail("the window did not appear", "\n".join(seen))
            target = r.stdout.split()[0]
            difference = None
            deadline = time.time() + STEP_TIMEOUT
            while time.time() < deadline:
                time.sleep(0.3)
                if run(["import", "-window", target, shot], env).returncode != 0:
                    continue
                difference = pixel_difference(shot, headless_png, env)
                if difference == 0:
                    break
            if os.environ.get("ZORVA_KEEP_SHOT") and os.path.exists(shot):
                shutil.copy(shot, os.environ["ZORVA_KEEP_SHOT"])
            if difference != 0:
                fail("screenshot and headless canvas differ in %s pixels" % difference, "\n".join(seen))
            if pixel_difference(screen_png, headless_png, env) != 0:
                fail("the canvas on the screen differs from the headless canvas")
            colours = run(["identify", "-format", "%k", shot], env).stdout.strip()
            if not colours.isdigit() or int(colours) < 40:
                fail("the window shows too few shades for anti-aliased text: " + colours)
    finally:
        stop(zorva)
        stop(xvfb)
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except subprocess.TimeoutExpired as e:
        fail("timed out: " + " ".join(e.cmd))
