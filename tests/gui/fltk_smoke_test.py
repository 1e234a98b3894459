#!/usr/bin/env python3
"""Smoke test of the display backend on a virtual X server.

smoke: a script opens a window with a field and two buttons; the test clicks
into the field and types with xdotool, clicks a button whose action saves
the window's canvas and prints, compares a screenshot of the window with
that canvas pixel for pixel, then clicks the button that closes the window
and checks what the script read from the field.
requester: a second script opens the file requester twice
(local-request-file, then request-file/only); the test types a name, presses
Enter and checks the files the script gets back.

The X server, the skip (exit 77) when Xvfb, xdotool or ImageMagick is
missing, and every time-out come from xvfb_session. Usage:
fltk_smoke_test.py zorva-executable [case ...]; ZORVA_KEEP_SHOT=path keeps
the screenshot for a look.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import (answer_chooser, colours, main, require, settled_difference, start,  # noqa: E402
                          use_fltk_chooser)

SCRIPT = r'''ZORVA []
fl: make face [style: 'field offset: 10x50 size: 150x24 text: "" color: 255.255.255 feel: none]
snap: make face [style: 'button text: "Snap" offset: 10x10 size: 80x28 color: 200.200.200 action: [
    save/png %TMP%canvas.png window-canvas w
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


def smoke(s):
    """Typing into a field, a button's action, the screen against the
    window's canvas, and the close button."""
    sc = s.script(SCRIPT, "smoke")
    sc.line("shown")
    wid = s.window("^ZORVA - smoke$", sc)
    s.xdo("windowfocus", "--sync", wid)
    # Into the field, type, then the button that saves the canvas.
    s.click(wid, 60, 60)
    s.type("hi there")
    s.click(wid, 40, 20)
    sc.line("clicked")
    # The screen shows the canvas once the next repaint reached it.
    shot = os.path.join(s.tmp, "shot.png")
    difference = settled_difference(s, wid, shot, os.path.join(s.tmp, "canvas.png"))
    if difference != 0:
        sc.fail("screenshot and window-canvas differ in %s pixels" % difference)
    if s.size_of(shot) != "220x170":
        sc.fail("screenshot size " + s.size_of(shot))
    # The canvas shows the typed text: the screenshot is not blank.
    shades = colours(s, shot)
    if shades is None or shades < 5:
        sc.fail("the window shows too few colours: %s" % shades)
    if os.environ.get("ZORVA_KEEP_SHOT"):
        shutil.copy(shot, os.environ["ZORVA_KEEP_SHOT"])
    s.click(wid, 140, 20)
    sc.expect('typed: "hi there"')
    sc.ends()


def requester(s):
    """The file named in the requester comes back as file!, from
    local-request-file's block and from request-file/only."""
    pick_dir = os.path.join(s.tmp, "pick")
    os.mkdir(pick_dir)
    for name in ("a.txt", "b.txt"):
        open(os.path.join(pick_dir, name), "w").close()
    pick = os.path.join(s.tmp, "pick.zr")
    with open(pick, "w") as f:
        f.write(PICK.replace("%DIR%", "%" + pick_dir + "/"))
    use_fltk_chooser(s)
    sc = start(s, pick, cwd=pick_dir)   # request-file starts in "."
    sc.line("asking")
    answer_chooser(s, "Pick one", "b.txt", sc)
    sc.expect("picked: true %%%s/ [%%%s/b.txt]" % (pick_dir, pick_dir))
    # request-file/only: the same dialog, in the script's folder.
    answer_chooser(s, "Pick two", "a.txt", sc)
    requested = sc.line("requested:")
    if not requested.endswith("/a.txt") or " %" not in requested:
        sc.fail("request-file gave " + requested)
    sc.ends()


if __name__ == "__main__":
    require("identify")   # the screenshot's size and colours
    main([smoke, requester], sys.argv)
