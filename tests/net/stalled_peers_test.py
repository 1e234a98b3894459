#!/usr/bin/env python3
"""Peers that stall, drip, flood or drop, and the script stays in charge.

Usage: stalled_peers_test.py path/to/zorva-view

A send to a peer that never reads ends with the port's time-out; Ctrl-C
(SIGINT at the interactive console, run here on a pseudo-terminal) ends a
blocked send and a dripping HTTP read at once; an HTTP read ends within its
time limit and refuses a body past its size limit; a listener that cannot
accept for want of descriptors says so instead of spinning; a mailbox that
drops in the middle of a message still gives the messages read before it.
"""
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sockets_http_test as common  # noqa: E402


def never_reads(conn):
    """Holds the connection open and reads nothing until the client goes."""
    conn.settimeout(30)
    try:
        while conn.recv(1, socket.MSG_PEEK):
            time.sleep(0.2)
    except OSError:
        pass


def http_server(body):
    """An HTTP peer that answers every request with a 200 and body(conn)."""
    def handler(conn):
        conn.recv(65536)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
        body(conn)
    return common.TcpServer(handler)


def drip(conn):
    while True:
        conn.sendall(b"drop ")
        time.sleep(0.3)


def endless(conn):
    chunk = b"x" * 65536
    while True:
        conn.sendall(chunk)


class Console:
    """The interactive console on a pseudo-terminal."""

    def __init__(self):
        self.home = tempfile.TemporaryDirectory()
        master, slave = pty.openpty()
        env = dict(os.environ, Z2_SKIP_VIEW="1", HOME=self.home.name, TERM="dumb")
        self.p = subprocess.Popen([common.EXE], stdin=slave, stdout=slave, stderr=slave, env=env,
                                  start_new_session=True)
        os.close(slave)
        self.master = master
        self.seen = b""
        self.expect(b">> ")

    def type(self, line):
        self.seen = b""
        os.write(self.master, line.encode() + b"\r")

    def expect(self, pattern, timeout=15):
        """Waits for the output to match; returns the seconds it took."""
        start = time.monotonic()
        while not re.search(pattern, self.seen):
            left = timeout - (time.monotonic() - start)
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError(f"no {pattern!r} in {self.seen!r}")
            try:
                self.seen += os.read(self.master, 4096)
            except OSError:
                raise AssertionError(f"console ended; output {self.seen!r}")
        return time.monotonic() - start

    def interrupt(self):
        """Ctrl-C; the seconds until the halt is reported and the prompt is back."""
        self.p.send_signal(signal.SIGINT)
        return self.expect(rb"halted[\s\S]*>> ")

    def close(self):
        self.p.kill()
        self.p.wait()
        os.close(self.master)
        self.home.cleanup()


class SendTests(unittest.TestCase):
    def test_send_to_a_peer_that_never_reads_times_out_and_the_server_goes_on(self):
        port = common.free_port()
        code = (f'l: open/binary tcp://:{port} print "ready" c: first l c/timeout: 2 '
                'e: try [insert c head insert/dup copy #{} #{00} 20000000] print get in disarm e (quote id) '
                'insert c "more" print none? copy c '  # closed: writes ignored, reads none
                'd: first l d/timeout: 5 wait [d 5] insert d copy d close d close l')
        p = common.start_zorva(code)
        try:
            stalled = socket.create_connection(("127.0.0.1", port))
            start = time.monotonic()
            good = socket.create_connection(("127.0.0.1", port))  # waits in the backlog
            good.settimeout(15)
            good.sendall(b"echo me")
            self.assertEqual(good.recv(100), b"echo me")
            took = time.monotonic() - start
            out = p.stdout.read().decode()
            self.assertEqual(p.wait(timeout=10), 0)
            self.assertEqual(out.split(), ["no-data", "true"])
            self.assertGreater(took, 1.5)
            self.assertLess(took, 6)
            stalled.close()
            good.close()
        finally:
            p.kill()
            p.wait()
            p.stdout.close()

    def test_ctrl_c_ends_a_blocked_send_and_a_dripping_http_read(self):
        srv = common.TcpServer(never_reads)
        web = http_server(drip)
        con = Console()
        try:
            con.type(f'c: open/binary tcp://127.0.0.1:{srv.port} c/timeout: 60 '
                     'insert c head insert/dup copy #{} #{00} 20000000')
            time.sleep(1.5)
            self.assertLess(con.interrupt(), 2)
            con.type(f'read http://127.0.0.1:{web.port}/')
            time.sleep(1.5)
            self.assertLess(con.interrupt(), 2)
            con.type('print ["still" "here"]')
            con.expect(b"still here")
        finally:
            con.close()
            srv.close()
            web.close()


class HttpLimitTests(unittest.TestCase):
    def test_body_and_time_limits(self):
        endless_web = http_server(endless)
        drip_web = http_server(drip)
        try:
            base, slow = f"127.0.0.1:{endless_web.port}", f"127.0.0.1:{drip_web.port}"
            id_of = 'print get in disarm try [{}] (quote id)'
            cases = [
                # (script, output, the least and the most seconds it may take)
                ('system/schemes/http/max-size: 100000 ' + id_of.format(f'read http://{base}/'),
                 "out-of-range", 0, 5),
                (id_of.format(f'read [scheme: \'http host: "127.0.0.1" port-id: {endless_web.port} '
                              'max-size: 1000000]'), "out-of-range", 0, 5),
                (f'system/schemes/http/timeout: 1.5 print mold read http://{slow}/', "none", 1.3, 5),
                (f'print mold read [scheme: \'http host: "127.0.0.1" port-id: {drip_web.port} timeout: 0:00:01]',
                 "none", 0.8, 5),
            ]
            for script, want, least, most in cases:
                with self.subTest(script=script):
                    start = time.monotonic()
                    self.assertEqual(common.run_zorva(script, timeout=30), (0, want))
                    took = time.monotonic() - start
                    self.assertGreaterEqual(took, least)
                    self.assertLess(took, most)
        finally:
            endless_web.close()
            drip_web.close()


class ListenerTests(unittest.TestCase):
    def test_out_of_descriptors_raises_on_first_and_rests(self):
        port = common.free_port()
        # Descriptors are used up by file ports; then, for two seconds by the
        # clock, the server waits and tries to accept.
        code = (f'l: open tcp://:{port} keep: copy [] '
                'while [p: attempt [open/read %/dev/null]] [append keep p] print "ready" '
                'wait [l 10] print get in disarm try [first l] (quote id) '
                'n: 0 start: now/time while [now/time - start < 0:00:02] [wait [l 1] attempt [first l] n: n + 1] '
                'print n < 30')
        env = dict(os.environ, Z2_SKIP_VIEW="1")
        p = subprocess.Popen(["/bin/sh", "-c", 'ulimit -n 64 && exec "$0" -q --do "$1"', common.EXE, code],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        try:
            self.assertIn(b"ready", [p.stdout.readline().strip() for _ in range(2)])
            c = socket.create_connection(("127.0.0.1", port))
            out = p.stdout.read().decode().split()
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = status
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            self.assertEqual(out, ["no-connect", "true"])
            self.assertLess(usage.ru_utime + usage.ru_stime, 0.6)
            c.close()
        finally:
            if p.returncode is None:
                p.kill()
                p.wait()
            p.stdout.close()


def mailbox(kind, reset):
    """A POP3 or IMAP server that sends message 1 whole and drops the
    connection (a close, or a reset with reset) in the middle of message 2."""
    def handler(conn):
        f = conn.makefile("rb")
        if kind == "pop":
            conn.sendall(b"+OK ready\r\n")
            for line in f:
                verb = line.split(b" ")[0].strip().upper()
                if verb == b"CAPA":
                    conn.sendall(b"-ERR no\r\n")
                elif verb == b"STAT":
                    conn.sendall(b"+OK 2 60\r\n")
                elif line.startswith(b"RETR 1"):
                    conn.sendall(b"+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n")
                elif line.startswith(b"RETR 2"):
                    conn.sendall(b"+OK\r\nSubject: two\r\n\r\nha")
                    break
                else:
                    conn.sendall(b"+OK\r\n")
        else:
            conn.sendall(b"* OK ready\r\n")
            for line in f:
                tag, _, cmd = line.decode().strip().partition(" ")
                if cmd.upper().startswith("FETCH"):
                    conn.sendall(b"* 1 FETCH (BODY[] {5}\r\nhello)\r\n* 2 FETCH (BODY[] {40}\r\nha")
                    break
                conn.sendall(f"{tag} OK done\r\n".encode())
        f.close()
        if reset:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    return handler


class MailboxTests(unittest.TestCase):
    def test_a_drop_in_message_two_keeps_message_one(self):
        for kind, want in [("pop", '["Subject: one^/^/body"]'), ("imap", '["hello"]')]:
            for reset in (False, True):
                with self.subTest(kind=kind, reset=reset):
                    srv = common.TcpServer(mailbox(kind, reset))
                    try:
                        self.assertEqual(common.run_zorva(f"print mold read {kind}://u:p@127.0.0.1:{srv.port}"),
                                         (0, want))
                    finally:
                        srv.close()


if __name__ == "__main__":
    common.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
