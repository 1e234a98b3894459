#!/usr/bin/env python3
"""Interactive window workloads behind `make bench`, side by side with
Tcl/Tk 8.6 doing the same on the same X server (Xvfb).

Each program in bench/desktop/ opens a window; xdotool then drives it as a
person would, and what is measured is the CPU time the program's process
spent (user + system, from /proc) from the first event until the screen has
settled, so the X server's and xdotool's own work is left out:

- keys N: 20 keys typed at the end of an area (Tk: a text widget) of N
  lines, N = 10, 2,000 and 6,000; milliseconds of CPU a key;
- buttons: 40 pointer moves and 30 clicks over a window of 1,000 buttons;
  milliseconds of CPU in all;
- idle: an open window of 1,000 faces left alone for 5 s; percent of a core.

Usage: desktop.py path/to/zorva-view [workload ...]
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop")
SETTLE = 1.0   # seconds for the last events to be handled and painted


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.time() + 15
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 32)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ":" + number.strip().decode()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Program:
    def __init__(self, cmd, title, env):
        self.env = env
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wid = None
        deadline = time.time() + 30
        while time.time() < deadline and not self.wid:
            ids = self.xdo("search", "--onlyvisible", "--name", title).split()
            self.wid = ids[0] if ids else None
            time.sleep(0.2)
        if not self.wid:
            self.stop()
            raise RuntimeError("no window " + title)
        time.sleep(1.0)   # the first paint

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True, timeout=60).stdout

    def cpu(self):
        return cpu_seconds(self.proc.pid)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def keys(program, lines):
    program.xdo("mousemove", "--window", program.wid, 100, 100, "click", 1)
    program.xdo("key", "ctrl+End")
    time.sleep(SETTLE)
    before = program.cpu()
    program.xdo("type", "--delay", 50, "abcdefghij klmnopqrs")
    time.sleep(SETTLE)
    return (program.cpu() - before) * 1000 / 20


def buttons(program):
    program.xdo("mousemove", "--window", program.wid, 5, 5)
    time.sleep(SETTLE)
    before = program.cpu()
    for i in range(40):
        program.xdo("mousemove", "--window", program.wid, 12 + (i * 23) % 950, 9 + (i * 37) % 440)
    for i in range(30):
        program.xdo("mousemove", "--window", program.wid, 12 + (i * 47) % 950, 9 + (i * 17) % 440, "click", 1)
    time.sleep(SETTLE)
    return (program.cpu() - before) * 1000


def idle(program):
    before = program.cpu()
    time.sleep(5)
    return (program.cpu() - before) / 5 * 100


def main(argv):
    if len(argv) < 2:
        print("usage: desktop.py zorva-view [workload ...]")
        return 2
    for tool in ("Xvfb", "xdotool", "wish"):
        if not shutil.which(tool):
            print("desktop workloads skipped:", tool, "not installed")
            return 0
    zorva = os.path.abspath(argv[1])
    chosen = argv[2:]
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("Z2_HEADLESS", None)
    rows = []
    try:
        def both(name, script, tcl, measure, extra_env=None, unit=""):
            if chosen and name.split()[0] not in chosen:
                return
            e = dict(env, **(extra_env or {}))
            got = []
            for cmd in ([zorva, os.path.join(HERE, script)], ["wish", os.path.join(HERE, tcl)] if tcl else None):
                if cmd is None:
                    got.append(None)
                    continue
                p = Program(cmd, script.split(".")[0] if cmd[0] == zorva else tcl.split(".")[0], e)
                try:
                    got.append(measure(p))
                finally:
                    p.stop()
            rows.append((name, got[0], got[1], unit))

        for n in (10, 2000, 6000):
            both("keys %d" % n, "keys.zr", "keys.tcl", lambda p, n=n: keys(p, n), {"LINES": str(n)}, "ms/key")
        both("buttons", "buttons.zr", "buttons.tcl", buttons, unit="ms")
        both("idle", "idle.zr", None, idle, unit="% core")
    finally:
        xvfb.kill()
        xvfb.wait()
    print("%-12s %10s %10s %8s  %s" % ("workload", "zorva", "tk", "ratio", "unit"))
    for name, z, t, unit in rows:
        ratio = "-" if not t or z is None else "%.2f" % (z / t)
        print("%-12s %10s %10s %8s  %s" % (name, "%.2f" % z if z is not None else "-",
                                            "%.2f" % t if t is not None else "-", ratio, unit))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
