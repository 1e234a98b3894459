"""A virtual X server session for the window tests, driven like a person.

Starts Xvfb on a display it picks itself (-displayfd), runs scripts with the
display module, reads their output line by line, and drives their windows
with xdotool: find a window by title, move and click the mouse, type, press
keys, resize and close windows, take screenshots with ImageMagick's
`import`. Every wait has a time-out and every process started is stopped.

Tests import it and call `Session.open()`, which exits with 77 (skip) when
Xvfb, xdotool or ImageMagick is missing or the server does not start.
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


class Failure(Exception):
    pass


def run(args, env, timeout=STEP_TIMEOUT):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def stop(proc):
    if proc and proc.poll() is None:
        proc.kill()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


class Script:
    """One running script: its output lines arrive in a queue."""

    def __init__(self, session, text, name, env=None, path=None, cwd=None):
        """A script of text written to the session's folder, or (text None)
        the file at path; its process runs in cwd (the session's folder)."""
        self.session = session
        if text is None:
            self.path = path
        else:
            self.path = os.path.join(session.tmp, name + ".zr")
            with open(self.path, "w") as f:
                f.write(text.replace("%TMP%", "%" + session.tmp + "/"))
        self.seen = []
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([session.exe, self.path], env=dict(session.env, **(env or {})), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, cwd=cwd or session.tmp,
                                     encoding="utf-8", errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def state(self):
        """How the process stands, for a failure message."""
        code = self.proc.poll()
        return " (the script is running)" if code is None else " (the script ended with code %d)" % code

    def fail(self, msg):
        raise Failure(msg + "\n--- script output ---\n" + "\n".join(self.seen))

    def line(self, prefix, timeout=STEP_TIMEOUT):
        """The next line that starts with prefix (earlier lines are kept in seen)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if line is None:
                self.lines.put(None)
                self.fail("the script ended before printing " + repr(prefix))
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        self.fail("no " + repr(prefix) + " within the time-out")

    def expect(self, want, timeout=STEP_TIMEOUT):
        got = self.line(want.split(" ")[0], timeout)
        if got != want:
            self.fail("got %r, not %r" % (got, want))

    def drain(self, seconds):
        """Lines printed within the next seconds."""
        out = []
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if line is None:
                self.lines.put(None)
                break
            self.seen.append(line)
            out.append(line)
        return out

    def ends(self, code=0):
        try:
            got = self.proc.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the script did not end")
        self.drain(0.3)
        if got != code:
            self.fail("the script ended with code %d" % got)

    def stop(self):
        stop(self.proc)


class Session:
    def __init__(self, exe, xvfb, display, tmp):
        self.exe, self.xvfb, self.display, self.tmp = exe, xvfb, display, tmp
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("Z2_HEADLESS", None)
        self.env.pop("Z2_VIEW_DEBUG", None)
        # FLTK's preferences come from this home: nothing of the user's.
        self.env["HOME"] = os.path.join(tmp, "home")
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.scripts = []

    @staticmethod
    def open(exe, screen="800x600"):
        for tool in ("Xvfb", "xdotool", "import", "compare"):
            if not shutil.which(tool):
                print("SKIP:", tool, "not installed")
                sys.exit(SKIP)
        r, w = os.pipe()
        try:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
                                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            os.close(r)
            os.close(w)
            print("SKIP: Xvfb did not start")
            sys.exit(SKIP)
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
            print("SKIP: Xvfb did not start")
            sys.exit(SKIP)
        tmp = tempfile.mkdtemp(prefix="zorva-gui-")
        s = Session(os.path.abspath(exe), proc, ":" + number.strip().decode(), tmp)
        try:
            if s.xdo("getmouselocation").returncode != 0:
                raise subprocess.TimeoutExpired("xdotool", 0)
        except subprocess.TimeoutExpired:
            s.close()
            print("SKIP: xdotool cannot talk to Xvfb")
            sys.exit(SKIP)
        return s

    def close(self):
        for sc in self.scripts:
            sc.stop()
        stop(self.xvfb)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def script(self, text, name="script", env=None):
        sc = Script(self, text, name, env)
        self.scripts.append(sc)
        return sc

    def xdo(self, *args):
        return run(["xdotool"] + [str(a) for a in args], self.env)

    def windows(self, title, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", title]
        return self.xdo(*args).stdout.split()

    def window(self, title, script):
        """The id of the visible window titled title (a regular expression)."""
        deadline = time.time() + STEP_TIMEOUT
        while time.time() < deadline:
            ids = self.windows(title)
            if ids:
                time.sleep(0.15)   # its first paint
                return ids[0]
            time.sleep(0.1)
        script.fail("no window " + repr(title) + script.state())

    def gone(self, title, script, timeout=STEP_TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.windows(title):
                return
            time.sleep(0.1)
        script.fail("the window " + repr(title) + " is still on the screen")

    def move(self, wid, x, y):
        # Not --sync: it waits for a motion, which never comes when the
        # pointer is there already.
        self.xdo("mousemove", "--window", wid, x, y)
        time.sleep(0.05)

    def click(self, wid, x, y, button=1, repeat=1):
        self.move(wid, x, y)
        self.xdo("click", "--repeat", repeat, "--delay", 80, button)

    def type(self, text):
        # A character outside the keyboard map is typed by mapping it on a
        # spare key for a moment: slowly, so that the client reads the key
        # before xdotool takes the mapping back, even on a busy machine.
        run = ""
        for ch in text + "\0":
            if ch != "\0" and ord(ch) < 128:
                run += ch
                continue
            if run:
                self.xdo("type", "--delay", 30, run)
                run = ""
            if ch != "\0":
                self.xdo("type", "--delay", 250, ch)
                time.sleep(0.2)

    def key(self, *keys):
        self.xdo("key", "--delay", 30, *keys)

    def wm_delete(self, wid):
        """Asks a window to close the way a window manager's close box does:
        a WM_DELETE_WINDOW client message (xdotool can only destroy it)."""
        import ctypes
        import ctypes.util
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]   # XEvent is 24 longs

        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise Failure("cannot open " + self.display)
        try:
            ev = ClientMessage()
            ev.type = 33   # ClientMessage
            ev.window = int(wid)
            ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            ev.format = 32
            ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            ev.data[1] = 0   # CurrentTime
            x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev))
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    def screenshot(self, wid, path):
        r = run(["import", "-window", wid, path], self.env)
        return r.returncode == 0

    def difference(self, a, b):
        """Differing pixels between two images (compare -metric AE), or None."""
        r = run(["compare", "-metric", "AE", a, b, "null:"], self.env)
        try:
            return int(float(r.stderr.split()[0]))
        except (IndexError, ValueError):
            return None

    def size_of(self, path):
        return run(["identify", "-format", "%wx%h", path], self.env).stdout.strip()


def main(cases, argv):
    """Runs each case (a function taking the session) on one X server; the
    names given after the executable choose some of them. A case that fails
    runs once more: a loaded machine (a CI run beside the network suites)
    now and then misses a time-out that a person would not notice. The first
    failure is printed all the same, so an intermittent fault stays visible."""
    if len(argv) < 2:
        print("usage: test.py zorva-executable [case ...]")
        sys.exit(2)
    chosen = [c for c in cases if len(argv) < 3 or c.__name__ in argv[2:]]
    session = Session.open(argv[1])
    failed = 0
    try:
        for case in chosen:
            for attempt in (1, 2):
                start = time.time()
                try:
                    case(session)
                    print("ok   %-28s %.1fs%s" % (case.__name__, time.time() - start,
                                                  "" if attempt == 1 else " (second try)"))
                    break
                except (Failure, subprocess.TimeoutExpired) as e:
                    print("FAIL %s%s: %s" % (case.__name__, " (first try)" if attempt == 1 else "", e))
                    if attempt == 2:
                        failed += 1
                finally:
                    for sc in session.scripts:
                        sc.stop()
                    session.scripts = []
                    sys.stdout.flush()
    finally:
        session.close()
    sys.exit(1 if failed else 0)


def require(*tools):
    """Skips the test (77) when one of tools, beyond those open() checks,
    is not installed."""
    for tool in tools:
        if not shutil.which(tool):
            print("SKIP:", tool, "not installed")
            sys.exit(SKIP)


def start(session, path, cwd=None):
    """A Script for a file that is there already (an example program), its
    process in cwd: a file requester opens in the current folder, which a
    test may want apart from the script's own. Stopped with the session."""
    sc = Script(session, None, None, path=path, cwd=cwd)
    session.scripts.append(sc)
    return sc


def settled_difference(session, wid, shot, reference, timeout=STEP_TIMEOUT):
    """Screenshots of the window into shot until one equals reference (the
    repaint may not have reached the screen yet) or the time-out passes:
    the last count of differing pixels, None when none could be compared."""
    difference = None
    deadline = time.time() + timeout
    while time.time() < deadline:
        time.sleep(0.3)
        if not session.screenshot(wid, shot):
            continue
        difference = session.difference(shot, reference)
        if difference == 0:
            break
    return difference


def colours(session, path):
    """The number of distinct colours in an image, or None."""
    got = run(["identify", "-format", "%k", path], session.env).stdout.strip()
    return int(got) if got.isdigit() else None


def use_fltk_chooser(session):
    """FLTK's own file chooser, whether or not GTK is installed (which FLTK
    would use otherwise): the same dialog on every machine."""
    prefs = os.path.join(session.env["HOME"], ".fltk", "fltk.org")
    os.makedirs(prefs, exist_ok=True)
    with open(os.path.join(prefs, "fltk.prefs"), "w") as f:
        f.write("; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n"
                "[.]\n\n[./options]\nFNFCUsesGTK:0\n")


def answer_chooser(session, title, name, script):
    """Types name into the file chooser titled title and presses Enter."""
    box = starting_window(session, "^%s$" % title, script)
    session.xdo("windowfocus", "--sync", box)
    time.sleep(0.5)
    session.type(name)
    time.sleep(0.5)
    session.key("Return")


def starting_window(session, title, script):
    """The id of the visible window titled title of a program that is still
    starting, waited for by one xdotool client (search --sync). Polling with
    a new client every tenth of a second while the window was being made
    closed it now and then (the program saw a close and ended); window()
    is for a window the script has said is shown."""
    try:
        ids = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title], session.env).stdout.split()
    except subprocess.TimeoutExpired:
        ids = []
    if not ids:
        script.fail("no window " + repr(title) + script.state())
    time.sleep(0.15)   # its first paint
    return ids[0]
