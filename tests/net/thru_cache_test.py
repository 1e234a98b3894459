#!/usr/bin/env python3
"""The network file cache (read-thru, load-thru, do-thru, path-thru) against
a local HTTP server.

Usage: thru_cache_test.py path/to/zorva-view

Python's http.server serves a directory on a free loopback port; every
interpreter runs with its own data directory (XDG_DATA_HOME) in a temporary
folder, so the cache it fills is looked at and thrown away here. The server
counts the requests it answers, which shows when the cache was used.
"""
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import unittest

EXE = None
TIMEOUT = 60


class CountingHandler(http.server.SimpleHTTPRequestHandler):
    hits = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        CountingHandler.hits.append(self.path)
        super().do_GET()


class ThruCache(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.site = os.path.join(cls.tmp.name, "site")
        os.makedirs(os.path.join(cls.site, "sub"))
        with open(os.path.join(cls.site, "hello.zr"), "w") as f:
            f.write('ZORVA [] print "hello from the net" 40 + 2\n')
        for name in ("data.txt", "fresh.txt"):
            with open(os.path.join(cls.site, "sub", name), "w") as f:
                f.write("[1 2 three]")
        handler = functools.partial(CountingHandler, directory=cls.site)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.port = cls.server.server_address[1]
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.data_home = os.path.join(cls.tmp.name, "data")

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.tmp.cleanup()

    def run_zorva(self, code):
        env = dict(os.environ, XDG_DATA_HOME=self.data_home, no_proxy="*", Z2_HEADLESS="1")
        for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        p = subprocess.run([EXE, "-q", "--do", code], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=TIMEOUT, env=env)
        out = p.stdout.decode("latin-1")
        return "\n".join(l for l in out.splitlines() if not l.startswith("ZORVA 2 clone -- ")).strip()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def test_read_thru_fills_the_cache_and_then_uses_it(self):
        CountingHandler.hits.clear()
        u = self.url("sub/fresh.txt")
        out = self.run_zorva('print [as-string read-thru %s exists-thru? %s]' % (u, u))
        self.assertEqual(out, "[1 2 three] true")
        cached = os.path.join(self.data_home, "zorva", "cache", "127.0.0.1_%d" % self.port, "sub", "fresh.txt")
        self.assertTrue(os.path.exists(cached), out)
        self.assertEqual(len(CountingHandler.hits), 1)
        # The second read comes from the cache, /update fetches again.
        out = self.run_zorva('print [as-string read-thru %s]' % u)
        self.assertEqual(out, "[1 2 three]")
        self.assertEqual(len(CountingHandler.hits), 1)
        out = self.run_zorva('print [length? read-thru/update %s]' % u)
        self.assertEqual(out, "11")
        self.assertEqual(len(CountingHandler.hits), 2)

    def test_load_and_do_thru(self):
        out = self.run_zorva('probe load-thru %s print do-thru %s' % (self.url("sub/data.txt"), self.url("hello.zr")))
        self.assertEqual(out, "[1 2 three]\nhello from the net\n42")

    def test_path_thru_stays_inside_the_cache(self):
        out = self.run_zorva('foreach u [http://h/../../etc/passwd http://h/a/./b? http://h/ http://h] [print path-thru u]')
        root = os.path.join(self.data_home, "zorva", "cache")
        lines = out.splitlines()
        self.assertEqual(len(lines), 4, out)
        for line in lines:
            self.assertTrue(line.startswith(root + "/h/"), line)
            self.assertNotIn("/../", line)
            self.assertNotIn("/./", line)
        self.assertTrue(lines[2].endswith("/h/index.html"), lines[2])

    def test_failures_give_none(self):
        # Nothing listens on port 1; the cache stays empty.
        out = self.run_zorva('print [read-thru http://127.0.0.1:1/x load-thru http://127.0.0.1:1/x '
                             'do-thru http://127.0.0.1:1/x exists-thru? http://127.0.0.1:1/x]')
        self.assertEqual(out, "none none none false")


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
