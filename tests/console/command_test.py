#!/usr/bin/env python3
"""Runs a script as a command through its "#!/usr/bin/env zorva" line.

    command_test.py path/to/zorva-view path/to/script.zr

The directory of the executable (which holds the zorva link) goes first on
PATH, so the kernel finds the interpreter the way it would after an install.
The script prints its title and its arguments.
"""
import os
import subprocess
import sys


def main():
    exe, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ZORVA_", "Z2_"))}
    env.update(PATH=os.path.dirname(exe) + os.pathsep + env.get("PATH", ""), Z2_SKIP_VIEW="1")
    p = subprocess.run([script, "one", "two words", "--help"], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    got = p.stdout.decode("latin-1").splitlines()
    args = '["one" "two words" "--help"]'
    want = ["ZORVA 2 clone -- 2.7.8.3.1 (zeri30-2026-11-28)", "Arguments", args, args, args, "4"]
    if p.returncode != 0 or got != want:
        print(f"FAIL: exit code {p.returncode}\n  expected:\n    " + "\n    ".join(want) +
              "\n  actual:\n    " + "\n    ".join(got))
        sys.exit(1)
    print("command_test: the script ran as a command")


if __name__ == "__main__":
    main()
