#!/usr/bin/env python3
"""Text in several fonts, sizes and styles on a virtual X server.

Runs one script twice: headless, where it saves the window's canvas and ends,
and on Xvfb, where it shows the same window and waits. A screenshot of the
window must equal the headless canvas pixel for pixel (the screen and the
headless engine paint text with the same glyphs), and the window must show
the many shades of anti-aliased text. ZORVA_KEEP_SHOT=path keeps the
screenshot for a look.

The X server, the skip (exit 77) when Xvfb, xdotool or ImageMagick is
missing, and every time-out come from xvfb_session.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import Failure, colours, main, require, run, settled_difference  # noqa: E402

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


def fonts(s):
    """The screen against the headless canvas, and the shades of the text."""
    headless_png = os.path.join(s.tmp, "headless.png")
    screen_png = os.path.join(s.tmp, "screen.png")
    shot = os.path.join(s.tmp, "shot.png")

    def text(canvas, hold):
        return SCRIPT.replace("%CANVAS%", "%" + canvas).replace("HOLD", hold)

    headless = os.path.join(s.tmp, "headless.zr")
    with open(headless, "w") as f:
        f.write(text(headless_png, "false"))
    # The session's environment (its home, so fontconfig reads the same
    # files) but headless.
    r = run([s.exe, headless], dict(s.env, Z2_HEADLESS="1"))
    if r.returncode != 0 or not os.path.exists(headless_png):
        raise Failure("the headless run failed\n--- script output ---\n" + r.stdout + r.stderr)

    sc = s.script(text(screen_png, "true"), "screen")
    sc.line("shown")
    wid = s.window("^ZORVA - fonts$", sc)
    difference = settled_difference(s, wid, shot, headless_png)
    if os.environ.get("ZORVA_KEEP_SHOT") and os.path.exists(shot):
        shutil.copy(shot, os.environ["ZORVA_KEEP_SHOT"])
    if difference != 0:
        sc.fail("screenshot and headless canvas differ in %s pixels" % difference)
    if s.difference(screen_png, headless_png) != 0:
        sc.fail("the canvas on the screen differs from the headless canvas")
    shades = colours(s, shot)
    if shades is None or shades < 40:
        sc.fail("the window shows too few shades for anti-aliased text: %s" % shades)
    sc.stop()


if __name__ == "__main__":
    require("identify")
    main([fonts], sys.argv)
