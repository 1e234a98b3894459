#!/usr/bin/env python3
"""Network ports and the HTTP(S) client against real servers on loopback.

Usage: net_test.py path/to/zorva-view

Every server runs in this process on a free loopback port: plain TCP and UDP
peers written in Python (well-behaved and hostile ones), a second interpreter
acting as a TCP server, and Python's http.server, over TLS with a throwaway
certificate authority and server certificates made by openssl at test time.
No traffic leaves the loopback range.
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None
TIMEOUT = 60


def run_zorva(code, env=None, timeout=TIMEOUT):
    """Runs code in a fresh interpreter; returns (exit code, output)."""
    e = dict(os.environ, Z2_SKIP_VIEW="1")
    for name in ("SSL_CERT_FILE", "CURL_CA_BUNDLE", "http_proxy", "https_proxy", "HTTP_PROXY",
                 "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        e.pop(name, None)
    e["no_proxy"] = "*"
    if env:
        e.update(env)
    p = subprocess.run([EXE, "-q", "--do", code], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=timeout, env=e)
    out = p.stdout.decode("latin-1")
    lines = [l for l in out.splitlines() if not l.startswith("ZORVA 2 clone -- ")]
    return p.returncode, "\n".join(lines).strip()


def start_zorva(code):
    """Starts an interpreter on code that prints "ready" once it listens."""
    e = dict(os.environ, Z2_SKIP_VIEW="1")
    p = subprocess.Popen([EXE, "-q", "--do", code], stdout=subprocess.PIPE, env=e)
    for line in p.stdout:
        if line.strip() == b"ready":
            return p
    p.wait()
    raise AssertionError("the interpreter did not start listening")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class TcpServer:
    """A TCP server on loopback whose connections run handler(conn) in threads."""

    def __init__(self, handler):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.handler = handler
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        try:
            self.handler(conn)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.sock.close()


def echo_upper(conn):
    while True:
        data = conn.recv(4096)
        if not data:
            return
        conn.sendall(data.upper())


class TcpTests(unittest.TestCase):
    def test_client_against_python_server(self):
        srv = TcpServer(echo_upper)
        try:
            rc, out = run_zorva(
                f'c: open tcp://127.0.0.1:{srv.port} insert c "hello" wait [c 5] print copy c '
                f'print [c/remote-ip c/remote-port = {srv.port} c/local-ip] close c')
            self.assertEqual((rc, out), (0, "HELLO\n127.0.0.1 true 127.0.0.1"))
        finally:
            srv.close()

    def test_localhost_name_and_default_port_80(self):
        srv = TcpServer(echo_upper)
        try:
            rc, out = run_zorva(f'c: open tcp://localhost:{srv.port} insert c "x" wait [c 5] print copy c')
            self.assertEqual((rc, out), (0, "X"))
        finally:
            srv.close()

    def test_zorva_server_python_client(self):
        port = free_port()
        code = (f'l: open tcp://:{port} print "ready" s: first l '
                'forever [d: attempt [copy s] if none? d [break] insert s join "got:" d] close s close l')
        p = start_zorva(code)
        try:
            c = socket.create_connection(("127.0.0.1", port), timeout=10)
            c.sendall(b"ping")
            self.assertEqual(c.recv(100), b"got:ping")
            c.close()
            self.assertEqual(p.wait(timeout=30), 0)
        finally:
            p.kill()
            p.wait()
            p.stdout.close()

    def test_zorva_server_zorva_client_across_processes(self):
        port = free_port()
        server = (f'l: open tcp://:{port} print "ready" s: first l '
                  'insert s reverse copy copy s close s close l')
        p = start_zorva(server)
        try:
            rc, out = run_zorva(f'c: open tcp://127.0.0.1:{port} insert c "abc" wait [c 5] print copy c')
            self.assertEqual((rc, out), (0, "cba"))
            self.assertEqual(p.wait(timeout=30), 0)
        finally:
            p.kill()
            p.wait()
            p.stdout.close()

    def test_server_that_closes_mid_response(self):
        def half(conn):
            conn.recv(100)
            conn.sendall(b"partial")
        srv = TcpServer(half)
        try:
            rc, out = run_zorva(
                f'c: open tcp://127.0.0.1:{srv.port} insert c "q" wait [c 5] print copy c '
                'wait [c 5] print mold copy c print mold copy c')
            self.assertEqual((rc, out), (0, "partial\nnone\nnone"))
        finally:
            srv.close()

    def test_stalled_server_times_out(self):
        stop = threading.Event()

        def stall(conn):
            stop.wait(20)
        srv = TcpServer(stall)
        try:
            rc, out = run_zorva(
                f'c: open tcp://127.0.0.1:{srv.port} c/timeout: 0.3 '
                'print mold reduce [copy/part c 5 get in disarm try [copy c] \'id wait [c 0.3]]')
            self.assertEqual((rc, out), (0, "[none no-data none]"))
        finally:
            stop.set()
            srv.close()

    def test_writing_to_a_reset_peer_does_not_kill(self):
        def reset(conn):
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            conn.recv(10)
        srv = TcpServer(reset)
        try:
            rc, out = run_zorva(
                f'c: open tcp://127.0.0.1:{srv.port} insert c "x" wait 0.3 '
                'loop 50 [insert c make string! 100000] print "alive"')
            self.assertEqual((rc, out), (0, "alive"))
        finally:
            srv.close()

    def test_udp_with_python_peer(self):
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind(("127.0.0.1", 0))
        peer.settimeout(10)
        try:
            port = peer.getsockname()[1]
            code = (f'u: open udp://127.0.0.1:{port} l: open udp://:0 insert u form l/port-id '
                    'wait [l 5] print copy l')
            e = dict(os.environ, Z2_SKIP_VIEW="1")
            p = subprocess.Popen([EXE, "-q", "--do", code], stdout=subprocess.PIPE, env=e)
            data, _ = peer.recvfrom(100)
            peer.sendto(b"reply", ("127.0.0.1", int(data)))
            out, _ = p.communicate(timeout=30)
            self.assertEqual(out.strip().splitlines()[-1], b"reply")
        finally:
            peer.close()


# ---- HTTP and HTTPS -----------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/":
            self.send_body(200, b"hello web\n")
        elif path == "/agent":
            self.send_body(200, self.headers.get("User-Agent", "").encode())
        elif path == "/method":
            self.send_body(200, self.command.encode())
        elif path == "/missing":
            self.send_body(404, b"not here")
        elif path == "/empty":
            self.send_body(200, b"")
        elif path.startswith("/hop/"):
            n = int(path[5:])
            if n == 0:
                self.send_body(200, b"arrived")
            else:
                self.send_body(302, b"", [("Location", f"/hop/{n - 1}")])
        elif path == "/loop":
            self.send_body(302, b"", [("Location", "/loop")])
        elif path == "/to-file":
            self.send_body(302, b"", [("Location", "file:///etc/passwd")])
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only a part")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/lines":
            self.send_body(200, b"a\r\nb\nc")
        else:
            self.send_body(500, b"?")


class HttpServer:
    def __init__(self, context=None):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if context:
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class HttpTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = HttpServer()
        cls.base = f"http://127.0.0.1:{cls.srv.port}"

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()

    def read(self, path, refinement=""):
        return run_zorva(f"print mold read{refinement} {self.base}{path}")

    def test_results(self):
        cases = [
            ("/", "", '"hello web^/"'),
            ("/agent", "", '"ZORVA2-clone/1.0"'),
            ("/method", "", '"GET"'),
            ("/missing", "", '"not here"'),
            ("/empty", "", "none"),
            ("/hop/10", "", '"arrived"'),
            ("/hop/11", "", "none"),
            ("/loop", "", "none"),
            ("/to-file", "", "none"),
            ("/cut", "", "none"),
            ("/lines", "/lines", '["a" "b" "c"]'),
            ("/", "/binary", "#{68656C6C6F207765620A}"),
        ]
        for path, ref, want in cases:
            with self.subTest(path=path, refinement=ref):
                self.assertEqual(self.read(path, ref), (0, want))

    def test_load_of_a_url(self):
        self.assertEqual(run_zorva(f"print form load {self.base}/"), (0, "hello web"))

    def test_unreachable_and_malformed(self):
        port = free_port()
        for url in [f"http://127.0.0.1:{port}/", "http://no-such-host.invalid/", "http://:99999/",
                    "http://[::1/", "nothing://127.0.0.1/"]:
            with self.subTest(url=url):
                self.assertEqual(run_zorva(f"print mold read {url}"), (0, "none"))

    def test_failures_leave_no_descriptor(self):
        port = free_port()
        rc, out = run_zorva(
            f'fds: does [length? read %/proc/self/fd/] read {self.base}/ before: fds '
            f'loop 300 [read http://127.0.0.1:{port}/ read {self.base}/cut read {self.base}/] print fds = before')
        self.assertEqual((rc, out), (0, "true"))

    def test_garbage_server(self):
        def garbage(conn):
            conn.recv(1000)
            conn.sendall(b"\x00\xffnot http at all\r\n\r\n")
        srv = TcpServer(garbage)
        try:
            self.assertEqual(run_zorva(f"print mold read http://127.0.0.1:{srv.port}/"), (0, "none"))
        finally:
            srv.close()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(d, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
            f"{name}.pem", "-days", "2", "-subj", f"/CN={name}", cwd=d)


def make_cert(d, ca, name, san, days):
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
            "-subj", f"/CN={name}", cwd=d)
    with open(os.path.join(d, f"{name}.ext"), "w") as f:
        f.write(f"subjectAltName={san}\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", str(days), "-extfile", f"{name}.ext", cwd=d)


class HttpsTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        make_ca(d, "goodca")
        make_ca(d, "otherca")
        make_cert(d, "goodca", "good", "DNS:localhost,IP:127.0.0.1", 2)
        make_cert(d, "goodca", "expired", "DNS:localhost,IP:127.0.0.1", -1)
        make_cert(d, "goodca", "wronghost", "DNS:wrong.example", 2)
        make_cert(d, "otherca", "untrusted", "DNS:localhost,IP:127.0.0.1", 2)
        cls.servers = {}
        for name in ("good", "expired", "wronghost", "untrusted"):
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(os.path.join(d, f"{name}.pem"), os.path.join(d, f"{name}.key"))
            cls.servers[name] = HttpServer(ctx)
        cls.ca = os.path.join(d, "goodca.pem")

    @classmethod
    def tearDownClass(cls):
        for s in cls.servers.values():
            s.close()
        cls.dir.cleanup()

    def read(self, server, env, host="127.0.0.1", path="/"):
        port = self.servers[server].port
        return run_zorva(f"print mold read https://{host}:{port}{path}", env=env)

    def test_certificate_checks(self):
        trust = {"SSL_CERT_FILE": self.ca}
        cases = [
            ("good", trust, "127.0.0.1", '"hello web^/"'),
            ("good", trust, "localhost", '"hello web^/"'),
            ("good", {"CURL_CA_BUNDLE": self.ca}, "127.0.0.1", '"hello web^/"'),
            ("good", {}, "127.0.0.1", "none"),
            ("untrusted", trust, "127.0.0.1", "none"),
            ("expired", trust, "127.0.0.1", "none"),
            ("wronghost", trust, "127.0.0.1", "none"),
        ]
        for server, env, host, want in cases:
            with self.subTest(server=server, env=sorted(env), host=host):
                self.assertEqual(self.read(server, env, host), (0, want))

    def test_redirects_and_agent_over_tls(self):
        env = {"SSL_CERT_FILE": self.ca}
        self.assertEqual(self.read("good", env, path="/hop/3"), (0, '"arrived"'))
        self.assertEqual(self.read("good", env, path="/agent"), (0, '"ZORVA2-clone/1.0"'))


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
