#!/usr/bin/env python3
"""The e-mail client and the desktop against real servers on loopback,
driven headless through their windows' buttons.

Usage: desktop_apps_test.py path/to/zorva-view

Mail: dovecot (IMAP and POP3 as a plain process, STARTTLS offered) serves a
seeded mailbox, aiosmtpd (STARTTLS required) takes the mail the client
sends and delivers it into that mailbox, where the client then finds it.
Desktop: Python's http.server serves an index and scripts; a script run
from the desktop starts as a process of its own and shows its window.
The user's preferences and caches live in a temporary home.
"""
import http.server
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
import ftp_mail_test as mail  # noqa: E402

TIMEOUT = 60


def run_app(code, home, env=None):
    """Runs a script with the desktop module, headless, in the given home."""
    e = dict(os.environ, Z2_HEADLESS="1", HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
             XDG_DATA_HOME=os.path.join(home, "data"), no_proxy="*")
    for name in ("Z2_SKIP_VIEW", "SSL_CERT_FILE", "CURL_CA_BUNDLE", "http_proxy", "https_proxy", "HTTP_PROXY",
                 "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "DISPLAY"):
        e.pop(name, None)
    e.update(env or {})
    path = os.path.join(home, "case.zr")
    with open(path, "w") as f:
        f.write("ZORVA []\n" + HELPERS + textwrap.dedent(code))
    p = subprocess.run([common.EXE, "-q", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=TIMEOUT, env=e)
    out = p.stdout.decode("utf-8", "replace")
    lines = [l for l in out.splitlines() if not l.startswith("ZORVA 2 clone -- ")]
    return p.returncode, lines


# Test words: a click on the button with a text, in a window or its panes.
HELPERS = """
button-at: func [w txt /local r] [
    foreach f w/pane [if all [object? f f/text = txt] [return f]]
    none
]
click: func [w txt /local b] [
    either b: button-at w txt [inject-mouse w 'click b/offset + 5x5] [print ["no button" txt]]
]
"""

SMTP_DELIVERING = textwrap.dedent("""
    import os, socket, ssl, sys, time
    from aiosmtpd.controller import Controller
    import logging
    logging.disable(logging.CRITICAL)
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
    maildir = sys.argv[3]
    class Handler:
        async def handle_DATA(self, server, session, envelope):
            name = os.path.join(maildir, "new", "%d.delivered" % time.time_ns())
            with open(name, "wb") as f:
                f.write(envelope.content.replace(b"\\r\\n", b"\\n"))
            print("MAIL", envelope.mail_from, ",".join(envelope.rcpt_tos), session.ssl is not None, flush=True)
            return "250 OK"
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    c = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=ctx, require_starttls=True)
    c.start()
    print(port, flush=True)
    time.sleep(3600)
""")

SEEDED = {
    "1.msg": "From: Ann Smith <ann@x.org>\nTo: u@x.org\nSubject: Lunch\nDate: Mon, 14 Dec 2026 10:31:00 +0100\n"
             "Message-Id: <lunch@x.org>\n\nShall we?\n",
    "2.msg": "From: bob@y.org\nSubject: =?utf-8?Q?Report_=C3=A9t=C3=A9?=\nDate: Tue, 15 Dec 2026 09:00:00 +0000\n"
             "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/plain\n\n"
             "See the file.\n--B1\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
             "Content-Transfer-Encoding: base64\n\nAAECAw==\n--B1--\n",
    # a multipart whose boundary never comes: shown as text
    "3.msg": "From: carl@z.org\nSubject: Broken\nContent-Type: multipart/mixed; boundary=\"NEVER\"\n\nplain words\n",
}


class MailTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tls = mail.TlsDir()
        d = cls.d = tempfile.mkdtemp()
        os.chmod(d, 0o755)
        cls.maildir = os.path.join(d, "home", "u", "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(cls.maildir, sub))
        for name, text in SEEDED.items():
            with open(os.path.join(cls.maildir, "new", name), "w") as f:
                f.write(text)
        with open(os.path.join(d, "passwd"), "w") as f:
            f.write("u:{PLAIN}secret::::::\n")
        os.makedirs(os.path.join(d, "run"))
        uid = gid = os.getuid()
        if uid == 0:
            uid = gid = 65534
            for root, dirs, files in os.walk(os.path.join(d, "home")):
                for n in dirs + files:
                    os.chown(os.path.join(root, n), uid, gid)
            os.chown(os.path.join(d, "home"), uid, gid)
            os.chmod(os.path.join(cls.maildir, "new"), 0o777)
        cls.imap, cls.pop, cls.imaps, cls.pop3s = (common.free_port() for _ in range(4))
        with open(os.path.join(d, "dovecot.conf"), "w") as f:
            f.write(mail.DOVECOT_CONF.format(d=d, cert=cls.tls.cert, key=cls.tls.key, uid=uid, gid=gid,
                                             imap=cls.imap, pop=cls.pop, imaps=cls.imaps, pop3s=cls.pop3s))
            if os.getuid() != 0:
                import pwd
                import grp
                user = pwd.getpwuid(os.getuid()).pw_name
                group = grp.getgrgid(os.getgid()).gr_name
                f.write(f"default_login_user = {user}\ndefault_internal_user = {user}\n"
                        f"default_internal_group = {group}\n")
        cls.proc = subprocess.Popen([mail.DOVECOT, "-F", "-c", os.path.join(d, "dovecot.conf")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port in (cls.imap, cls.pop):
            mail.wait_for_port(port)
        cls.smtp, cls.smtp_port = mail.start_server(SMTP_DELIVERING, cls.tls.cert, cls.tls.key, cls.maildir)

    @classmethod
    def tearDownClass(cls):
        mail.stop(cls.smtp)
        cls.proc.terminate()
        cls.proc.wait()
        shutil.rmtree(cls.d, ignore_errors=True)
        cls.tls.dir.cleanup()

    def home(self, scheme="imap", password="secret", port=None):
        """A home whose preferences name the test's servers."""
        h = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, h, True)
        cfg = os.path.join(h, "cfg", "zorva")
        os.makedirs(cfg)
        port = port or (self.imap if scheme == "imap" else self.pop)
        with open(os.path.join(cfg, "user.zr"), "w") as f:
            f.write(f'ZORVA []\nname: "U"\nemail: u@x.org\nsmtp-host: "127.0.0.1"\nsmtp-port: {self.smtp_port}\n'
                    f'mail-scheme: \'{scheme}\nmail-host: "127.0.0.1"\nmail-port: {port}\nmail-user: "u"\n'
                    f'mail-pass: "{password}"\nremember: true\n')
        return h

    def run_mail(self, code, **kw):
        return run_app(code, self.home(**kw), env={"SSL_CERT_FILE": self.tls.ca})

    def test_read_show_and_save_attachment(self):
        out = os.path.join(tempfile.gettempdir(), "zorva-att-%d.bin" % os.getpid())
        self.addCleanup(lambda: os.path.exists(out) and os.remove(out))
        for scheme in ("imap", "pop"):
            with self.subTest(scheme=scheme):
                rc, lines = self.run_mail(f"""
                    w: emailer/new c: w/user-data
                    click w "Get mail"
                    print ["status" c/status/text]
                    foreach s c/shown [print ["msg" s/2 "|" s/3]]
                    pick-msg: func [n] [c/list/picked: reduce [pick c/list/data n] c/open-message]
                    pick-msg 2
                    print ["atts" c/atts/text]
                    print ["view" mold find/tail c/view/text "^/^/"]
                    write/binary %{out} select c/current/attachments "data.bin"
                    pick-msg 3
                    print ["broken" mold trim find/tail c/view/text "^/^/"]
                """, scheme=scheme)
                self.assertEqual(rc, 0, lines)
                self.assertIn("status 3 messages", lines)
                self.assertEqual([l for l in lines if l.startswith("msg")], [
                    "msg Ann Smith | Lunch", "msg bob@y.org | Report été", "msg carl@z.org | Broken"])
                self.assertIn("atts Attachments: data.bin (4 B)  ", lines)
                self.assertIn('view "See the file.^/"', lines)
                self.assertIn('broken "plain words"', lines)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"\x00\x01\x02\x03")

    def test_send_with_attachment_and_read_it_back(self):
        rc, lines = self.run_mail("""
            note: clean-path %note.txt write note "attached words"
            w: emailer/new c: w/user-data
            click w "Get mail"
            c/list/picked: reduce [first c/list/data] c/open-message
            click w "Reply"
            cw: last system/view/screen-face/pane
            d: cw/user-data
            print ["to" d/to-f/text "|" d/subj-f/text]
            append d/draft/attachments note
            d/body/text: "Yes, at noon.^/.a dot line"
            click cw "Send"
            print ["sent" d/status/text to-logic find system/view/screen-face/pane cw]
            click w "Get mail"
            print ["status" c/status/text]
            c/list/picked: reduce [last c/list/data] c/open-message
            print ["back" c/current/header/Subject "|" c/atts/text]
            print ["text" replace/all copy c/current/text newline "|"]
            print ["file" mold as-string second c/current/attachments]
        """)
        self.assertEqual(rc, 0, lines)
        self.assertIn("to Ann Smith <ann@x.org> | Re: Lunch", lines)
        self.assertIn("sent Sent false", lines)
        self.assertIn("MAIL u@x.org ann@x.org True", self.smtp.stdout.readline())
        self.assertIn("status 4 messages", lines)
        self.assertIn("back Re: Lunch | Attachments: note.txt (14 B)  ", lines)
        self.assertIn("text Yes, at noon.|.a dot line||", lines)
        self.assertIn('file "attached words"', lines)
        for f in os.listdir(os.path.join(self.maildir, "new")) + os.listdir(os.path.join(self.maildir, "cur")):
            if "delivered" in f:
                os.remove(os.path.join(self.maildir, "new" if os.path.exists(
                    os.path.join(self.maildir, "new", f)) else "cur", f))

    def test_errors_are_shown_in_the_window(self):
        closed = common.free_port()
        cases = [({"password": "wrong"}, "the server answered but refused"),
                 ({"port": closed}, "no connection to 127.0.0.1:%d" % closed)]
        for kw, want in cases:
            with self.subTest(kw=kw):
                rc, lines = self.run_mail("""
                    w: emailer/new c: w/user-data
                    click w "Get mail"
                    print ["status" c/status/text]
                    d: mail-draft d/to: "nobody" print ["send" mail-send d []]
                    d/to: "a@x.org" system/schemes/default/host: "127.0.0.1"
                    system/schemes/esmtp/port-id: 1 print ["send" mail-send d []]
                """, **kw)
                self.assertEqual(rc, 0, lines)
                self.assertTrue(lines[0].startswith("status Cannot read the mailbox at 127.0.0.1: "), lines)
                self.assertIn(want, lines[0])
                self.assertEqual(lines[1], "send Not an address: nobody")
                self.assertTrue(lines[2].startswith("send Cannot send through 127.0.0.1: no connection"), lines)


INDEX = """ZORVA [Title: "Test index"]
"Shows a window" "Opens a window and notes it" %shows.zr
"Second" "Another" %second.zr
"""

SHOWS = """ZORVA [Title: "Shows a window"]
w: layout [text "Run from the desktop"]
view/new w
write %{marker} rejoin ["shown " length? system/view/screen-face/pane]
"""


class DesktopTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.marker = os.path.join(cls.dir, "marker.txt")
        with open(os.path.join(cls.dir, "index.zr"), "w") as f:
            f.write(INDEX)
        with open(os.path.join(cls.dir, "shows.zr"), "w") as f:
            f.write(SHOWS.replace("{marker}", cls.marker))
        with open(os.path.join(cls.dir, "second.zr"), "w") as f:
            f.write('ZORVA []\nprint "second"\n')
        with open(os.path.join(cls.dir, "page.html"), "w") as f:
            f.write("<html>not an index</html>")
        with open(os.path.join(cls.dir, "ftp.zr"), "w") as f:
            f.write('ZORVA []\n"Bad" "elsewhere" ftp://127.0.0.1/x.zr\n')
        cls.port = common.free_port()
        cls.server = subprocess.Popen([mail.SYSTEM_PYTHON, "-m", "http.server", "--bind", "127.0.0.1",
                                       str(cls.port)], cwd=cls.dir, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        mail.wait_for_port(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_index_run_and_refusals(self):
        home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, home, True)
        base = "http://127.0.0.1:%d/" % self.port
        rc, lines = run_app(f"""
            w: desktop/new c: w/user-data
            answers: copy ["{base}page.html" "{base}ftp.zr" "{base}index.zr"]
            requestor-hook: func [r] [inject-text r take answers inject-key r #"^M"]
            loop 3 [click w "Add index" print ["status" c/status/text]]
            print ["places" mold c/places/data]
            print ["scripts" mold c/list/data]
            ; refused when not confirmed, run when confirmed
            c/list/picked: reduce [first c/list/data] c/show-entry
            print ["info" replace/all copy c/info/text newline "|"]
            requestor-hook: func [r] [inject-key r #"^["]
            click w "Run" print ["status" c/status/text]
            requestor-hook: func [r] [print ["asked" to-logic find form r/pane/2/text "{base}shows.zr"] inject-key r #"^M"]
            click w "Run" print ["status" c/status/text]
            click w "Favourite" print ["favs" mold user-prefs/favourites]
        """, home)
        self.assertEqual(rc, 0, lines)
        self.assertEqual(lines[:3], ["status Not an index: it has no ZORVA header",
                                     "status Refused: the index names a script that is not on http(s): "
                                     "ftp://127.0.0.1/x.zr",
                                     "status Added the index %sindex.zr" % base])
        self.assertIn('places ["Applications" "Favourites" "Local scripts" "%sindex.zr"]' % base, lines)
        self.assertIn('scripts ["Shows a window" "Second"]', lines)
        self.assertIn('info Opens a window and notes it|%sshows.zr' % base, lines)
        self.assertIn("status Not run", lines)
        self.assertIn("asked true", lines)
        self.assertIn("status Started %sshows.zr" % base, lines)
        self.assertIn("favs [%sshows.zr]" % base, lines)
        deadline = time.time() + 15
        while time.time() < deadline and not os.path.exists(self.marker):
            time.sleep(0.1)
        with open(self.marker) as f:
            self.assertEqual(f.read(), "shown 1")
        # the index stays readable from the cache when the server is gone
        self.server.kill()
        self.server.wait()
        rc, lines = run_app(f"""
            r: desktop-read-index {base}index.zr print length? r
            r: desktop-read-index/update {base}index.zr print length? r
        """, home)
        self.assertEqual((rc, lines), (0, ["2", "2"]))


if __name__ == "__main__":
    common.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
