#!/usr/bin/env python3
"""The FTP, POP3, IMAP and SMTP clients against real servers on loopback.

Usage: ftp_mail_test.py path/to/zorva-view

Servers: pyftpdlib (plain, without MLSD, and one whose PASV replies name
127.0.0.2, where a trap listens), aiosmtpd with STARTTLS offered and
required, dovecot (imap and pop3 as a plain process with its own
configuration in a temporary directory), and small hostile servers written
here. Certificates come from a throwaway CA made by openssl at test time.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sockets_http_test as common  # noqa: E402

# The Debian modules (pyftpdlib, aiosmtpd) live with the system's Python.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"

run_zorva = common.run_zorva


def start_server(script, *args):
    """Runs a Python server script; returns (process, port it printed)."""
    p = subprocess.Popen([SYSTEM_PYTHON, "-c", script, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline()
    if not line.strip().isdigit():
        p.kill()
        p.wait()
        raise AssertionError("server did not start: " + line)
    return p, int(line)


def stop(p):
    p.kill()
    p.wait()
    p.stdout.close()


FTP_SERVER = textwrap.dedent("""
    import sys
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.disable(logging.CRITICAL)
    root, mode = sys.argv[1], sys.argv[2]
    auth = DummyAuthorizer()
    auth.add_user("user", "secret", root, perm="elradfmwMT")
    auth.add_anonymous(root)
    class Handler(FTPHandler):
        authorizer = auth
    if mode == "no-mlsd":
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MLSD"}
    if mode.startswith("masquerade:"):
        Handler.masquerade_address = "127.0.0.2"
        Handler.passive_ports = [int(mode.split(":")[1])]
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()
""")



def wait_for_port(port, seconds=10):
    """Waits until a server started by a test accepts connections on port."""
    for _ in range(int(seconds * 10)):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)

class FtpTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        root = cls.root = cls.dir.name
        os.makedirs(os.path.join(root, "docs", "inner"))
        with open(os.path.join(root, "a.txt"), "wb") as f:
            f.write(b"line one\r\nline two\n")
        with open(os.path.join(root, "docs", "b.bin"), "wb") as f:
            f.write(bytes(range(256)))
        cls.plain, cls.port = start_server(FTP_SERVER, root, "plain")
        cls.nomlsd, cls.nomlsd_port = start_server(FTP_SERVER, root, "no-mlsd")

    @classmethod
    def tearDownClass(cls):
        stop(cls.plain)
        stop(cls.nomlsd)
        cls.dir.cleanup()

    def url(self, path, port=None, cred=""):
        return f"ftp://{cred}127.0.0.1:{port or self.port}{path}"

    def test_read_and_list(self):
        for port in (self.port, self.nomlsd_port):
            cases = [
                (f"sort read {self.url('/', port)}", "[%a.txt %docs/]"),
                (f"sort read {self.url('/docs/', port)}", "[%b.bin %inner/]"),
                (f"sort read {self.url('/docs', port)}", "[%b.bin %inner/]"),  # CWD fallback
                (f"read {self.url('/a.txt', port)}", '"line one^M^/line two^/"'),
                (f"read/lines {self.url('/a.txt', port)}", '["line one" "line two"]'),
                (f"length? read/binary {self.url('/docs/b.bin', port)}", "256"),
                (f"read {self.url('/missing.txt', port)}", "none"),
                (f"read {self.url('/a.txt', port, 'user:wrong@')}", "none"),
                (f"dir? {self.url('/docs', port)}", "true"),
                (f"dir? {self.url('/a.txt', port)}", "false"),
                (f"dir? {self.url('/anything/', port)}", "true"),
            ]
            for code, want in cases:
                with self.subTest(port=port, code=code):
                    self.assertEqual(run_zorva(f"print mold {code}"), (0, want))

    def test_line_breaks_in_a_url_send_no_command(self):
        victim = os.path.join(self.root, "victim.txt")
        with open(victim, "w") as f:
            f.write("keep")
        base = self.url("/a.txt", cred="user:secret@")
        cases = [(f'read to-url join {base} "^M^/DELE /victim.txt"', "none"),
                 (f'write to-url join {base} "^M^/DELE /victim.txt" "x"', "none"),
                 (f'dir? to-url join {base} "^/DELE /victim.txt"', "false")]
        try:
            for code, want in cases:
                with self.subTest(code=code):
                    self.assertEqual(run_zorva(f"print mold {code}"), (0, want))
                    self.assertTrue(os.path.exists(victim))
        finally:
            os.unlink(victim)

    def test_write_and_append(self):
        target = self.url("/up/new.txt", cred="user:secret@")
        os.makedirs(os.path.join(self.root, "up"), exist_ok=True)
        rc, out = run_zorva(f'print mold write {target} "first" print mold write/append {target} #{{2D7365636F6E64}} '
                            f'print mold read {target}')
        self.assertEqual(rc, 0)
        self.assertEqual(out.splitlines(), [target, target, '"first-second"'])
        self.assertEqual(run_zorva(f'print mold write {self.url("/nodir/x.txt", cred="user:secret@")} "x"'),
                         (0, "none"))

    def test_hostile_pasv_address_is_not_followed(self):
        trap_port = common.free_port()
        trap = socket.socket()
        trap.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        trap.bind(("127.0.0.2", trap_port))
        trap.listen(4)
        trap.settimeout(0.5)
        p, port = start_server(FTP_SERVER, self.root, f"masquerade:{trap_port}")
        try:
            self.assertEqual(run_zorva(f"print mold read {self.url('/a.txt', port)}"),
                             (0, '"line one^M^/line two^/"'))
            with self.assertRaises(socket.timeout):
                trap.accept()
        finally:
            stop(p)
            trap.close()

    def test_ftps_with_tls_from_the_start(self):
        tls = TlsDir()
        srv = ImplicitFtps(tls, b"over tls\n")
        try:
            env = {"SSL_CERT_FILE": tls.ca}
            self.assertEqual(run_zorva(f"print mold read ftps://127.0.0.1:{srv.port}/f.txt", env=env),
                             (0, '"over tls^/"'))
            self.assertIn("PROT P", srv.commands)
            self.assertEqual(run_zorva(f"print mold read ftps://127.0.0.1:{srv.port}/f.txt"), (0, "none"))
        finally:
            srv.close()
            tls.dir.cleanup()

    def test_hostile_servers(self):
        def wrong_greeting(conn):
            conn.sendall(b"421 go away\r\n")

        def garbage(conn):
            conn.sendall(b"\x00\xff\xfe garbage\r\n" * 3)

        def endless_line(conn):
            chunk = b"220" + b"x" * 65536
            for _ in range(40):  # 2.5 MB without a line end
                conn.sendall(chunk)

        def closes_mid_transfer(conn):
            f = conn.makefile("rb")
            conn.sendall(b"220 hi\r\n")
            data = None
            while True:
                line = f.readline()
                if not line:
                    return
                cmd = line.strip().split(b" ")[0].upper()
                if cmd == b"USER":
                    conn.sendall(b"230 in\r\n")
                elif cmd == b"TYPE":
                    conn.sendall(b"200 ok\r\n")
                elif cmd == b"PASV":
                    data = socket.socket()
                    data.bind(("127.0.0.1", 0))
                    data.listen(1)
                    p = data.getsockname()[1]
                    conn.sendall(f"227 ok (127,0,0,1,{p >> 8},{p & 255})\r\n".encode())
                elif cmd == b"RETR":
                    d, _ = data.accept()
                    conn.sendall(b"150 here\r\n")
                    d.sendall(b"half")
                    d.close()
                    return  # the control connection ends before 226
                else:
                    conn.sendall(b"500 no\r\n")

        for handler in (wrong_greeting, garbage, endless_line, closes_mid_transfer):
            srv = common.TcpServer(handler)
            try:
                with self.subTest(server=handler.__name__):
                    self.assertEqual(run_zorva(f"print mold read ftp://127.0.0.1:{srv.port}/f.txt"), (0, "none"))
            finally:
                srv.close()

    def test_failures_leave_no_descriptor(self):
        port = common.free_port()
        rc, out = run_zorva(
            f'fds: does [length? read %/proc/self/fd/] before: fds '
            f'loop 300 [read ftp://127.0.0.1:{port}/x read pop://u:p@127.0.0.1:{port} '
            f'read imap://u:p@127.0.0.1:{port} read ftp://127.0.0.1:{self.port}/missing] print fds = before')
        self.assertEqual((rc, out), (0, "true"))


class ImplicitFtps:
    """A small FTP server with TLS from the first byte, on the control and
    the data connections (pyftpdlib speaks only the explicit form), which
    requires the data connections to resume the control's TLS session."""

    def __init__(self, tls, payload):
        import ssl
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(tls.cert, tls.key)
        self.payload = payload
        self.commands = []
        self.srv = common.TcpServer(self.serve)
        self.port = self.srv.port

    def serve(self, raw):
        try:
            conn = self.ctx.wrap_socket(raw, server_side=True)
        except OSError:
            return
        f = conn.makefile("rb")
        conn.sendall(b"220 ready\r\n")
        data = None
        while True:
            line = f.readline()
            if not line:
                return
            cmd = line.decode().strip()
            self.commands.append(cmd)
            verb = cmd.split(" ")[0].upper()
            if verb == "USER":
                conn.sendall(b"331 pass\r\n")
            elif verb == "PASS":
                conn.sendall(b"230 in\r\n")
            elif verb in ("PBSZ", "PROT", "TYPE"):
                conn.sendall(b"200 ok\r\n")
            elif verb == "PASV":
                data = socket.socket()
                data.bind(("127.0.0.1", 0))
                data.listen(1)
                p = data.getsockname()[1]
                conn.sendall(f"227 ok (127,0,0,1,{p >> 8},{p & 255})\r\n".encode())
            elif verb == "RETR":
                d, _ = data.accept()
                conn.sendall(b"150 here\r\n")
                d = self.ctx.wrap_socket(d, server_side=True)
                if not d.session_reused:
                    # as servers that insist on session reuse do: the data
                    # connection must prove it comes from the control's client
                    d.close()
                    conn.sendall(b"522 SSL connection failed: session reuse required\r\n")
                    continue
                d.sendall(self.payload)
                d.unwrap().close()
                conn.sendall(b"226 done\r\n")
            else:
                conn.sendall(b"500 no\r\n")

    def close(self):
        self.srv.close()


class TlsDir:
    """A throwaway CA and a server certificate for localhost and 127.0.0.1."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        os.chmod(d, 0o755)
        common.make_ca(d, "ca")
        common.make_cert(d, "ca", "server", "DNS:localhost,IP:127.0.0.1", 2)
        self.ca = os.path.join(d, "ca.pem")
        self.cert = os.path.join(d, "server.pem")
        self.key = os.path.join(d, "server.key")


SMTP_SERVER = textwrap.dedent("""
    import socket, ssl, sys, time
    from aiosmtpd.controller import Controller
    import logging
    logging.disable(logging.CRITICAL)
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
    class Handler:
        async def handle_DATA(self, server, session, envelope):
            print("MAIL", envelope.mail_from, ",".join(envelope.rcpt_tos), repr(envelope.content),
                  session.ssl is not None, flush=True)
            return "250 OK"
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    if len(sys.argv) > 3:  # smtps: TLS from the first byte
        c = Controller(Handler(), hostname="127.0.0.1", port=port, ssl_context=ctx)
    else:
        c = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=ctx, require_starttls=True)
    c.start()
    print(port, flush=True)
    time.sleep(3600)
""")


class SmtpTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tls = TlsDir()
        cls.server, cls.port = start_server(SMTP_SERVER, cls.tls.cert, cls.tls.key)

    @classmethod
    def tearDownClass(cls):
        stop(cls.server)
        cls.tls.dir.cleanup()

    def test_mail_over_starttls(self):
        code = (f"p: open [scheme: 'esmtp host: \"127.0.0.1\" port-id: {self.port}] "
                'insert p [a@x.org [b@y.org c@z.org] "Subject: hi^/^/one^/.dot^/."] '
                'insert p [a@x.org d@w.org "second"] close p print "sent"')
        rc, out = run_zorva(code, env={"SSL_CERT_FILE": self.tls.ca})
        self.assertEqual((rc, out), (0, "sent"))
        got = [self.server.stdout.readline().strip() for _ in range(2)]
        self.assertEqual(got, [
            "MAIL a@x.org b@y.org,c@z.org b'Subject: hi\\r\\n\\r\\none\\r\\n.dot\\r\\n.\\r\\n' True",
            "MAIL a@x.org d@w.org b'second\\r\\n' True"])

    def test_send_over_starttls(self):
        code = (f'system/user/email: me@x.org system/schemes/default/host: "127.0.0.1" '
                f'system/schemes/esmtp/port-id: {self.port} send/subject b@y.org "text" "Greetings" print "sent"')
        self.assertEqual(run_zorva(code, env={"SSL_CERT_FILE": self.tls.ca}), (0, "sent"))
        got = self.server.stdout.readline()
        self.assertTrue(got.startswith("MAIL me@x.org b@y.org b'From: me@x.org\\r\\nTo: b@y.org\\r\\nDate: "), got)
        self.assertIn("Subject: Greetings\\r\\n", got)
        self.assertTrue(got.strip().endswith("\\r\\ntext\\r\\n' True"), got)

    def test_smtps(self):
        p, port = start_server(SMTP_SERVER, self.tls.cert, self.tls.key, "implicit")
        try:
            code = (f"p: open [scheme: 'smtps host: \"127.0.0.1\" port-id: {port}] "
                    'insert p [a@x.org b@y.org "over smtps"] close p print "sent"')
            self.assertEqual(run_zorva(code, env={"SSL_CERT_FILE": self.tls.ca}), (0, "sent"))
            # (aiosmtpd marks only STARTTLS sessions as secure; the refusal
            # below shows the connection is TLS from the start)
            self.assertTrue(p.stdout.readline().startswith("MAIL a@x.org b@y.org b'over smtps\\r\\n'"))
            code = (f"p: open [scheme: 'smtps host: \"127.0.0.1\" port-id: {port}] "
                    'print get in disarm try [insert p [a@x.org b@y.org "x"]] \'id')
            self.assertEqual(run_zorva(code), (0, "cannot-open"))
        finally:
            stop(p)

    def test_untrusted_server_gets_nothing(self):
        code = (f"p: open [scheme: 'esmtp host: \"127.0.0.1\" port-id: {self.port}] "
                'e: try [insert p [a@x.org b@y.org "x"]] print [get in disarm e \'id get in disarm e \'arg1]')
        self.assertEqual(run_zorva(code), (0, "cannot-open 127.0.0.1"))

    def test_bad_messages(self):
        code = (f"p: open [scheme: 'esmtp host: \"127.0.0.1\" port-id: {self.port}] "
                "foreach m [[] [a@x.org] [a@x.org [1] \"x\"] [a@x.org b@y.org 3] \"text\"] "
                "[prin [get in disarm try [insert p m] 'arg1 \"|\"]] close p")
        self.assertEqual(run_zorva(code), (0, "smtp message |smtp message |smtp message |smtp message |smtp message |"))


class ScriptedSmtp:
    """A fake SMTP server that records the lines it receives."""

    def __init__(self, offer_starttls):
        self.lines = []
        self.offer = offer_starttls
        self.srv = common.TcpServer(self.serve)
        self.port = self.srv.port

    def serve(self, conn):
        f = conn.makefile("rb")
        conn.sendall(b"220 fake\r\n")
        data = False
        while True:
            line = f.readline()
            if not line:
                return
            text = line.decode("latin-1").rstrip("\r\n")
            self.lines.append(text)
            if data:
                if text == ".":
                    data = False
                    conn.sendall(b"250 queued\r\n")
                continue
            verb = text.split(" ")[0].upper()
            if verb == "EHLO":
                ext = b"250-STARTTLS\r\n" if self.offer else b""
                conn.sendall(b"250-fake\r\n" + ext + b"250 AUTH PLAIN LOGIN\r\n")
            elif verb == "STARTTLS":
                conn.sendall(b"454 TLS not available now\r\n")
            elif verb == "AUTH":
                conn.sendall(b"235 ok\r\n")
            elif verb == "DATA":
                data = True
                conn.sendall(b"354 go\r\n")
            elif verb == "QUIT":
                conn.sendall(b"221 bye\r\n")
                return
            else:
                conn.sendall(b"250 ok\r\n")


class SmtpDialogueTests(unittest.TestCase):
    def test_wire_dialogue_with_auth_and_dot_stuffing(self):
        fake = ScriptedSmtp(offer_starttls=False)
        try:
            code = (f"p: open [scheme: 'smtp host: \"127.0.0.1\" port-id: {fake.port} user: \"me\" pass: \"pw\"] "
                    'insert p [a@x.org [b@y.org ""] ".one^/two^M^/"] close p')
            self.assertEqual(run_zorva(code)[0], 0)
            lines = [l for l in fake.lines if not l.startswith("EHLO ")]
            self.assertEqual(lines, ["AUTH PLAIN AG1lAHB3", "MAIL FROM:<a@x.org>", "RCPT TO:<b@y.org>", "DATA",
                                     "..one", "two", ".", "QUIT"])
        finally:
            fake.srv.close()

    def test_send_and_resend(self):
        fake = ScriptedSmtp(offer_starttls=False)
        try:
            code = (f'system/user/email: me@x.org system/schemes/default/host: "127.0.0.1" '
                    f'system/schemes/esmtp/port-id: {fake.port} '
                    'send/subject [b@y.org c@z.org] "Hello^/.dot" "Greetings" '
                    'send/only/attach [b@y.org c@z.org] "body" [[%a.bin #{0001}]] '
                    'resend d@w.org "x@y.org" "Subject: again^/^/text"')
            self.assertEqual(run_zorva(code), (0, ""))
            lines = [l for l in fake.lines if not l.startswith(("EHLO ", "Date: ", "X-Mailer: "))]
            one = ["DATA", "From: me@x.org", "To: {}", "Subject: Greetings", "", "Hello", "..dot", "."]
            self.assertEqual(lines[:21], [
                "MAIL FROM:<me@x.org>", "RCPT TO:<b@y.org>", *[x.format("b@y.org") for x in one],
                "MAIL FROM:<me@x.org>", "RCPT TO:<c@z.org>", *[x.format("c@z.org") for x in one], "QUIT"])
            attached = lines[21:-9]
            self.assertEqual(attached[:8], ["MAIL FROM:<me@x.org>", "RCPT TO:<b@y.org>", "RCPT TO:<c@z.org>", "DATA",
                                            "From: me@x.org", "To: b@y.org, c@z.org", "Subject: body",
                                            "MIME-Version: 1.0"])
            self.assertIn('Content-Disposition: attachment; filename="a.bin"', attached)
            self.assertIn("AAE=", attached)
            self.assertEqual(lines[-9:], ["QUIT", "MAIL FROM:<x@y.org>", "RCPT TO:<d@w.org>", "DATA", "Subject: again",
                                          "", "text", ".", "QUIT"])
        finally:
            fake.srv.close()

    def test_no_password_in_clear_when_tls_was_offered(self):
        fake = ScriptedSmtp(offer_starttls=True)
        try:
            code = (f"p: open [scheme: 'smtp host: \"127.0.0.1\" port-id: {fake.port} user: \"me\" pass: \"pw\"] "
                    'print get in disarm try [insert p [a@x.org b@y.org "x"]] \'id')
            self.assertEqual(run_zorva(code), (0, "cannot-open"))
            self.assertFalse(any(l.startswith("AUTH") or l.startswith("MAIL") for l in fake.lines), fake.lines)
        finally:
            fake.srv.close()

    def test_line_breaks_in_addresses_are_refused(self):
        fake = ScriptedSmtp(offer_starttls=False)
        try:
            code = (f"p: open [scheme: 'smtp host: \"127.0.0.1\" port-id: {fake.port}] "
                    'print get in disarm try [insert p ["a@x.org>^M^/RCPT TO:<evil@x.org" b@y.org "x"]] \'id')
            self.assertEqual(run_zorva(code), (0, "cannot-open"))
            self.assertFalse(any("evil" in l for l in fake.lines), fake.lines)
        finally:
            fake.srv.close()


DOVECOT_CONF = """
base_dir = {d}/run
log_path = {d}/log
protocols = imap pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
ssl_dh = </usr/share/dovecot/dh.pem
auth_mechanisms = plain
first_valid_uid = 0
passdb {{
  driver = passwd-file
  args = {d}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={d}/home/%u
}}
mail_location = maildir:{d}/home/%u/Maildir
service imap-login {{
  chroot =
  inet_listener imap {{
    port = {imap}
  }}
  inet_listener imaps {{
    port = {imaps}
  }}
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {pop}
  }}
  inet_listener pop3s {{
    port = {pop3s}
  }}
}}
service anvil {{
  chroot =
}}
"""


class MailboxTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tls = TlsDir()
        d = cls.d = tempfile.mkdtemp()
        os.chmod(d, 0o755)
        maildir = os.path.join(d, "home", "u", "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        with open(os.path.join(maildir, "new", "1.msg"), "w") as f:
            f.write("From: a@x.org\nSubject: one\n\nbody one\n.\n..two\n" + "L" * 20000 + "\n")
        with open(os.path.join(maildir, "new", "2.msg"), "w") as f:
            f.write("Subject: two\n\nsecond\n")
        with open(os.path.join(d, "passwd"), "w") as f:
            f.write("u:{PLAIN}secret::::::\n")
        os.makedirs(os.path.join(d, "run"))
        uid = gid = os.getuid()
        if uid == 0:  # dovecot gives no mail process root: the mail belongs to nobody
            uid = gid = 65534
            for root, dirs, files in os.walk(os.path.join(d, "home")):
                for n in dirs + files:
                    os.chown(os.path.join(root, n), uid, gid)
            os.chown(os.path.join(d, "home"), uid, gid)
        cls.imap, cls.pop, cls.imaps, cls.pop3s = (common.free_port() for _ in range(4))
        with open(os.path.join(d, "dovecot.conf"), "w") as f:
            f.write(DOVECOT_CONF.format(d=d, cert=cls.tls.cert, key=cls.tls.key, uid=uid, gid=gid,
                                        imap=cls.imap, pop=cls.pop, imaps=cls.imaps, pop3s=cls.pop3s))
            if os.getuid() != 0:  # not root: every dovecot process runs as this user
                import pwd
                import grp
                user = pwd.getpwuid(os.getuid()).pw_name
                group = grp.getgrgid(os.getgid()).gr_name
                f.write(f"default_login_user = {user}\ndefault_internal_user = {user}\n"
                        f"default_internal_group = {group}\n")
        cls.proc = subprocess.Popen([DOVECOT, "-F", "-c", os.path.join(d, "dovecot.conf")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port in (cls.imap, cls.pop, cls.imaps, cls.pop3s):
            wait_for_port(port)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait()
        shutil.rmtree(cls.d, ignore_errors=True)
        cls.tls.dir.cleanup()

    def read(self, url, trust=True):
        env = {"SSL_CERT_FILE": self.tls.ca} if trust else {}
        return run_zorva(f"print mold {url}", env=env)

    def test_pop(self):
        rc, out = run_zorva(
            f"m: read pop://u:secret@127.0.0.1:{self.pop} print length? m "
            'print (copy/part m/1 45) = "From: a@x.org^/Subject: one^/^/body one^/.^/..two^/" '
            'print length? find m/1 "LLLL" print mold m/2',
            env={"SSL_CERT_FILE": self.tls.ca})
        self.assertEqual(rc, 0)
        self.assertEqual(out.splitlines(), ["2", "true", "20000",
                                            '"Subject: two^/^/second"'])

    def test_imap(self):
        rc, out = run_zorva(
            f"m: read imap://u:secret@127.0.0.1:{self.imap} n: read imap://u:secret@127.0.0.1:{self.imap}/INBOX "
            f'print [length? m m = n] print mold last m '
            f"print mold read imap://u:secret@127.0.0.1:{self.imap}/Nobox",
            env={"SSL_CERT_FILE": self.tls.ca})
        self.assertEqual(rc, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], "2 true")
        self.assertEqual(lines[-1], "none")

    def test_implicit_tls_schemes(self):
        for url in (f"imaps://u:secret@127.0.0.1:{self.imaps}", f"pop3s://u:secret@127.0.0.1:{self.pop3s}",
                    f"pops://u:secret@127.0.0.1:{self.pop3s}"):
            with self.subTest(url=url):
                self.assertEqual(self.read(f"length? read {url}"), (0, "2"))
                self.assertEqual(self.read(f"read {url}", trust=False), (0, "none"))
        # trust given by the script itself, after a first connection failed
        url = f"imaps://u:secret@127.0.0.1:{self.imaps}"
        self.assertEqual(run_zorva(f'a: read {url} set-env "SSL_CERT_FILE" "{self.tls.ca}" '
                                   f'print [mold a length? read {url}]'), (0, "none 2"))

    def test_failures(self):
        cases = [
            f"read pop://u:wrong@127.0.0.1:{self.pop}",
            f"read imap://u:wrong@127.0.0.1:{self.imap}",
            f"read pop://127.0.0.1:{self.pop}",
            f"read imap://127.0.0.1:{self.imap}",
        ]
        for code in cases:
            with self.subTest(code=code):
                self.assertEqual(self.read(code), (0, "none"))

    def test_untrusted_server_gets_no_password(self):
        for url in (f"pop://u:secret@127.0.0.1:{self.pop}", f"imap://u:secret@127.0.0.1:{self.imap}"):
            with self.subTest(url=url):
                self.assertEqual(self.read(f"read {url}", trust=False), (0, "none"))


class ScriptedMailbox:
    """A fake POP3 or IMAP server that offers TLS, refuses the upgrade and
    records what the client sends next."""

    def __init__(self, imap):
        self.lines = []
        self.imap = imap
        self.srv = common.TcpServer(self.serve)
        self.port = self.srv.port

    def serve(self, conn):
        f = conn.makefile("rb")
        conn.sendall(b"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n" if self.imap else b"+OK hi\r\n")
        while True:
            line = f.readline()
            if not line:
                return
            text = line.decode("latin-1").rstrip("\r\n")
            self.lines.append(text)
            word = text.split(" ")[1 if self.imap else 0].upper() if " " in text or not self.imap else ""
            if self.imap:
                conn.sendall(text.split(" ")[0].encode() + b" NO not now\r\n")
            elif word == "CAPA":
                conn.sendall(b"+OK\r\nUSER\r\nSTLS\r\n.\r\n")
            elif word == "STLS":
                conn.sendall(b"-ERR not now\r\n")
            else:
                conn.sendall(b"+OK\r\n")


class MailboxDialogueTests(unittest.TestCase):
    def test_no_password_in_clear_when_tls_was_offered(self):
        for imap in (False, True):
            fake = ScriptedMailbox(imap)
            try:
                scheme = "imap" if imap else "pop"
                with self.subTest(scheme=scheme):
                    self.assertEqual(run_zorva(f"print mold read {scheme}://u:secret@127.0.0.1:{fake.port}"),
                                     (0, "none"))
                    self.assertFalse(any("secret" in l for l in fake.lines), fake.lines)
                    self.assertTrue(any("STLS" in l or "STARTTLS" in l for l in fake.lines), fake.lines)
            finally:
                fake.srv.close()

if __name__ == "__main__":
    common.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
