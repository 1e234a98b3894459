#!/usr/bin/env python3
"""Writes that fail keep the old file and say so.

    full_disk_test.py path/to/zorva-view

A full disk is a file-size limit (RLIMIT_FSIZE of 64 KiB) on the interpreter,
with SIGXFSZ left at its default (the interpreter must not die of it), and the
device /dev/full. Every way of writing a file is tried with 200,000 bytes over
a file holding "GOOD CONTENT": each must raise "cannot-write" naming the file
and the system's reason, and leave the old contents and no temporary file
behind. A directory where no file can be made (run as an unprivileged user
when the test runs as root) shows the quiet none of a file that cannot be
created, and a writable file there is still written, or kept on failure.
"""
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile

OLD = b"GOOD CONTENT\n"
BIG = 'big: head insert/dup copy "" "x" 200000 '
NOISE = ('img: make image! 200x200 random/seed 1 '
         'repeat i 40000 [poke img i random 255.255.255.255] ')
LIMIT = 64 << 10


def run(exe, cwd, code, limit=None, user=None):
    def setup():
        os.umask(0o022)
        if limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ZORVA_", "Z2_"))}
    env["Z2_SKIP_VIEW"] = "1"
    p = subprocess.run([exe, "--do", code], cwd=cwd, env=env, preexec_fn=setup,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    lines = [l for l in p.stdout.decode("latin-1").splitlines() if not l.startswith("ZORVA 2 clone")]
    return p.returncode, lines


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, what, ok, detail=""):
        if not ok:
            self.failures += 1
            print(f"FAIL: {what} {detail}")


def full_disk_cases(exe, root, checks):
    # name, code (the file is f), what the error names
    png = os.path.join(root, "good.png")
    rc, out = run(exe, root, NOISE + "save %good.png make image! 2x2")
    checks.expect("a small PNG is saved", rc == 0 and os.path.getsize(png) > 0, out)
    cases = [
        ("write", BIG + "write %f big", None),
        ("write/binary", BIG + "write/binary %f to binary! big", None),
        ("write/lines", BIG + "write/lines %f reduce [big]", None),
        ("write/append", BIG + "write/append %f big", None),
        ("save of a value", BIG + "save %f big", None),
        ("save of a block", BIG + "save %f reduce [big big]", None),
        ("save of a PNG image", NOISE + "save %f.png img", "f.png"),
        ("insert into a file port", BIG + "p: open %f insert p big", None),
        ("insert at the tail of a port", BIG + "p: open %f insert tail p big", None),
        ("insert into a /seek port", BIG + "p: open/seek %f insert skip p 4 big", None),
    ]
    for name, code, file in cases:
        d = tempfile.mkdtemp(dir=root)
        file = file or "f"
        target = os.path.join(d, file)
        old = open(png, "rb").read() if file.endswith(".png") else OLD
        with open(target, "wb") as f:
            f.write(old)
        rc, out = run(exe, d, code, limit=LIMIT)
        text = " ".join(out)
        checks.expect(name + ": raises cannot-write with the file and the reason",
                      rc == 1 and "cannot-write" in text and "/" + file + " " in text and "File too large" in text,
                      f"exit {rc}: {out}")
        checks.expect(name + ": the old contents survive", open(target, "rb").read() == old)
        checks.expect(name + ": no file is left beside it", os.listdir(d) == [file], os.listdir(d))

    # Closing a port after a failed insert, and writes to a device that is full.
    d = tempfile.mkdtemp(dir=root)
    with open(os.path.join(d, "f"), "wb") as f:
        f.write(OLD)
    probes = [
        (BIG + "p: open %f attempt [insert p big] close p print read %f", ["GOOD CONTENT", ""], 0),
        ('write %/dev/full "x"', ["** Script error: cannot-write /dev/full No space left on device"], 1),
        ('write/append %/dev/full "x"', ["** Script error: cannot-write /dev/full No space left on device"], 1),
        ('save %/dev/full [a b]', ["** Script error: cannot-write /dev/full No space left on device"], 1),
        ('p: open %/dev/full insert p "x"', ["** Script error: cannot-write /dev/full No space left on device"], 1),
    ]
    for code, want, want_rc in probes:
        rc, out = run(exe, d, code, limit=LIMIT)
        checks.expect(code, rc == want_rc and out == want, f"exit {rc}: {out}")


def replacing_keeps_the_file_cases(exe, root, checks):
    d = tempfile.mkdtemp(dir=root)
    mode_file = os.path.join(d, "private")
    with open(mode_file, "wb") as f:
        f.write(OLD)
    os.chmod(mode_file, 0o640)
    with open(os.path.join(d, "target"), "wb") as f:
        f.write(OLD)
    os.symlink("target", os.path.join(d, "link"))
    rc, out = run(exe, d, 'write %private "new" save %link [a] write %fresh "x" print "done"')
    checks.expect("writes in a plain directory", rc == 0 and out == ["done"], out)
    checks.expect("the permissions of a replaced file stay",
                  stat.S_IMODE(os.stat(mode_file).st_mode) == 0o640 and open(mode_file).read() == "new")
    checks.expect("a new file gets the mode of the umask", stat.S_IMODE(os.stat(os.path.join(d, "fresh")).st_mode) == 0o644)
    checks.expect("a link stays a link to its replaced file",
                  os.path.islink(os.path.join(d, "link")) and open(os.path.join(d, "target")).read() == "a")
    checks.expect("no file is left behind", sorted(os.listdir(d)) == ["fresh", "link", "private", "target"],
                  os.listdir(d))


def read_only_directory_cases(exe, root, checks):
    user = 65534 if os.geteuid() == 0 else None  # root writes anywhere: test as nobody
    d = tempfile.mkdtemp(dir=root)
    os.chmod(d, 0o755)
    ro = os.path.join(d, "ro")
    os.mkdir(ro)
    for name, mode in (("f", 0o666), ("locked", 0o444)):
        with open(os.path.join(ro, name), "wb") as f:
            f.write(OLD)
        os.chmod(os.path.join(ro, name), mode)
    os.chmod(ro, 0o555)
    cases = [
        # code, expected output, exit code, contents of ro/f afterwards
        ('print mold write %ro/new "x" print mold save %ro/new "x" print mold write %ro/locked "x"',
         ["none", "%ro/new", "none"], 0, OLD),
        ('print mold write %ro/f "NEW"', ["%ro/f"], 0, b"NEW"),
        (BIG + "write %ro/f big", None, 1, b"NEW"),
    ]
    for code, want, want_rc, contents in cases:
        rc, out = run(exe, d, code, limit=LIMIT, user=user)
        if want is None:
            ok = rc == want_rc and "cannot-write" in " ".join(out)
        else:
            ok = rc == want_rc and out == want
        checks.expect("read-only directory: " + code[-40:], ok, f"exit {rc}: {out}")
        checks.expect("read-only directory: contents after " + code[-40:],
                      open(os.path.join(ro, "f"), "rb").read() == contents)
    checks.expect("read-only directory: nothing new in it",
                  sorted(os.listdir(ro)) == ["f", "locked"] and open(os.path.join(ro, "locked"), "rb").read() == OLD,
                  os.listdir(ro))
    os.chmod(ro, 0o755)


def main():
    exe = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="zorva-full-disk-")
    os.chmod(root, 0o755)
    checks = Checks()
    try:
        full_disk_cases(exe, root, checks)
        replacing_keeps_the_file_cases(exe, root, checks)
        read_only_directory_cases(exe, root, checks)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if checks.failures:
        sys.exit(1)
    print("full_disk_test: failed writes keep the old file and raise cannot-write")


if __name__ == "__main__":
    main()
