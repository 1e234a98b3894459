#!/usr/bin/env python3
"""Drives the interactive console through a pseudo-terminal.

    pty_test.py path/to/zorva-view

The console edits lines only when standard input and output are terminals, so
these checks run it on a pseudo-terminal and type at it: editing keys, word
completion, history recall (also in a second session, from the history file),
input that continues over several lines, Ctrl-C in a running loop and at the
prompt, and Ctrl-D. HOME points at a temporary directory, so the user's own
history is never read or written.

Each step waits until the text it expects appears (machines running the tests
may be slow and loaded), and fails with the output seen so far when it does not
appear within the time-out.
"""
import os
import pty
import select
import signal
import sys
import tempfile
import termios
import time

TIMEOUT = float(os.environ.get("ZORVA_PTY_TIMEOUT", "60"))

UP, LEFT = b"\x1b[A", b"\x1b[D"
CTRL_A, CTRL_C, CTRL_D, CTRL_E, BACKSPACE = b"\x01", b"\x03", b"\x04", b"\x05", b"\x7f"


class Failure(Exception):
    pass


class Console:
    """One console process on a pseudo-terminal."""

    def __init__(self, exe, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ZORVA_", "Z2_"))}
        env.update(HOME=home, TERM="xterm", Z2_SKIP_VIEW="1", LC_ALL="C.UTF-8")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(exe, [exe], env)
            finally:
                os._exit(127)
        self.out = b""   # everything read so far
        self.seen = 0    # where the next expectation starts looking

    def read_some(self, deadline):
        wait = max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([self.fd], [], [], min(wait, 0.2))
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the process ended and the terminal closed
            return None
        if not data:
            return None
        self.out += data
        return True

    def expect(self, text, why):
        """Waits until text appears after what earlier steps matched."""
        want = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + TIMEOUT
        while True:
            at = self.out.find(want, self.seen)
            if at >= 0:
                self.seen = at + len(want)
                return
            ended = self.read_some(deadline) is None
            if (ended or time.monotonic() > deadline) and self.out.find(want, self.seen) < 0:
                raise Failure(f"{why}: expected {want!r}; the output ends with:\n"
                              f"{self.out[-600:]!r}\n(the last match ended {len(self.out) - self.seen} bytes before)")

    def appears(self, text, seconds):
        """True when text appears after what earlier steps matched within the
        given time; matches nothing (the next expect still finds it)."""
        want = text.encode()
        deadline = time.monotonic() + seconds
        while self.out.find(want, self.seen) < 0:
            if time.monotonic() > deadline or self.read_some(deadline) is None:
                return self.out.find(want, self.seen) >= 0
        return True

    def absent(self, text, why):
        """Checks that text did not appear in what has been matched so far."""
        if text.encode() in self.out[:self.seen]:
            raise Failure(f"{why}: unexpected {text!r} in {self.out[:self.seen]!r}")

    def result(self, text, why):
        self.expect(f"== {text}\r\n", why)

    def prompt(self, after="the last step"):
        self.expect(">> ", f"prompt after {after}")

    def editing(self):
        """Waits until the line editor has the terminal (no canonical mode).

        The prompt can appear a moment before the editor switches the terminal
        over; keys typed in between would be taken by the terminal's own line
        discipline instead of the editor."""
        deadline = time.monotonic() + TIMEOUT
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise Failure("the line editor never took the terminal")
            time.sleep(0.01)

    def running(self):
        """Waits until the editor has handed the terminal back: the line just
        typed is being evaluated (use it for lines that keep running)."""
        deadline = time.monotonic() + TIMEOUT
        while not termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise Failure("the line editor never gave the terminal back")
            time.sleep(0.01)

    def send(self, data, at_prompt=True):
        if at_prompt:
            self.editing()
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def line(self, text):
        self.send(text + "\r")

    def finish(self, why):
        """Waits for the process to end; returns its exit code."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pid = None
                return os.waitstatus_to_exitcode(status)
            self.read_some(deadline)
        raise Failure(f"{why}: the console did not end; output:\n{self.out[self.seen:]!r}")

    def kill(self):
        if self.pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = None
        os.close(self.fd)


def first_session(c):
    c.expect("ZORVA 2 clone -- ", "banner")
    c.prompt()

    # Editing keys: Ctrl-A, Ctrl-E, the arrows and backspace change the line.
    c.send("rint 40 + 1")
    c.send(CTRL_A + b"p" + CTRL_E + BACKSPACE + b"2\r")
    c.expect("\r\n42\r\n", "Ctrl-A/Ctrl-E/backspace")
    c.prompt()
    c.send("10 * 4")
    c.send(LEFT * 4 + BACKSPACE + b"1\r")
    c.result("44", "left arrow and backspace")
    c.prompt()

    # Completion of defined words: a unique prefix completes with a space
    # after it; several candidates are listed.
    c.line("zq-alpha: 1 zq-beta: 2")
    c.prompt()
    c.send("zq-al\t")
    c.expect("pha ", "unique completion")
    c.send("+ 10\r")
    c.result("11", "completed word evaluates")
    c.prompt()
    c.send("zq-\t\t")
    c.expect("zq-alpha", "candidate list")
    c.expect("zq-beta", "candidate list")
    c.send("b\t\r")
    c.result("2", "completion after a list")
    c.prompt()

    # History: the up arrow brings back the previous line.
    c.line("7 * 6 + 100")
    c.result("142", "line before recall")
    c.prompt()
    c.send(UP + b"\r")
    c.result("142", "recalled line")
    c.prompt()

    # A block left open continues with the continuation prompt; the whole
    # input runs once it is closed. A braced string works the same way.
    c.line("twice: func [x] [")
    c.expect(".. ", "continuation prompt after an open block")
    c.line("    x * 2")
    c.expect(".. ", "continuation prompt inside the block")
    c.line("]")
    c.prompt()
    c.line("twice 21")
    c.result("42", "function typed over three lines")
    c.prompt()
    c.line('length? {ab')
    c.expect(".. ", "continuation prompt after an open string")
    c.line("cd}")
    c.result("5", "string typed over two lines")
    c.prompt()

    # Ctrl-C stops a running loop, also one that traps errors itself, and the
    # session goes on.
    c.line("forever [n: 1]")
    c.running()
    time.sleep(0.3)
    c.send(CTRL_C, at_prompt=False)
    c.expect("** Script error: halted", "Ctrl-C in forever")
    c.prompt()
    c.line("n: 0 forever [attempt [loop 1000 [n: n + 1]]]")
    c.running()
    time.sleep(0.3)
    c.send(CTRL_C, at_prompt=False)
    c.expect("** Script error: halted", "Ctrl-C through attempt")
    c.prompt()
    c.line("n > 0")
    c.result("true", "state after the interrupt")
    c.prompt()

    # Ctrl-C at the prompt drops the typed text and the open input. Keys typed
    # the moment the editor switches the terminal over can be dropped by the
    # terminal itself (seldom, on a loaded machine): each is typed again when
    # nothing answers it; a second copy is dropped with the line all the same.
    c.send("zq-undefined-word")
    if not c.appears("zq-undefined-word", 5):
        c.send("zq-undefined-word")
    c.send(CTRL_C)
    if not c.appears("^C", 5):
        c.send(CTRL_C)
    c.expect("^C", "Ctrl-C at the prompt")
    c.prompt()
    c.line("[1 2")
    c.expect(".. ", "continuation before Ctrl-C")
    c.send(CTRL_C)
    c.prompt()
    c.line("3 + 4")
    c.result("7", "line after Ctrl-C")
    c.absent("not-defined", "text dropped by Ctrl-C was run")
    c.prompt()

    # Ctrl-D ends the session with exit code 0.
    c.send(CTRL_D)
    code = c.finish("Ctrl-D")
    if code != 0:
        raise Failure(f"Ctrl-D: exit code {code}, expected 0")


def second_session(c):
    """The history of the first session is there after a restart."""
    c.prompt()
    c.send(UP + b"\r")
    c.result("7", "history recalled from the file")
    c.prompt()
    c.line("quit")
    code = c.finish("quit")
    if code != 0:
        raise Failure(f"quit: exit code {code}, expected 0")


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="zorva-pty-") as home:
        for step in (first_session, second_session):
            c = Console(exe, home)
            try:
                step(c)
            except Failure as e:
                print(f"FAIL {step.__name__}: {e}")
                sys.exit(1)
            finally:
                c.kill()
        history = os.path.join(home, ".zorva_history")
        if not os.path.exists(history):
            print("FAIL: no history file")
            sys.exit(1)
        mode = os.stat(history).st_mode & 0o777
        if mode & 0o077:
            print(f"FAIL: history file readable by others (mode {mode:o})")
            sys.exit(1)
    print("pty_test: all steps passed")


if __name__ == "__main__":
    main()
