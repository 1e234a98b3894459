#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The layers, lowest first: core, text, eval, natives, then ports, graphics,
view and ffi side by side, then app (the program). platform/ sits beside all
of them: anyone may include it, and it includes nothing of ours. boot/ holds
data (the script modules and the list of natives) that any layer may include.
Of the side-by-side subsystems only view reaches into another: the window
engine paints every face through the graphics canvas, so view may include
graphics (never the reverse, and never ports).
"""
import os
import re
import sys

RANK = {"core": 1, "text": 2, "eval": 3, "natives": 4,
        "ports": 5, "graphics": 5, "view": 5, "ffi": 5, "app": 6}
SIDE = {"platform", "boot"}
ALLOWED = {("view", "graphics")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def area(path):
    return path.split("/", 1)[0] if "/" in path else None


def main(src):
    faults = []
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".h", ".def")):
                continue
            path = os.path.relpath(os.path.join(root, name), src)
            mine = area(path)
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                theirs = area(target)
                if theirs is None or theirs == mine:
                    continue
                if theirs in SIDE:
                    if mine in SIDE:
                        faults.append(f"{path}: includes {target} (platform and boot include nothing of ours)")
                    continue
                if mine in SIDE:
                    faults.append(f"{path}: includes {target} (platform and boot include nothing of ours)")
                elif mine is None or (mine, theirs) in ALLOWED:
                    continue  # the program's entry point sits on top
                elif theirs not in RANK or mine not in RANK:
                    faults.append(f"{path}: includes {target} (unknown layer)")
                elif RANK[theirs] > RANK[mine] or (RANK[theirs] == RANK[mine] and RANK[mine] == 5):
                    faults.append(f"{path}: includes {target} (a layer above or beside its own)")
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")))
