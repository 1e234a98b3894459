#!/usr/bin/env python3
"""Pop-ups, drop-downs and the words real programs lean on, on a real X
server: an inform pop-up opens centred on its window with its field ready
for typing; a drop-down's list opens under it and Escape closes it; a
printable key shortcut runs its button; `unview` in the only window's action
ends the `view` that opened it, and the script goes on.

Usage: popups_test.py zorva-executable [case ...]. Exit 77 (skip) when
Xvfb, xdotool or ImageMagick is missing.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import main  # noqa: E402

POPUP = r'''ZORVA [Title: "Pop-up owner"]
ask: layout [text "Your name?" nm: field 150 [print ["name" mold nm/text] hide-popup]]
w: layout [
    across
    b: button "Ask" [inform/title ask "Asking"]
    k: btn "1" #"1" [print "one pressed"]
    return
    d: drop-down 120 data ["alpha" "beta" "gamma" "delta" "eps" "zeta"]
    btn "Done" [unview]
]
w/offset: 100x80
view/new w
print ["at" b/offset/x + 5 b/offset/y + 5 d/offset/x + 5 d/offset/y + 5 w/size/x w/size/y ask/size/x ask/size/y]
do-events
print "view returned"
'''


def geometry(s, wid):
    out = s.xdo("getwindowgeometry", wid).stdout
    pos = out.split("Position: ")[1].split(" ")[0].split(",")
    size = out.split("Geometry: ")[1].split()[0].split("x")
    return int(pos[0]), int(pos[1]), int(size[0]), int(size[1])


def popups(s):
    sc = s.script(POPUP, "popups")
    at = sc.line("at").split()[1:]
    bx, by, dx, dy = (int(v) for v in at[:4])
    wid = s.window("^ZORVA - Pop-up owner$", sc)
    # A shortcut with a printable key runs while no field has the keyboard.
    s.xdo("windowfocus", "--sync", wid)
    s.key("1")
    sc.expect("one pressed")
    s.click(wid, bx, by)
    pop = s.window("^ZORVA - Asking$", sc)
    ox, oy, ow, oh = geometry(s, wid)
    px, py, pw, ph = geometry(s, pop)
    if abs((px + pw // 2) - (ox + ow // 2)) > 2 or abs((py + ph // 2) - (oy + oh // 2)) > 2:
        sc.fail("the pop-up at %s is not centred on its window at %s"
                % ((px, py, pw, ph), (ox, oy, ow, oh)))
    s.xdo("windowfocus", "--sync", pop)
    s.type("Bob")
    s.key("Return")
    sc.expect('name "Bob"')
    s.gone("^ZORVA - Asking$", sc)
    # The drop-down's list opens under it and Escape closes it.
    shut = os.path.join(s.tmp, "shut.png")
    shot = os.path.join(s.tmp, "open.png")
    s.move(wid, dx, dy)   # off the buttons, which light up under the pointer
    time.sleep(0.4)
    s.screenshot(wid, shut)
    s.click(wid, dx, dy)
    s.xdo("windowfocus", "--sync", wid)
    time.sleep(0.4)
    s.screenshot(wid, shot)
    if s.difference(shut, shot) == 0:
        sc.fail("the drop-down's list did not open")
    s.key("Escape")
    time.sleep(0.4)
    s.screenshot(wid, shot)
    if s.difference(shut, shot) != 0:
        sc.fail("Escape left the drop-down's list open")
    # unview in the only window's action: the view returns.
    s.click(wid, dx + 130, dy)
    sc.expect("view returned")
    sc.ends()


if __name__ == "__main__":
    main([popups], sys.argv)
