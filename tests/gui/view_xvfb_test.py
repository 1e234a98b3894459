#!/usr/bin/env python3
"""The window engine on a real X server, used the way a person uses it.

Each case runs a script that opens windows through the display module and
drives them with xdotool: clicks on buttons, check boxes and radio buttons,
typing (UTF-8 too), the clipboard keys and Tab in fields, canvas feels
(over, away, down, up, double click, the wheel), timers at their own rates,
keyboard shortcuts, closing by the window manager's close request, the alert
box, show, hide and unview, resizing, fifty open and close cycles, the
screen size, and screenshots compared pixel for pixel with `to image!` and
the window's canvas. The scripts print what their faces hold; the test
reads those lines.

Usage: view_xvfb_test.py zorva-executable [case ...]. Exit 77 (skip) when
Xvfb, xdotool or ImageMagick is missing.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import main  # noqa: E402

CONTROLS = r'''ZORVA []
out: func [x] [print x]
go: make face [style: 'button text: "Go" offset: 10x10 size: 80x28 action: [out "go"]]
chk: make face [style: 'check text: "Chk" offset: 100x10 size: 80x24 action: [out ["check" chk/data]]]
r1: make face [style: 'radio text: "A" offset: 10x45 size: 60x24 action: [out ["radio" r1/data r2/data]]]
r2: make face [style: 'radio text: "B" offset: 80x45 size: 60x24 action: [out ["radio" r1/data r2/data]]]
f1: make face [style: 'field offset: 10x80 size: 200x24 action: [out ["enter" mold f1/text]]]
f2: make face [style: 'field offset: 10x110 size: 200x24 action: [out ["enter2" mold f2/text]]]
ar: make face [style: 'area offset: 10x140 size: 200x60 action: [out "area action"]]
w: make face [text: "controls" size: 240x220 color: 230.230.230 pane: reduce [go chk r1 r2 f1 f2 ar]]
out "shown"
view w
print ["f1" mold f1/text "f2" mold f2/text "area" mold ar/text "check" chk/data]
'''


def controls(s):
    """Buttons, check box, radio buttons, typing, Enter, clipboard and Tab."""
    sc = s.script(CONTROLS, "controls")
    sc.line("shown")
    wid = s.window("^ZORVA - controls$", sc)
    s.click(wid, 40, 20)
    sc.expect("go")
    s.click(wid, 40, 20, repeat=2)       # two quick clicks are two clicks
    sc.expect("go")
    sc.expect("go")
    s.click(wid, 110, 22)
    sc.expect("check true")
    s.click(wid, 110, 22)
    sc.expect("check false")
    s.click(wid, 20, 57)
    sc.expect("radio true false")
    s.click(wid, 90, 57)
    sc.expect("radio false true")
    # Typing into the first field, UTF-8 included; Backspace takes one
    # character, however many bytes it has.
    s.click(wid, 50, 92)
    s.type("héllo wörld€")
    s.key("BackSpace")
    s.key("Return")
    sc.expect('enter "héllo wörld"')
    # Copy it, Tab to the second field, paste there; the caret keys move
    # where typing goes.
    s.key("ctrl+c", "Tab", "ctrl+v", "Home")
    s.type("<")
    s.key("End", "Left", "Delete")
    s.type("D")
    s.key("Return")
    sc.expect('enter2 "<héllo wörlD"')
    # Enter in an area makes a new line and runs no action.
    s.click(wid, 50, 160)
    s.type("one")
    s.key("Return")
    s.type("two")
    if any(l.startswith("area action") for l in sc.drain(0.5)):
        sc.fail("Enter in an area ran its action")
    s.xdo("windowclose", wid)
    sc.expect('f1 "héllo wörld" f2 "<héllo wörlD" area "one^/two" check false')
    sc.ends()


FEELS = r'''ZORVA []
log: func [face act event] [print [face/text act event/offset]]
feel-a: make feel [engage: func [face act event] [
    log face act event
    if act = 'up [if face/data [make error! "on purpose"]]]]
a: make face [text: "a" offset: 10x10 size: 80x60 color: 200.0.0 feel: feel-a data: false]
b: make face [text: "b" offset: 110x10 size: 80x60 color: 0.0.200 feel: make feel [engage: :log]]
c: make face [text: "c" offset: 10x90 size: 80x40 color: 0.150.0 action: [print "c action"]]
w: make face [text: "feels" size: 220x150 color: 240.240.240 pane: reduce [a b c]]
print "shown"
view w
print "closed"
'''


def feels(s):
    """over, away, down, up, double click, the wheel, an action on release,
    and a failing feel that leaves the window working."""
    sc = s.script(FEELS, "feels")
    sc.line("shown")
    wid = s.window("^ZORVA - feels$", sc)
    s.move(wid, 20, 20)
    sc.expect("a over 10x10")
    s.move(wid, 120, 20)
    sc.expect("a away 110x10")
    sc.expect("b over 10x10")
    s.move(wid, 150, 140)       # the bare window: b is left
    sc.expect("b away 40x130")
    s.click(wid, 130, 30)
    sc.expect("b over 20x20")
    sc.expect("b down 20x20")
    sc.expect("b up 20x20")
    # A double click: down, up, then up again without a second down. (After
    # the double-click time, or the first press would count as a second.)
    time.sleep(1)
    s.click(wid, 130, 30, repeat=2)
    got = [l for l in sc.drain(1.0) if l.startswith("b ") and "over" not in l]
    if got != ["b down 20x20", "b up 20x20", "b up 20x20"]:
        sc.fail("double click gave %r" % got)
    # The wheel, down then up, over b.
    s.xdo("click", 5)
    sc.expect("b scroll-line 0x1")
    s.xdo("click", 4)
    sc.expect("b scroll-line 0x-1")
    s.click(wid, 30, 100)
    sc.expect("c action")
    # a's feel fails on up: the error is printed, the window goes on.
    s.move(wid, 50, 40)
    sc.drain(0.3)
    s.xdo("click", 1)
    sc.line("a up")
    sc.drain(0.3)
    s.click(wid, 30, 100)
    sc.expect("c action")
    s.xdo("windowclose", wid)
    sc.expect("closed")
    sc.ends()


FAILING = r'''ZORVA []
a: make face [text: "a" offset: 10x10 size: 80x60 color: 200.0.0 feel: make feel [
    engage: func [face act event] [if act = 'down [make error! "on purpose"]]]]
c: make face [style: 'button text: "c" offset: 10x90 size: 80x40 action: [print "c action"]]
w: make face [text: "failing" size: 220x150 pane: reduce [a c]]
print "shown"
view w
print "closed"
'''


def failing_feel(s):
    """An error inside a feel is printed and the window keeps working."""
    sc = s.script(FAILING, "failing")
    sc.line("shown")
    wid = s.window("^ZORVA - failing$", sc)
    s.click(wid, 30, 30)
    sc.line("** Rura event error:")
    s.click(wid, 30, 100)
    sc.expect("c action")
    s.xdo("windowclose", wid)
    sc.expect("closed")
    sc.ends()


TIMERS = r'''ZORVA []
fast: 0 slow: 0
f: make face [offset: 0x0 size: 20x20 rate: 10 feel: make feel [engage: func [face act event] [fast: fast + 1]]]
g: make face [offset: 20x0 size: 20x20 rate: 2 feel: make feel [engage: func [face act event] [slow: slow + 1]]]
stop: make face [offset: 40x0 size: 20x20 rate: 0:0:2 feel: make feel [engage: func [face act event] [
    print ["fast" fast "slow" slow] unview/all]]]
w: make face [text: "timers" size: 100x40 pane: reduce [f g stop]]
view w
print "done"
'''


def timers(s):
    """Each face gets time events at its own rate."""
    sc = s.script(TIMERS, "timers")
    line = sc.line("fast", timeout=10)
    parts = line.split()
    fast, slow = int(parts[1]), int(parts[3])
    # Two seconds: 20 ticks at 10 a second, 4 at 2 a second (a loaded
    # machine may lose some, never gain).
    if not (12 <= fast <= 21) or not (3 <= slow <= 4):
        sc.fail("in two seconds: %d fast ticks, %d slow ones" % (fast, slow))
    sc.expect("done")
    sc.ends()


KEYS = r'''ZORVA []
act: make face [style: 'button text: "F5" offset: 10x10 size: 80x24 keycode: 'f5 action: [print "f5 action"]]
w: make face [text: "keys" size: 200x100 pane: reduce [act]
    feel: make feel [detect: func [face event] [
        if event/type = 'key [
            print ["key" mold event/key event/control]
            if event/key = #"^[" [unview/all]
            if event/key = #"^S" [return none]]
        event]]]
view w
print "done"
'''


def keys(s):
    """Key translation: Ctrl+S, F5 as a shortcut, letters reach detect while
    no text control has the keyboard, Escape closes through the window's
    detect."""
    sc = s.script(KEYS, "keys")
    wid = s.window("^ZORVA - keys$", sc)
    s.move(wid, 100, 60)
    s.key("ctrl+s")
    sc.expect('key #"^S" true')
    s.type("ab")
    sc.expect('key #"a" false')
    sc.expect('key #"b" false')
    s.key("F5")
    sc.expect("key f5 false")
    sc.expect("f5 action")
    s.key("Escape")
    sc.expect('key #"^[" false')
    sc.expect("done")
    sc.ends()


def refusing_window(title):
    """A window whose detect refuses the first close and takes the second."""
    return r'''ZORVA []
asked: 0
w: make face [text: "%s" size: 200x100 feel: make feel [detect: func [face event] [
    if event/type = 'close [
        asked: asked + 1
        print ["close asked" asked]
        if asked = 1 [return none]]
    event]]]
view w
print "view returned"
''' % title


CLOSE = refusing_window("closing") + r'''x: make face [text: "inner" size: 200x100 pane: reduce [
    make face [style: 'button text: "X" offset: 10x10 size: 60x24 action: [unview/only x]]]]
view x
print "closed from its own action"
'''


def close(s):
    """The window manager's close request: detect may refuse it; an action
    may close its own window."""
    sc = s.script(CLOSE, "close")
    wid = s.window("^ZORVA - closing$", sc)
    s.xdo("windowclose", wid)
    sc.expect("close asked 1")
    # xdotool's close destroys the X window: a refused close puts a new one
    # in its place.
    time.sleep(0.3)
    wid = s.window("^ZORVA - closing$", sc)
    s.xdo("windowclose", wid)
    sc.expect("close asked 2")
    sc.expect("view returned")
    s.gone("^ZORVA - closing$", sc)
    wid = s.window("^ZORVA - inner$", sc)
    s.click(wid, 30, 20)
    sc.expect("closed from its own action")
    s.gone("^ZORVA - inner$", sc)
    sc.ends()


WM_CLOSE = refusing_window("wm close")


def wm_close(s):
    """A window manager's close box (WM_DELETE_WINDOW): detect sees a close
    event and may refuse it, the window then stays; accepted, view returns."""
    sc = s.script(WM_CLOSE, "wm-close")
    wid = s.window("^ZORVA - wm close$", sc)
    s.wm_delete(wid)
    sc.expect("close asked 1")
    time.sleep(0.3)
    if wid not in s.windows("^ZORVA - wm close$"):
        sc.fail("a refused close took the window away")
    s.wm_delete(wid)
    sc.expect("close asked 2")
    sc.expect("view returned")
    s.gone("^ZORVA - wm close$", sc)
    sc.ends()


CLIP = r'''ZORVA []
w: layout [
    f: field 200 "copy me" [print ["f" mold f/text]]
    g: field 200 "" [print ["g" mold g/text]]]
w/text: "clipboard"
print ["at" f/offset/x + 5 f/offset/y + 8 g/offset/x + 5 g/offset/y + 8]
view w
'''

CLIP_OTHER = r'''ZORVA []
view/new make face [text: "other program" offset: 600x500 size: 120x40]
print ["read" mold view-clipboard none]
view-clipboard "from another program"
print "copied"
wait 30
'''


def clipboard(s):
    """Layout fields copy and paste through the X clipboard: a copy in one
    field pastes in another and is read by another program; what another
    program copies pastes into a field."""
    sc = s.script(CLIP, "clip")
    fx, fy, gx, gy = (int(v) for v in sc.line("at ").split()[1:])
    wid = s.window("^ZORVA - clipboard$", sc)
    s.click(wid, fx, fy)
    s.key("ctrl+a", "ctrl+c")
    s.click(wid, gx, gy)
    s.key("ctrl+v", "Return")
    sc.expect('g "copy me"')
    other = s.script(CLIP_OTHER, "clip-other")
    other.expect('read "copy me"')
    other.expect("copied")
    time.sleep(0.3)   # the other program's window came and took the keyboard
    s.click(wid, gx, gy)
    s.key("ctrl+a", "ctrl+v", "Return")
    # The field's action may run more than once (Enter, then losing focus).
    sc.line('g "from another program"')
    other.stop()
    sc.stop()


ALERT = r'''ZORVA []
b: make face [style: 'button text: "Alert" offset: 10x10 size: 80x24 action: [
    print "alerting" alert 42 print "alerted"]]
w: make face [text: "alerts" size: 200x100 pane: reduce [b]]
view w
print "done"
'''


def alert(s):
    """alert shows a message box on the screen and returns once it is closed."""
    sc = s.script(ALERT, "alert")
    wid = s.window("^ZORVA - alerts$", sc)
    s.click(wid, 30, 20)
    sc.expect("alerting")
    box = s.window("^ZORVA/Rura$", sc)
    s.xdo("windowfocus", "--sync", box)
    s.key("Return")
    sc.expect("alerted")
    s.gone("^ZORVA/Rura$", sc)
    s.xdo("windowclose", wid)
    sc.expect("done")
    sc.ends()


SHOWHIDE = r'''ZORVA []
one: make face [text: "one" size: 200x100 offset: 10x10]
two: make face [text: "two" size: 200x100 offset: 250x10 color: 0.200.0
    pane: reduce [p: make face [offset: 10x10 size: 50x50 color: 200.0.0]]]
view/new one
view/new two
forever [
    wait 0.05
    cmd: attempt [read %TMP%cmd]
    if all [cmd not empty? cmd] [
        write %TMP%cmd ""
        do cmd
        wait 0.2
        print ["did" cmd]
    ]
    if empty? system/view/screen-face/pane [break]
]
print "no windows"
'''


def show_hide(s):
    """hide takes a window or a face off the screen until show; unview
    closes one window, then all."""
    cmd = os.path.join(s.tmp, "cmd")
    if os.path.exists(cmd):
        os.remove(cmd)   # a command left by an earlier try
    sc = s.script(SHOWHIDE, "showhide")
    s.window("^ZORVA - one$", sc)
    wid = s.window("^ZORVA - two$", sc)

    def do(text):
        with open(cmd + ".new", "w") as f:
            f.write(text)
        os.replace(cmd + ".new", cmd)
        sc.expect("did " + text)

    do("hide two")
    s.gone("^ZORVA - two$", sc)
    do("show two")
    wid = s.window("^ZORVA - two$", sc)
    shot = os.path.join(s.tmp, "two.png")
    s.screenshot(wid, shot)
    do("hide p")
    shot2 = os.path.join(s.tmp, "two-hidden.png")
    s.screenshot(wid, shot2)
    if s.difference(shot, shot2) != 2500:
        sc.fail("hiding a 50x50 face changed %s pixels" % s.difference(shot, shot2))
    do("show p")
    s.screenshot(wid, shot2)
    if s.difference(shot, shot2) != 0:
        sc.fail("the face shown again differs")
    do("two/size: 300x120 show two")   # a new size resizes the window
    s.screenshot(wid, shot2)
    if s.size_of(shot2) != "300x120":
        sc.fail("the window did not take its new size: " + s.size_of(shot2))
    do("unview")                 # the last window in the pane goes
    s.gone("^ZORVA - two$", sc)
    if not s.windows("^ZORVA - one$"):
        sc.fail("unview closed the first window too")
    do("unview/all")
    s.gone("^ZORVA - one$", sc)
    sc.expect("no windows")
    sc.ends()


CYCLES = r'''ZORVA []
repeat i 50 [
    w: make face [text: join "cycle " i size: 120x60 pane: reduce [
        make face [style: 'button text: "B" offset: 5x5 size: 50x20 action: [print "b"]]]]
    print ["open" i]
    view w
    print ["closed" i]
]
print "all done"
'''


def cycles(s):
    """Fifty windows opened and closed by the window manager's close."""
    sc = s.script(CYCLES, "cycles")
    for i in range(1, 51):
        sc.expect("open %d" % i)
        wid = s.window("^ZORVA - cycle %d$" % i, sc)
        s.xdo("windowclose", wid)
        sc.expect("closed %d" % i)
    sc.expect("all done")
    sc.ends()
    if s.windows("^ZORVA - cycle"):
        sc.fail("windows are left on the screen")


RESIZE = r'''ZORVA []
w: make face [text: "resizable" size: 200x100 color: 0.0.200 options: [resize]
    feel: make feel [detect: func [face event] [
        if event/type = 'resize [print ["resize" event/offset face/size]]
        event]]]
v: make face [text: "fixed" size: 200x100 offset: 300x10 color: 200.0.0
    feel: make feel [detect: func [face event] [
        if event/type = 'resize [print "fixed resized"]
        event]]]
view/new w
view/new v
print "shown"
wait 1.5
print ["sizes" w/size v/size]
unview/all
'''


def resize(s):
    """options [resize]: the face's size follows the window and detect gets
    a resize event; other windows keep their face size."""
    sc = s.script(RESIZE, "resize")
    sc.line("shown")
    wid = s.window("^ZORVA - resizable$", sc)
    fixed = s.window("^ZORVA - fixed$", sc)
    s.xdo("windowsize", wid, 300, 150)
    sc.expect("resize 300x150 300x150")
    s.xdo("windowsize", fixed, 250, 120)
    sc.expect("sizes 300x150 200x100")
    sc.ends()


SCREEN = r'''ZORVA []
print ["screen" system/view/screen-face/size]
'''


def screen_size(s):
    """The screen face has the size of the real screen."""
    sc = s.script(SCREEN, "screen")
    sc.expect("screen 800x600")
    sc.ends()


# The end of a script that shows window w and saves it as `to image!` and
# as its canvas, for same_pixels to compare with a screenshot.
SHOW_AND_SAVE = r'''view/new w
wait 0.5
save/png %TMP%toimage.png to image! make w [text: none]
save/png %TMP%canvas.png window-canvas w
print "saved"
wait 30
'''


PIXELS = r'''ZORVA []
img: make image! 30x20
repeat y 20 [repeat x 30 [poke img (y - 1 * 30 + x) to tuple! reduce [x * 8 y * 12 100]]]
inner: make face [offset: 5x5 size: 20x20 color: 250.250.0]
w: make face [text: "pixels" size: 160x110 color: 90.120.150 pane: reduce [
    make face [offset: 10x10 size: 60x40 color: 255.0.0 pane: reduce [inner]]
    make face [offset: 80x10 size: 30x20 color: 0.0.0 image: img]
    make face [offset: 80x40 size: 60x40 color: 0.0.0 image: img]
    make face [offset: 10x60 size: 50x30 color: 0.255.0]]]
''' + SHOW_AND_SAVE


def pixels(s):
    """A screenshot of a window of plain colours, images and nested faces
    equals `to image!` of its face and the window's canvas."""
    sc = s.script(PIXELS, "pixels")
    sc.expect("saved")
    same_pixels(s, sc, "^ZORVA - pixels$", "160x110", "ZORVA_KEEP_SHOT")
    sc.stop()


EDGES = r'''ZORVA []
cells: copy []
n: 0
foreach kind reduce ['bevel 'ibevel 'bezel 'ibezel 'nubs 'frame none] [
    foreach sz [1x1 2x2 3x3 0x2] [
        foreach colour reduce [none 200.30.30] [
            append cells make face [
                offset: as-pair n // 8 * 30 + 4 (to integer! n / 8) * 22 + 4  size: 26x18  color: 240.240.200
                edge: make object! [size: sz color: colour effect: kind image: none]]
            n: n + 1]]]
img: make image! 40x30
repeat i 1200 [poke img i to tuple! reduce [i // 40 * 6 i / 40 * 8 90]]
ring: make object! [size: 2x2 color: 0.0.160 effect: 'bevel image: none]
nest: make face [offset: 250x4 size: 80x70 color: 255.255.255 edge: ring pane: reduce [
    make face [offset: 0x0 size: 30x20 color: 0.200.0 edge: make ring [color: 160.0.0]]
    make face [offset: 40x30 size: 60x50 color: 200.200.0 edge: ring pane: reduce [
        make face [offset: 3x3 size: 10x10 color: 0.0.0 edge: make ring [color: 255.255.255 size: 1x1]]]]
    make face [offset: 20x40 size: 20x20 image: img effect: [crop 10x5]]]]
w: make face [text: "edges" size: 340x180 color: 90.120.150 pane: append cells nest]
''' + SHOW_AND_SAVE


def same_pixels(s, sc, title, size, keep_env, against=("toimage", "canvas")):
    """The window's screenshot equals `to image!` of its face and its canvas
    (saved by the script as toimage.png and canvas.png)."""
    wid = s.window(title, sc)
    shot = os.path.join(s.tmp, "shot.png")
    for name in against:
        other = os.path.join(s.tmp, name + ".png")
        diff = None
        deadline = time.time() + 5
        while time.time() < deadline and diff != 0:
            s.screenshot(wid, shot)
            diff = s.difference(shot, other)
            time.sleep(0.2)
        if diff != 0:
            sc.fail("the screenshot and %s differ in %s pixels" % (name, diff))
    if s.size_of(shot) != size:
        sc.fail("screenshot size " + s.size_of(shot))
    if os.environ.get(keep_env):
        import shutil
        shutil.copy(shot, os.environ[keep_env])


def edges(s):
    """Edges of every kind (bevel, ibevel, bezel, ibezel, nubs, frame, none;
    sizes 1 to 3 and 0x2; with and without a colour) and nested faces with
    edges, one clipped by its parent, look the same on the screen and in the
    window's canvas (`to image!` has its own edge rule)."""
    sc = s.script(EDGES, "edges")
    sc.expect("saved")
    same_pixels(s, sc, "^ZORVA - edges$", "340x180", "ZORVA_KEEP_EDGES", against=("canvas",))
    sc.stop()


PREFS = r'''ZORVA []
w: make face [text: "prefs" size: 100x50]
view/new w
print "shown"
print ["chose" mold request-file]
unview/all
print ["home" get-env "HOME"]
'''


def corrupt_prefs(s):
    """Damaged FLTK preference files (its options, the file chooser's) do
    not stop a window or the file requester, and HOME stays the user's."""
    import random
    prefs = os.path.join(s.env["HOME"], ".fltk", "fltk.org")
    os.makedirs(prefs, exist_ok=True)
    noise = random.Random(15)
    paths = [os.path.join(prefs, name) for name in ("fltk.prefs", "filechooser.prefs")]
    try:
        for path in paths:
            with open(path, "wb") as f:
                f.write(bytes(noise.randrange(256) for _ in range(100000)))
        sc = s.script(PREFS, "prefs")
        sc.expect("shown")
        box = s.window("^Select a File:$", sc)
        s.xdo("windowfocus", "--sync", box)
        s.key("Escape")
        sc.expect("chose none")
        sc.expect("home " + s.env["HOME"])
        sc.ends()
    finally:
        for path in paths:
            os.unlink(path)


TRACE = r'''ZORVA []
a: make face [style: 'field offset: 10x10 size: 80x24]
w: make face [text: "trace" size: 120x60 rate: 20 pane: reduce [a]]
append system/view/screen-face/pane w
show w
wait 0.2
system/view/focal-face: a
show a
print "typing"
wait 3
'''


def trace(s):
    """Z2_VIEW_DEBUG names window activation, timer ticks, focus and keys."""
    sc = s.script(TRACE, "trace", {"Z2_VIEW_DEBUG": "1"})
    for prefix in ("[view] Show_One_Window text=trace size=120x60", "[activate] hwnd=", "[timer] wp=",
                   "[time] depth=0 rate=50", "[focus] hwnd=", "typing"):
        sc.line(prefix)
    wid = s.window("^ZORVA - trace$", sc)
    s.move(wid, 60, 40)
    s.key("F5")
    sc.line("[key] vk=116 ctrl=0 key=f5")
    sc.line("[key] sync field")
    sc.line("[key] not handled")
    sc.stop()


if __name__ == "__main__":
    main([screen_size, controls, feels, failing_feel, timers, keys, close, wm_close, clipboard, alert, show_hide, resize, pixels, edges,
          corrupt_prefs, trace, cycles], sys.argv)
