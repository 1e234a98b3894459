#!/usr/bin/env python3
"""The protocol clients against servers that never give the awaited reply.

Usage: endless_servers_test.py path/to/zorva-view

Scripted servers on loopback that flood unrelated lines, drip them slowly,
or accept and then stall, at the start of a dialogue and in its middle. Each
read must end with the client's failure result (none, the block read so
far, or the SMTP port's error), after at most one time-out: the 12 s wait
for a reply of the FTP, POP3, IMAP and SMTP clients, the 15 s without data
of HTTP. The cases that wait out a time-out run side by side, so the whole
file takes about one HTTP time-out.
"""
import os
import socket
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sockets_http_test as common  # noqa: E402

REPLY_WAIT = 12  # seconds a client waits for one reply
HTTP_STALL = 15  # seconds without data that end an HTTP read


class Peer:
    """The server side of one connection: lines in, bytes out."""

    def __init__(self, conn):
        self.conn = conn
        self.f = conn.makefile("rb")

    def line(self):
        got = self.f.readline()
        if not got:
            raise OSError("client gone")
        return got.decode("latin-1").rstrip("\r\n")

    def send(self, text):
        self.conn.sendall(text.encode("latin-1"))

    def flood(self, line):
        """Sends the line until the client hangs up."""
        chunk = (line + "\r\n").encode() * 1000
        while True:
            self.conn.sendall(chunk)

    def drip(self, line):
        """Sends the line twice a second until the client hangs up."""
        while True:
            self.conn.sendall((line + "\r\n").encode())
            time.sleep(0.5)

    def stall(self):
        """Reads and discards until the client hangs up; never answers."""
        while self.conn.recv(65536):
            pass


def served(handler):
    """A TcpServer handler that runs handler(peer) and closes the peer."""
    def serve(conn):
        p = Peer(conn)
        try:
            handler(p)
        finally:
            p.f.close()
    return serve


def greet_then(greeting, then):
    """A server that greets, then floods, drips or stalls."""
    def handler(p):
        p.send(greeting)
        then(p)
    return served(handler)


def imap(at, then):
    """An IMAP server that says OK to every command before `at`, then hands
    the connection over."""
    def handler(p):
        p.send("* OK ready\r\n")
        while True:
            tag, _, cmd = p.line().partition(" ")
            verb = cmd.split(" ")[0].upper()
            if verb == at:
                return then(p)
            p.send(f"{tag} OK {verb} done\r\n")
    return served(handler)


def imap_fetch_then_flood(p):
    p.send("* 1 FETCH (BODY[] {5}\r\nhello)\r\n")
    p.flood("* 1 FETCH (FLAGS (\\Seen))")


def pop(after_login):
    """A POP3 server without CAPA that logs in, then hands over STAT."""
    def handler(p):
        p.send("+OK ready\r\n")
        while True:
            verb = p.line().split(" ")[0].upper()
            if verb == "CAPA":
                p.send("-ERR no\r\n")
            elif verb == "STAT":
                return after_login(p)
            else:
                p.send("+OK\r\n")
    return served(handler)


def pop_one_then_stall(p):
    p.send("+OK 2 20\r\n")
    p.line()  # RETR 1
    p.send("+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n")
    p.line()  # RETR 2
    p.stall()


def ftp(on_transfer):
    """An FTP server that logs in and opens a passive data connection, then
    hands over RETR or STOR with the data socket."""
    def handler(p):
        p.send("220 ready\r\n")
        data = None
        while True:
            verb = p.line().split(" ")[0].upper()
            if verb == "USER":
                p.send("230 in\r\n")
            elif verb == "PASV":
                data = socket.socket()
                data.bind(("127.0.0.1", 0))
                data.listen(1)
                port = data.getsockname()[1]
                p.send(f"227 ok (127,0,0,1,{port >> 8},{port & 255})\r\n")
            elif verb in ("RETR", "STOR"):
                d, _ = data.accept()
                try:
                    return on_transfer(p, d)
                finally:
                    d.close()
                    data.close()
            else:
                p.send("200 ok\r\n")
    return served(handler)


def ftp_data_stalls(p, d):
    p.send("150 here\r\n")
    d.send(b"half")
    p.stall()  # neither more data nor the closing reply


def ftp_no_closing_reply(p, d):
    p.send("150 go\r\n")
    while d.recv(65536):  # takes the data, then never confirms it
        pass
    p.stall()


stall = served(Peer.stall)


SMTP_INSERT = ('p: open [scheme: \'esmtp host: "127.0.0.1" port-id: {port}] '
               'print get in disarm try [insert p [a@x.org b@y.org "x"]] \'id')

# (name, server handler, script with {port}, the output it must print,
#  whether the read must wait out a time-out first: None, "reply" or "http")
CASES = [
    ("imap flood at the greeting", greet_then("", lambda p: p.flood("* OK hello?")),
     "print mold read imap://u:p@127.0.0.1:{port}", "none", None),
    ("imap flood instead of the select reply", imap("SELECT", lambda p: p.flood("* OK not yet")),
     "print mold read imap://u:p@127.0.0.1:{port}", "none", None),
    ("imap flood after a message", imap("FETCH", imap_fetch_then_flood),
     "print mold read imap://u:p@127.0.0.1:{port}", '["hello"]', None),
    ("imap drip instead of the capability reply", greet_then("* OK ready\r\n", lambda p: p.drip("* OK still here")),
     "print mold read imap://u:p@127.0.0.1:{port}", "none", "reply"),
    ("imap stall at fetch", imap("FETCH", Peer.stall),
     "print mold read imap://u:p@127.0.0.1:{port}", "[]", "reply"),
    ("imap stall at the greeting", stall,
     "print mold read imap://u:p@127.0.0.1:{port}", "none", "reply"),
    ("pop drip of capabilities", greet_then("+OK ready\r\n+OK\r\n", lambda p: p.drip("X-NOISE")),
     "print mold read pop://u:p@127.0.0.1:{port}", "none", "reply"),
    ("pop stall after a message", pop(pop_one_then_stall),
     "print mold read pop://u:p@127.0.0.1:{port}", '["Subject: one^/^/body"]', "reply"),
    ("pop stall at the greeting", stall,
     "print mold read pop://u:p@127.0.0.1:{port}", "none", "reply"),
    ("ftp drip of a greeting that never ends", greet_then("", lambda p: p.drip("220-welcome")),
     "print mold read ftp://127.0.0.1:{port}/f", "none", "reply"),
    ("ftp stall at the greeting", stall,
     "print mold read ftp://127.0.0.1:{port}/f", "none", "reply"),
    ("ftp data stalls", ftp(ftp_data_stalls),
     "print mold read ftp://127.0.0.1:{port}/f", "none", "reply"),
    ("ftp write without a closing reply", ftp(ftp_no_closing_reply),
     "print mold write ftp://127.0.0.1:{port}/f {{data}}", "none", "reply"),
    ("smtp flood of the greeting", greet_then("", lambda p: p.flood("220-still greeting")),
     SMTP_INSERT, "cannot-open", None),
    ("smtp drip of the greeting", greet_then("", lambda p: p.drip("220-still greeting")),
     SMTP_INSERT, "cannot-open", "reply"),
    ("smtp stall at the greeting", stall, SMTP_INSERT, "cannot-open", "reply"),
    ("http stall", stall, "print mold read http://127.0.0.1:{port}/", "none", "http"),
]


def run_case(case):
    name, handler, script, want, waits = case
    srv = common.TcpServer(handler)
    try:
        start = time.monotonic()
        try:
            rc, out = common.run_zorva(script.format(port=srv.port), timeout=90)
        except subprocess.TimeoutExpired:
            rc, out = None, "still running after 90 s"
        return rc, out, time.monotonic() - start
    finally:
        srv.close()


class EndlessServerTests(unittest.TestCase):
    def test_every_dialogue_ends(self):
        with ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            results = list(pool.map(run_case, CASES))
        for (name, _, _, want, waits), (rc, out, took) in zip(CASES, results):
            with self.subTest(case=name):
                self.assertEqual(rc, 0, out)
                self.assertEqual(out, want)
                if waits == "reply":
                    # ended by the reply wait, and by one wait only
                    self.assertGreater(took, REPLY_WAIT - 1)
                    self.assertLess(took, 2 * REPLY_WAIT - 1)
                elif waits == "http":
                    self.assertGreater(took, HTTP_STALL - 1)
                    self.assertLess(took, 2 * HTTP_STALL - 1)


if __name__ == "__main__":
    common.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
