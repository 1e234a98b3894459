#!/usr/bin/python3
"""Benchmark runner behind `make bench`.

For every workload NAME.zr in this folder, runs it and its peers (NAME.py,
NAME.lua, NAME.pl, NAME.tcl) side by side with hyperfine, checks that every
program prints the same answer (whitespace-normalised; the interpreter's
banner line is not part of the answer), measures peak memory with GNU time,
and prints one table with the zorva/python3 time and memory ratios. Start-up
(every module loaded) is timed the same way.

Usage: run.py path/to/zorva-view [workload ...]
Environment: BENCH_RUNS (runs per program, default 5), BENCH_PEERS (a
comma-separated list of the peers to time, default all), BENCH_SCALES (e.g.
"1,2,4,8": instead of the table, run the named workloads that read
BENCH_SCALE at each of these sizes and print how every program's time grows).
"""
import http.server
import json
import math
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


# The Python peer is Debian's optimised interpreter (with Pillow and pycairo
# from python3-pil and python3-cairo), never a `python3` first on PATH: a
# version manager's build without optimisation would flatter every ratio.
PYTHON = "/usr/bin/python3"
PEERS = [("python3", ".py", [PYTHON]), ("lua5.4", ".lua", ["lua5.4"]),
         ("perl", ".pl", ["perl"]), ("tclsh", ".tcl", ["tclsh"])]
RUNS = os.environ.get("BENCH_RUNS", "5")
# BENCH_PEERS=python3 (a comma-separated list) times only those peers, for
# quick side-by-side checks while working on the interpreter.
if os.environ.get("BENCH_PEERS"):
    _wanted = os.environ["BENCH_PEERS"].split(",")
    PEERS = [p for p in PEERS if p[0] in _wanted]


BANNER = "ZORVA 2 clone -- "


def output_of(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    text = p.stdout.decode("latin-1")
    # The interpreter prints its banner before it runs a script; the answer
    # is what follows it.
    if text.startswith(BANNER):
        text = text.split("\n", 1)[1] if "\n" in text else ""
    return " ".join(text.split()), p.returncode


def peak_kib(cmd):
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=600)
    lines = p.stderr.decode("latin-1").strip().splitlines()
    try:
        return int(lines[-1])
    except (ValueError, IndexError):
        return None


def hyperfine(cmds, cpu=False):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    args = ["hyperfine", "-N", "-w", "1", "-r", RUNS, "--export-json", path, "--style", "none"]
    subprocess.run(args + [" ".join(c) for c in cmds], stdout=subprocess.DEVNULL, check=True)
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    if cpu:  # mean user+system seconds: steadier than wall time on a busy machine
        return [r["user"] + r["system"] for r in data["results"]]
    return [r["median"] for r in data["results"]]


def fmt_time(t):
    return "-" if t is None else ("%.3f" % t)


class PageHandler(http.server.BaseHTTPRequestHandler):
    """The page the network workloads read: 4 KiB of text."""
    page = b"0123456789abcdef" * 256

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.page)))
        self.end_headers()
        self.wfile.write(self.page)


def start_page_server():
    """Serves the page on a loopback port for the whole run; its url goes to
    the workloads in BENCH_HTTP_URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    os.environ["BENCH_HTTP_URL"] = "http://127.0.0.1:%d/page" % server.server_address[1]
    os.environ.setdefault("no_proxy", "*")


def start_xvfb():
    """An Xvfb on a free display for the workloads that open windows (their
    Tk peers need one); (process, ":N") or (None, None) when it cannot start."""
    if not shutil.which("Xvfb"):
        return None, None
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([r], [], [], 10)
        chunk = os.read(r, 32) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip().isdigit():
        proc.kill()
        return None, None
    return proc, ":" + number.strip().decode()


def commands_of(zorva, name):
    """The workload's command lines, ZORVA's first, with the peers that have
    a program for it, and their labels."""
    cmds = [[zorva, os.path.join(HERE, name + ".zr")]]
    labels = ["zorva"]
    for label, ext, prefix in PEERS:
        path = os.path.join(HERE, name + ext)
        if os.path.exists(path):
            cmds.append(prefix + [path])
            labels.append(label)
    return cmds, labels


def growth(zorva, names, scales):
    """Times each workload's programs at each size (BENCH_SCALE); a program
    whose time grows linearly with the data shows growth equal to the
    largest scale over the smallest."""
    for name in names:
        cmds, labels = commands_of(zorva, name)
        table = []
        for sc in scales:
            os.environ["BENCH_SCALE"] = str(sc)
            outs = [output_of(c)[0] for c in cmds]
            check = "ok" if all(o == outs[0] for o in outs) else "MISMATCH"
            table.append((sc, hyperfine(cmds, cpu=True), check))
        os.environ.pop("BENCH_SCALE", None)
        print("%s: CPU seconds (user+system, mean of %s runs) at each scale" % (name, RUNS))
        print("scale  " + "  ".join("%8s" % l for l in labels) + "  zorva/py  check")
        for sc, times, check in table:
            t = dict(zip(labels, times))
            ratio = "%.2f" % (t["zorva"] / t["python3"]) if "python3" in t else "-"
            print("%5d  " % sc + "  ".join("%8.3f" % x for x in times) + "  %8s  %s" % (ratio, check))
        first, last = table[0], table[-1]
        print("growth x%d -> " % (last[0] // first[0]) +
              "  ".join("%s %.1f" % (l, b / a) for l, a, b in zip(labels, first[1], last[1])))


def main():
    zorva = os.path.abspath(sys.argv[1])
    if os.environ.get("BENCH_SCALES"):
        names = sys.argv[2:]
        growth(zorva, names, [int(x) for x in os.environ["BENCH_SCALES"].split(",")])
        return
    start_page_server()
    wanted = sys.argv[2:]
    names = sorted(f[:-3] for f in os.listdir(HERE) if f.endswith(".zr"))
    if wanted:
        names = [n for n in names if n in wanted]
    env_note = "zorva: %s\npython3: %s" % (zorva, PYTHON)
    print(env_note)
    header = ["workload", "zorva"] + [p[0] for p in PEERS] + ["zorva/py", "mem zorva", "mem py", "mem/py", "check"]
    rows, ratios, mem_ratios, problems = [], [], [], []
    # Workloads named gui_* or layout*, and view_open (its peer is Tk), open
    # windows: they run on the display there is, else on an Xvfb of their
    # own, so that both sides map and paint a real window. The other view_*
    # workloads drive the engine with its headless test words.
    def windowed(name):
        return name.startswith(("gui_", "layout")) or name == "view_open"

    xvfb, own_display = None, None
    if any(windowed(n) for n in names) and not os.environ.get("DISPLAY"):
        xvfb, own_display = start_xvfb()
    for name in names:
        if windowed(name) and own_display:
            os.environ["DISPLAY"] = own_display
        elif own_display:
            os.environ.pop("DISPLAY", None)
        cmds, labels = commands_of(zorva, name)
        outs = [output_of(c) for c in cmds]
        expected = outs[1][0] if len(outs) > 1 else outs[0][0]
        check = "ok"
        for label, (out, rc) in zip(labels, outs):
            if out != expected or rc != 0:
                check = "MISMATCH"
                problems.append("%s/%s printed %r (exit %d), expected %r" % (name, label, out[:80], rc, expected[:80]))
        times = dict(zip(labels, hyperfine(cmds)))
        mem_z = peak_kib(cmds[0])
        mem_p = peak_kib(cmds[1]) if "python3" in labels else None
        ratio = times["zorva"] / times["python3"] if "python3" in times else None
        if ratio:
            ratios.append(ratio)
        mem_ratio = mem_z / mem_p if mem_z and mem_p else None
        if mem_ratio:
            mem_ratios.append((mem_ratio, name))
        rows.append([name, fmt_time(times.get("zorva"))] + [fmt_time(times.get(p[0])) for p in PEERS] +
                    ["-" if ratio is None else "%.2f" % ratio,
                     "-" if mem_z is None else "%d MiB" % (mem_z // 1024),
                     "-" if mem_p is None else "%d MiB" % (mem_p // 1024),
                     "-" if mem_ratio is None else "%.2f" % mem_ratio, check])
    if own_display:
        os.environ.pop("DISPLAY", None)
    if xvfb:
        xvfb.kill()
        xvfb.wait()
    # Start-up with every module loaded, against the peers' empty programs.
    # (hyperfine runs commands without a shell, splitting them at spaces, so
    # an empty argument cannot be passed: Lua gets a statement that does
    # nothing.)
    empty = {"python3": [PYTHON, "-c", "pass"], "lua5.4": ["lua5.4", "-e", "x=0"]}
    start_labels = ["zorva"] + [p[0] for p in PEERS if p[0] in empty]
    st = dict(zip(start_labels, hyperfine([[zorva, "--do", "quit"]] + [empty[l] for l in start_labels[1:]])))
    rows.append(["start-up", fmt_time(st["zorva"])] + [fmt_time(st.get(p[0])) for p in PEERS] +
                ["-" if "python3" not in st else "%.2f" % (st["zorva"] / st["python3"]), "-", "-", "-", "ok"])
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths)))
    print("median seconds, %s runs each, measured side by side" % RUNS)
    print(line(header))
    for r in rows:
        print(line(r))
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean zorva/python3 over workloads: %.2f (max %.2f)" % (gm, max(ratios)))
    if mem_ratios:
        worst = max(mem_ratios)
        print("peak memory zorva/python3: max %.2f (%s)" % worst)
    print("start-up median: %.1f ms" % (st["zorva"] * 1000))
    for p in problems:
        print("problem:", p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
