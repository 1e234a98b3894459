#!/usr/bin/env python3
"""Runs a file of script cases through the real executable.

A case file is a list of console transcripts separated by blank lines. Each
case runs in a fresh interpreter: its ">> " lines are typed at the console, and
every other line is output the case expects, in order (standard output and the
error stream together, trailing spaces ignored). Lines starting with ";;" are
comments.

    ;; arithmetic
    >> 1 + 2 * 3
    == 9
    >> 1 / 0
    ** Script error: divide-by-zero

A case whose first line starts with "$ " runs the executable with those
arguments instead of the console (the text after "<<< " on a following line,
if any, is its standard input), and may end with "exit N" to check the exit
code (0 by default for console cases, not checked otherwise). In a "$ " case,
"{here}" stands for the directory of the case file (in the arguments, the
input and the expected lines), and leading NAME=value arguments set
environment variables for that run (NAME=<unset> removes one); every case
otherwise runs with Z2_SKIP_VIEW=1.

The "** not-defined" diagnostic listing is ignored unless a case expects it.
"""
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TIMEOUT = 60


def parse_cases(path):
    cases, cur = [], []
    with open(path, encoding="latin-1") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith(";;"):
                continue
            if not line.strip():
                if cur:
                    cases.append(cur)
                    cur = []
                continue
            cur.append((lineno, line))
    if cur:
        cases.append(cur)
    return cases


def run_case(exe, case, here):
    first_line = case[0][0]
    lines = [l for _, l in case]
    expect_exit = None
    if lines and lines[-1].startswith("exit "):
        expect_exit = int(lines[-1].split()[1])
        lines = lines[:-1]
    env = dict(os.environ, Z2_SKIP_VIEW="1")
    if lines[0].startswith("$ "):
        lines = [l.replace("{here}", here) for l in lines]
        args = shlex.split(lines[0][2:])
        while args and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", args[0]):
            name, value = args.pop(0).split("=", 1)
            if value == "<unset>":
                env.pop(name, None)
            else:
                env[name] = value
        stdin = ""
        expected = []
        for l in lines[1:]:
            if l.startswith("<<< "):
                stdin += l[4:] + "\n"
            else:
                expected.append(l)
        code_text = lines[0]
    else:
        args = []
        inputs = [l[3:] for l in lines if l.startswith(">> ")]
        expected = [l for l in lines if not l.startswith(">> ")]
        stdin = "".join(i + "\n" for i in inputs)
        code_text = "\n".join(">> " + i for i in inputs)
        if expect_exit is None:
            expect_exit = 0
    try:
        p = subprocess.run([exe] + args, input=stdin.encode("latin-1"), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=TIMEOUT, env=env)
        out = p.stdout.decode("latin-1")
        rc = p.returncode
    except subprocess.TimeoutExpired:
        return (first_line, code_text, expected, ["<timed out>"], None, expect_exit)
    got = []
    for l in out.split("\n"):
        if not args:
            # Drop the banner and the prompts the console prints.
            if l.startswith("ZORVA 2 clone -- "):
                continue
            while l.startswith(">> "):
                l = l[3:]
            if l == ">>" or l == ">> ":
                continue
        got.append(l.rstrip())
    while got and got[-1] == "":
        got.pop()
    if not any(e.startswith("** not-defined") for e in expected):
        got = [g for g in got if not g.startswith("** not-defined '")]
    exp = [e.rstrip() for e in expected]
    ok = got == exp and (expect_exit is None or rc == expect_exit)
    if rc < 0:
        ok = False
    return None if ok else (first_line, code_text, exp, got, rc, expect_exit)


def main():
    exe, path = sys.argv[1], sys.argv[2]
    cases = parse_cases(path)
    with ThreadPoolExecutor(max_workers=4) as pool:
        here = os.path.dirname(os.path.abspath(path))
        results = list(pool.map(lambda c: run_case(exe, c, here), cases))
    failures = [r for r in results if r]
    name = os.path.basename(path)
    for line, code, exp, got, rc, want_rc in failures:
        print(f"FAIL {name}:{line}\n  code:\n    " + code.replace("\n", "\n    "))
        print("  expected:\n    " + "\n    ".join(exp))
        print("  actual:\n    " + "\n    ".join(got))
        if rc is not None and (rc < 0 or (want_rc is not None and rc != want_rc)):
            print(f"  exit code {rc}, expected {want_rc}")
    print(f"{name}: {len(cases) - len(failures)}/{len(cases)} cases passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
