#!/usr/bin/env python3
"""Windows in everyday use on a real X server: what a person does within
minutes and what another program sees.

- clipboard: texts of a few bytes, 5,000 characters and 1 MiB (UTF-8, in
  one line) pasted from another X client (xclip) into a field, three times
  over, and copied from the field back to that client, byte for byte;
- drag: a slider dragged fast past its end, and off the window, ends at 1;
- typing: "Zoë café" typed into a field is painted with the font's own
  glyphs for ë and é (compared with FreeType's rendering of those code
  points), never as the two glyphs of their bytes;
- idle: an open window of 1,000 faces takes essentially no CPU time.

Usage: everyday_xvfb_test.py zorva-executable [case ...]. Exit 77 (skip)
when Xvfb, xdotool, ImageMagick or xclip is missing.
"""
import ctypes
import ctypes.util
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import Failure, main, require, run  # noqa: E402

FIELD = r'''ZORVA []
w: layout [
    f: field 300 "" [write %TMP%field.txt f/text print ["stored" length? f/text]]
    g: field 300 "other"]
w/text: "paste"
print ["at" f/offset/x + 5 f/offset/y + 8 g/offset/x + 5 g/offset/y + 8]
view w
'''


def sample(size, seed):
    """A one-line text of about size bytes with multi-byte characters."""
    rnd = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz ABCXYZ 0123 ëéüß€ӁЖ"
    out, n = [], 0
    while n < size:
        ch = rnd.choice(letters)
        out.append(ch)
        n += len(ch.encode())
    return "".join(out)


def xclip_owner(s, path):
    """xclip holding the file's text as the clipboard, in the foreground so
    that the test can stop it."""
    return subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", path], env=s.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def clipboard(s):
    """Pastes from another program arrive whole, each time; a copy reaches
    the other program whole."""
    require("xclip")
    sc = s.script(FIELD, "paste")
    fx, fy, gx, gy = (int(v) for v in sc.line("at ").split()[1:])
    wid = s.window("^ZORVA - paste$", sc)
    for size in (5, 5000, 1 << 20):
        text = sample(size, size)
        src = os.path.join(s.tmp, "clip-src.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        owner = xclip_owner(s, src)
        try:
            time.sleep(0.3)
            s.click(wid, fx, fy)
            s.key("ctrl+a", "BackSpace")
            s.key("ctrl+v", "ctrl+v", "ctrl+v", "Return")
            want = len(text.encode()) * 3
            sc.expect("stored %d" % want, timeout=60)
            with open(os.path.join(s.tmp, "field.txt"), encoding="utf-8") as f:
                if f.read() != text * 3:
                    sc.fail("the pasted text of %d bytes differs" % size)
            # The other way: the field's text, made different from what
            # xclip holds, selected and copied.
            s.key("ctrl+a", "BackSpace")
            s.xdo("type", "--delay", 30, "x")
            s.key("ctrl+v", "ctrl+a", "ctrl+c")
            deadline = time.time() + 60   # a long text takes its time on a loaded machine
            while True:
                time.sleep(0.3)
                got = run(["xclip", "-selection", "clipboard", "-o"], s.env, timeout=60).stdout
                if got == "x" + text:
                    break
                if time.time() > deadline:
                    sc.fail("xclip read %d bytes of the %d copied" % (len(got.encode()), len(text.encode()) + 1))
        finally:
            owner.kill()
            owner.wait()
    sc.stop()


SLIDER = r'''ZORVA []
w: layout [s: slider 200x16 [print ["at" s/data]] b: button "b"]
w/text: "drag"
print ["dragger" s/offset/x + 4 s/offset/y + 8 s/offset/x + s/size/x]
view w
'''


def drag(s):
    """A slider dragged fast past its end, beyond the window, reaches 1."""
    sc = s.script(SLIDER, "drag")
    x, y, end = (int(v) for v in sc.line("dragger ").split()[1:])
    wid = s.window("^ZORVA - drag$", sc)
    s.move(wid, x, y)
    s.xdo("mousedown", 1)
    time.sleep(0.1)
    s.xdo("mousemove", "--window", wid, end - 60, y)   # one jump: no moves in between
    s.xdo("mousemove", "--window", wid, end + 400, y + 300)
    time.sleep(0.2)
    s.xdo("mouseup", 1)
    last = None
    for line in sc.drain(1.5):
        if line.startswith("at "):
            last = line
    if last not in ("at 1", "at 1.0"):
        sc.fail("the slider stopped at %r" % last)
    sc.stop()


TYPING = r'''ZORVA []
w: layout [f: field 240 "" font-size 16 [print ["typed" mold f/text length? f/text]]]
w/text: "typing"
print ["at" f/offset/x + 5 f/offset/y + 8 f/offset/x f/offset/y f/size/x f/size/y]
view w
'''


class FreeType:
    """FreeType's own rendering of one code point, loaded as the window's
    painter loads it (light hinting, outlines only): the coverage rows."""

    def __init__(self):
        name = ctypes.util.find_library("freetype") or "libfreetype.so.6"
        self.ft = ctypes.CDLL(name)
        self.lib = ctypes.c_void_p()
        if self.ft.FT_Init_FreeType(ctypes.byref(self.lib)):
            raise Failure("FreeType does not start")

    def glyph(self, path, pixels, code):
        face = ctypes.c_void_p()
        if self.ft.FT_New_Face(self.lib, path.encode(), ctypes.c_long(0), ctypes.byref(face)):
            raise Failure("FreeType cannot open " + path)
        self.ft.FT_Set_Pixel_Sizes(face, ctypes.c_uint(0), ctypes.c_uint(pixels))
        load_render, no_bitmap, target_light = 4, 8, 1 << 16
        if self.ft.FT_Load_Char(face, ctypes.c_ulong(code), ctypes.c_int(load_render | no_bitmap | target_light)):
            raise Failure("FreeType cannot render %x" % code)
        # FT_FaceRec.glyph, then FT_GlyphSlotRec.bitmap (64-bit layouts).
        slot = ctypes.c_void_p.from_address(face.value + 152).value
        rows = ctypes.c_uint.from_address(slot + 152).value
        width = ctypes.c_uint.from_address(slot + 156).value
        pitch = ctypes.c_int.from_address(slot + 160).value
        buf = ctypes.c_void_p.from_address(slot + 168).value
        data = ctypes.string_at(buf, pitch * rows) if rows and buf else b""
        return [[data[r * pitch + c] for c in range(width)] for r in range(rows)]


def find_glyph(shot, mask):
    """Whether the coverage mask shows as ink over white somewhere in shot."""
    mh, mw = len(mask), len(mask[0]) if mask else 0
    ink = [(r, c, 255 - mask[r][c]) for r in range(mh) for c in range(mw) if mask[r][c] > 40]
    for y in range(len(shot) - mh + 1):
        for x in range(len(shot[0]) - mw + 1):
            if all(abs(shot[y + r][x + c] - want) <= 24 for r, c, want in ink):
                return True
    return False


def typing(s):
    """Typed UTF-8 is painted with the glyphs of its characters."""
    sc = s.script(TYPING, "typing")
    fields = [int(v) for v in sc.line("at ").split()[1:]]
    wid = s.window("^ZORVA - typing$", sc)
    s.click(wid, fields[0], fields[1])
    s.type("Zoë café")
    time.sleep(0.3)
    shot = os.path.join(s.tmp, "typing.png")
    if not s.screenshot(wid, shot):
        sc.fail("no screenshot")
    s.key("Return")
    sc.expect('typed "Zoë café" 10')
    region = os.path.join(s.tmp, "typing-field.png")
    fx, fy, fw, fh = fields[2:]
    run(["convert", shot, "-crop", "%dx%d+%d+%d" % (fw, fh, fx, fy), "+repage", region], s.env)
    font = run(["fc-match", "-f", "%{file}", "Arial"], s.env).stdout.strip()
    ft = FreeType()
    rows = gray_rows(s, region)
    for code in (0xEB, 0xE9):   # ë é
        if not find_glyph(rows, ft.glyph(font, 16, code)):
            sc.fail("no glyph U+%04X in the typed text (see %s)" % (code, shot))
    if find_glyph(rows, ft.glyph(font, 16, 0xC3)):   # Ã: a byte painted as a character
        sc.fail("the bytes of a character were painted one by one")
    sc.stop()


def gray_rows(s, path):
    """The image as rows of grey levels."""
    r = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"], env=s.env,
                       capture_output=True, timeout=30)
    w, h = (int(v) for v in s.size_of(path).split("x"))
    return [list(r.stdout[y * w:(y + 1) * w]) for y in range(h)]


IDLE = r'''ZORVA []
faces: copy []
repeat i 1000 [append faces make face [
    offset: as-pair (i - 1 // 40 * 15) (20 * to integer! i - 1 / 40) size: 15x20 text: form i]]
w: make face [text: "idle" size: 600x500 pane: faces]
print "shown"
view w
'''


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime + stime


def idle(s):
    """An open window that nothing happens to sleeps."""
    sc = s.script(IDLE, "idle")
    sc.line("shown")
    s.window("^ZORVA - idle$", sc)
    time.sleep(1)
    before = cpu_ticks(sc.proc.pid)
    time.sleep(2)
    used = (cpu_ticks(sc.proc.pid) - before) / os.sysconf("SC_CLK_TCK")
    if used > 0.04:
        sc.fail("an idle window used %.2f s of CPU in 2 s" % used)
    sc.stop()


if __name__ == "__main__":
    main([clipboard, drag, typing, idle], sys.argv)
