#!/usr/bin/env python3
"""Smoke test of the display backend on a virtual X server.

Starts Xvfb on a display it picks itself (-displayfd), runs a script that
opens a window with a field and two buttons, clicks into the field and types
with xdotool, clicks a button whose action saves the window's canvas and
prints, compares a screenshot of the window with that canvas pixel for pixel,
then clicks the button that closes the window and checks what the script
read from the field. A second script opens the file requester twice
(local-request-file, then request-file/only); the test types a name, presses
Enter and checks the files the script gets back.

Skips (exit 77) when Xvfb, xdotool or imagemagick is missing or the X server
does not start. Every subprocess has a hard time-out; nothing is left
running.
"""
import os
import queue
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
STEP_TIMEOUT = 15   # seconds for any one wait

SCRIPT = r'''ZORVA []
fl: make face [style: 'field offset: 10x50 size: 150x24 text: "" color: 255.255.255 feel: none]
snap: make face [style: 'button text: "Snap" offset: 10x10 size: 80x28 color: 200.200.200 action: [
    save/png %CANVAS% window-canvas w
    print "clicked"]]
shut: make face [style: 'button text: "Close" offset: 100x10 size: 80x28 color: 200.200.200 action: [unview/all]]
box: make face [offset: 10x90 size: 100x60 color: 200.30.40 text: "box"]
w: make face [text: "smoke" size: 220x170 color: 240.240.240 pane: reduce [snap shut fl box]]
append system/view/screen-face/pane w
show w
print "shown"
do-events
print ["typed:" mold fl/text]
'''

PICK = r'''ZORVA []
p: reduce ["Pick one" "Select" %DIR% copy [] ["Texts"] ["*.txt"] true]
print "asking"
print ["picked:" mold local-request-file p mold p/3 mold p/4]
print ["requested:" mold request-file/only/title "Pick two"]
'''


def fail(msg, out=""):
    print("FAIL:", msg)
    if out:
        print("--- script output ---\n" + out)
    sys.exit(1)


def run(args, env, timeout=STEP_TIMEOUT):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def start_xvfb():
    """An Xvfb on a free display it chooses; (process, display) or None."""
    r, w = os.pipe()
    try:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        os.close(r)
        os.close(w)
        return None
    os.close(w)
    number = b""
    deadline = time.time() + STEP_TIMEOUT
    while not number.endswith(b"\n") and time.time() < deadline:
        ready, _, _ = select.select([r], [], [], 0.5)
        if ready:
            chunk = os.read(r, 32)
            if not chunk:
                break
            number += chunk
    os.close(r)
    if not number.strip().isdigit():
        stop(proc)
        return None
    return proc, ":" + number.strip().decode()


def stop(proc):
    if proc and proc.poll() is None:
        proc.kill()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


def pixel_difference(a, b, env):
    """Differing pixels between two images (compare -metric AE), or None."""
    r = run(["compare", "-metric", "AE", a, b, "null:"], env)
    try:
        return int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        return None


def main():
    if len(sys.argv) < 2:
        fail("usage: fltk_smoke_test.py zorva-executable")
    exe = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "import", "compare"):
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
            env = dict(os.environ, DISPLAY=display)
            env.pop("Z2_HEADLESS", None)
            # xdotool must reach the server before the test means anything.
            try:
                if run(["xdotool", "getmouselocation"], env).returncode != 0:
                    print("SKIP: xdotool cannot talk to Xvfb")
                    sys.exit(SKIP)
            except subprocess.TimeoutExpired:
                print("SKIP: xdotool hangs on Xvfb")
                sys.exit(SKIP)
            canvas = os.path.join(tmp, "canvas.png")
            shot = os.path.join(tmp, "shot.png")
            script = os.path.join(tmp, "smoke.zr")
            with open(script, "w") as f:
                f.write(SCRIPT.replace("%CANVAS%", "%" + canvas))
            current = {}   # the running script's line queue
            seen = []

            def start(path, cwd):
                lines = current["lines"] = queue.Queue()
                proc = subprocess.Popen([exe, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, cwd=cwd)

                def reader():
                    for line in proc.stdout:
                        lines.put(line.rstrip("\n"))
                    lines.put(None)

                threading.Thread(target=reader, daemon=True).start()
                return proc

            zorva = start(script, tmp)

            def wait_line(prefix):
                deadline = time.time() + STEP_TIMEOUT
                while time.time() < deadline:
                    try:
                        line = current["lines"].get(timeout=0.2)
                    except queue.Empty:
                        continue
                    if line is None:
                        fail("the script ended before printing " + repr(prefix), "\n".join(seen))
                    seen.append(line)
                    if line.startswith(prefix):
                        return line
                fail("no " + repr(prefix) + " within the time-out", "\n".join(seen))

            wait_line("shown")
            r = run(["xdotool", "search", "--sync", "--name", "^ZORVA - smoke$"], env)
            wids = r.stdout.split()
            if r.returncode != 0 or not wids:
                fail("the window did not appear", "\n".join(seen))
            wid = wids[0]
            run(["xdotool", "windowfocus", "--sync", wid], env)
            # Into the field, type, then the button that saves the canvas.
            run(["xdotool", "mousemove", "--sync", "--window", wid, "60", "60", "click", "1"], env)
            run(["xdotool", "type", "--delay", "20", "hi there"], env)
            run(["xdotool", "mousemove", "--sync", "--window", wid, "40", "20", "click", "1"], env)
            wait_line("clicked")
            # The screen shows the canvas once the next repaint reached it.
            difference = None
            deadline = time.time() + STEP_TIMEOUT
            while time.time() < deadline:
                time.sleep(0.3)
                if run(["import", "-window", wid, shot], env).returncode != 0:
                    continue
                difference = pixel_difference(shot, canvas, env)
                if difference == 0:
                    break
            if difference != 0:
                fail("screenshot and window-canvas differ in %s pixels" % difference, "\n".join(seen))
            size = run(["identify", "-format", "%wx%h", shot], env).stdout.strip()
            if size != "220x170":
                fail("screenshot size " + size)
            # The canvas shows the typed text: the screenshot is not blank.
            colours = run(["identify", "-format", "%k", shot], env).stdout.strip()
            if not colours.isdigit() or int(colours) < 5:
                fail("the window shows too few colours: " + colours)
            if os.environ.get("ZORVA_KEEP_SHOT"):
                shutil.copy(shot, os.environ["ZORVA_KEEP_SHOT"])
            run(["xdotool", "mousemove", "--sync", "--window", wid, "140", "20", "click", "1"], env)
            typed = wait_line("typed:")
            if typed != 'typed: "hi there"':
                fail("the field read " + typed, "\n".join(seen))
            try:
                code = zorva.wait(timeout=STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                fail("the script did not end after its window closed", "\n".join(seen))
            if code != 0:
                fail("the script ended with code %d" % code, "\n".join(seen))

            # The file requester: the file named in it comes back as file!.
            pick_dir = os.path.join(tmp, "pick")
            os.mkdir(pick_dir)
            for name in ("a.txt", "b.txt"):
                open(os.path.join(pick_dir, name), "w").close()
            pick = os.path.join(tmp, "pick.zr")
            with open(pick, "w") as f:
                f.write(PICK.replace("%DIR%", "%" + pick_dir + "/"))
            # FLTK's own chooser, whether or not GTK is installed (which FLTK
            # would use otherwise): the same dialog on every machine.
            prefs = os.path.join(tmp, "home", ".fltk", "fltk.org")
            os.makedirs(prefs)
            with open(os.path.join(prefs, "fltk.prefs"), "w") as f:
                f.write("; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n"
                        "[.]\n\n[./options]\nFNFCUsesGTK:0\n")
            env["HOME"] = os.path.join(tmp, "home")
            zorva = start(pick, pick_dir)   # request-file starts in "."
            wait_line("asking")
            r = run(["xdotool", "search", "--sync", "--name", "^Pick one$"], env)
            wids = r.stdout.split()
            if r.returncode != 0 or not wids:
                fail("the file requester did not appear", "\n".join(seen))
            run(["xdotool", "windowfocus", "--sync", wids[0]], env)
            time.sleep(0.5)
            run(["xdotool", "type", "--delay", "20", "b.txt"], env)
            time.sleep(0.5)
            run(["xdotool", "key", "Return"], env)
            picked = wait_line("picked:")
            want = "picked: true %%%s/ [%%%s/b.txt]" % (pick_dir, pick_dir)
            if picked != want:
                fail("requester gave " + picked + ", not " + want, "\n".join(seen))
            # request-file/only: the same dialog, in the script's folder.
            r = run(["xdotool", "search", "--sync", "--name", "^Pick two$"], env)
            wids = r.stdout.split()
            if r.returncode != 0 or not wids:
                fail("the second requester did not appear", "\n".join(seen))
            run(["xdotool", "windowfocus", "--sync", wids[0]], env)
            time.sleep(0.5)
            run(["xdotool", "type", "--delay", "20", "a.txt"], env)
            time.sleep(0.5)
            run(["xdotool", "key", "Return"], env)
            requested = wait_line("requested:")
            if not requested.endswith("/a.txt") or " %" not in requested:
                fail("request-file gave " + requested, "\n".join(seen))
            try:
                zorva.wait(timeout=STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                fail("the requester script did not end", "\n".join(seen))
    finally:
        stop(zorva)
        stop(xvfb)
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except subprocess.TimeoutExpired as e:
        fail("timed out: " + " ".join(e.cmd))
