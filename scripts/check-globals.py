#!/usr/bin/env python3
"""Fails when the core, text or eval objects define writable data that is not
in the allowed list.

The interpreter's state lives in one structure (core/interp.h); a variable
that is written at run time and sits at namespace scope, or in a function
as a static, is state kept outside it. This check reads the symbols of the
compiled objects (nm: sections .bss and .data, not the relocated constants
of .data.rel.ro) so that adding one is a
decision recorded in scripts/writable-globals.txt, with its reason, rather
than an accident. A listed symbol that no longer exists fails too, so the
list stays true.

Usage: check-globals.py OBJECT_DIR ALLOWED_LIST
OBJECT_DIR is the object directory of the sources (build/CMakeFiles/
zorva_core.dir/src); the objects of core/, text/ and eval/ are read.
"""
import os
import re
import subprocess
import sys

LAYERS = ("core", "text", "eval")
# Compiler-made data: one-time initialisation guards, virtual tables, type
# information.
COMPILER_MADE = ("guard variable for ", "vtable for ", "typeinfo for ", "typeinfo name for ")
# Constant tables that hold addresses live in .data.rel.ro: written once by
# the loader, then read-only.
READ_ONLY_AFTER_START = (".data.rel.ro",)


def normalise(symbol):
    """Drops parameter lists, so a function's static is named by function."""
    s = symbol.replace("(anonymous namespace)", "{anon}")
    while True:
        t = re.sub(r"\([^()]*\)", "()", s)
        if t == s:
            break
        s = t
    return s.replace("()()", "()")


def writable(obj_dir):
    found = set()
    for layer in LAYERS:
        folder = os.path.join(obj_dir, layer)
        if not os.path.isdir(folder):
            sys.exit(f"no objects in {folder}: build first")
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".o"):
                continue
            out = subprocess.run(["nm", "-C", "-f", "sysv", "--defined-only", os.path.join(folder, name)],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                parts = [p.strip() for p in line.split("|")]
                if len(parts) < 7 or parts[2] not in ("b", "B", "d", "D"):
                    continue
                symbol, section = parts[0], parts[6]
                if not section.startswith((".bss", ".data")) or section.startswith(READ_ONLY_AFTER_START):
                    continue
                if symbol.startswith(COMPILER_MADE):
                    continue
                source = f"{layer}/{name[:-2]}"
                found.add(f"{source} {normalise(symbol)}")
    return found


def allowed(path):
    entries = set()
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                entries.add(" ".join(line.split()))
    return entries


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    have = writable(sys.argv[1])
    ok = allowed(sys.argv[2])
    new = sorted(have - ok)
    gone = sorted(ok - have)
    for entry in new:
        print(f"writable global not in the list: {entry}")
    for entry in gone:
        print(f"listed global no longer defined: {entry}")
    if new or gone:
        print(f"keep state in core/interp.h, or record the decision in {sys.argv[2]}")
        return 1
    print(f"{len(have)} writable globals, all listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
