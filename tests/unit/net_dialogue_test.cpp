// The protocol clients' dialogues against scripted server bytes (no
// network): what they send, what they make of replies, and how they treat
// long lines, hostile replies and servers that offer TLS.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ports/client_dialogues.h"
#include "ports/reply_parse.h"

using namespace zorva;

namespace {

UrlParts url(const char* text) {
  UrlParts u;
  EXPECT_TRUE(split_url(text, &u)) << text;
  return u;
}

TEST(NetDialogue, PopUndoesDotStuffingAndKeepsLongLinesWhole) {
  std::string long_line(20000, 'L');
  ClientConn c;
  // The script answers in order: the greeting, a refused CAPA (so the client goes on with USER and
  // PASS), USER, PASS, a STAT reply counting one message, RETR, the body ending at a lone ".", and
  // QUIT.
  c.open_memory("+OK hi\r\n-ERR no CAPA\r\n+OK\r\n+OK\r\n+OK 1 99\r\n+OK\r\nSubject: x\r\n\r\n..\r\n...two\r\n" +
                long_line + "\r\n.\r\n+OK bye\r\n");
  std::vector<std::string> got;
  ASSERT_TRUE(pop_dialogue(c, url("pop://u:p@h"), &got));
  ASSERT_EQ(got.size(), 1u);
  // The body comes back with CRLF turned into "\n", one leading dot removed from each dot-started
  // line ("..", "...two"), the closing "." dropped and no newline after the last line.
  EXPECT_EQ(got[0], "Subject: x\n\n.\n..two\n" + long_line);
  // CAPA is sent first even though it is refused, and QUIT follows the single RETR.
  EXPECT_EQ(c.sent_bytes(), "CAPA\r\nUSER u\r\nPASS p\r\nSTAT\r\nRETR 1\r\nQUIT\r\n");
}

TEST(NetDialogue, PopRefusesToSendThePasswordWhenTlsWasOffered) {
  ClientConn c;
  // The capability list ends at "." and offers STLS; the dialogue must then fail, and the password
  // may appear nowhere in what was sent.
  c.open_memory("+OK hi\r\n+OK\r\nUSER\r\nSTLS\r\n.\r\n+OK begin\r\n");
  std::vector<std::string> got;
  EXPECT_FALSE(pop_dialogue(c, url("pop://u:secret@h"), &got));
  EXPECT_EQ(c.sent_bytes().find("secret"), std::string::npos);
}

TEST(NetDialogue, ALineLongerThanTheBoundFailsInsteadOfBeingCut) {
  ClientConn c;
  // The "next" line after the overlong one shows that the failure comes from the length bound and
  // not from the stream running out.
  c.open_memory(std::string(ClientConn::kLineMax + 10, 'x') + "\r\nnext\r\n");
  std::string line;
  EXPECT_FALSE(c.read_line(&line));
  ClientConn d;
  d.open_memory("abc\r\ndef");
  EXPECT_TRUE(d.read_line(&line));
  EXPECT_EQ(line, "abc");
  EXPECT_FALSE(d.read_line(&line));  // no line end before the stream ended
}

TEST(NetDialogue, ImapReadsLiteralsAndQuotes) {
  ClientConn c;
  // The first literal {5} spans "ab\r\nc", including its CRLF; the third claims 99999999 bytes
  // that never arrive, and it is left out of the result while the dialogue still succeeds.
  c.open_memory(
      "* OK ready\r\n* CAPABILITY IMAP4rev1\r\nt1 OK\r\na1 OK logged in\r\n* 2 EXISTS\r\na2 OK [READ-WRITE] "
      "selected\r\n"
      "* 1 FETCH (BODY[] {5}\r\nab\r\nc)\r\n* 2 FETCH (BODY[] {3}\r\nxyz)\r\n* 3 FETCH (BODY[] {99999999}\r\n"
      "a3 OK done\r\na4 OK bye\r\n");
  std::vector<std::string> got;
  // The user name holds a double quote and the password a backslash, to exercise quoting in LOGIN.
  ASSERT_TRUE(imap_dialogue(c, url("imap://we\"ird:pa\\ss@h/Box"), &got));
  EXPECT_EQ(got, (std::vector<std::string>{"ab\r\nc", "xyz"}));
  // Inside the quoted strings a quote becomes \" and a backslash becomes \\, and commands are
  // tagged a1, a2 in sequence.
  EXPECT_NE(c.sent_bytes().find("a1 LOGIN \"we\\\"ird\" \"pa\\\\ss\"\r\na2 SELECT \"Box\"\r\n"), std::string::npos);
}

TEST(NetDialogue, SmtpStuffsDotsAndAuthenticates) {
  ClientConn c;
  // "220-" is a continuation of the greeting; the EHLO reply offers AUTH PLAIN, and 235 answers
  // AUTH.
  c.open_memory(
      "220-hello\r\n220 there\r\n250-me\r\n250 AUTH PLAIN\r\n235 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n250 done\r\n");
  SmtpSettings s;
  s.host = "h";
  s.user = "me";
  s.pass = "pw";
  s.has_user = s.has_pass = true;
  // The body mixes CRLF with bare LF and both starts and ends with a dot.
  ASSERT_TRUE(smtp_dialogue(c, s, "a@x", {"b@y"}, ".one\r\ntwo\n\n."));
  std::string sent = c.sent_bytes();
  sent.erase(0, sent.find("\r\n") + 2);  // EHLO with the host name
  // Bare LFs are sent as CRLF, each line starting with "." gets a second dot, and the body is
  // closed with ".\r\n".
  EXPECT_EQ(sent, "AUTH PLAIN AG1lAHB3\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nDATA\r\n..one\r\ntwo\r\n\r\n..\r\n.\r\n");
}

TEST(NetDialogue, FtpTriesPasvThenEpsvThenTheCwdFallback) {
  // In memory no data connection can open: after PASV and EPSV the transfer
  // has failed and the client asks whether the path is a directory. (That
  // data connections go to the control host is tested against a real
  // server in tests/net.)
  ClientConn c;
  // The PASV reply encodes port 4*256+1 = 1025, and the EPSV reply gives the same port directly.
  c.open_memory("220 hi\r\n331 pass\r\n230 in\r\n200 type\r\n227 ok (10,9,8,7,4,1)\r\n229 ok (|||1025|)\r\n");
  std::string data;
  std::vector<std::string> names;
  bool listing;
  EXPECT_FALSE(ftp_read_dialogue(c, url("ftp://h/f"), &data, &names, &listing));
  // A URL without a user logs in as anonymous; once both passive modes fail, CWD probes the path.
  EXPECT_EQ(c.sent_bytes(), "USER anonymous\r\nPASS guestuser@\r\nTYPE I\r\nPASV\r\nEPSV\r\nCWD /f\r\n");
}

TEST(NetReplyParse, Tables) {
  int port = 0;
  // The last two numbers make the port: 4*256+1 = 1025.
  EXPECT_TRUE(parse_pasv_port("227 Entering (127,0,0,2,4,1)", &port));
  EXPECT_EQ(port, 1025);
  // Five numbers are rejected, and so is a field of 300, which does not fit in a byte.
  EXPECT_FALSE(parse_pasv_port("227 (1,2,3,4,5)", &port));
  EXPECT_FALSE(parse_pasv_port("227 (1,2,3,4,300,1)", &port));
  EXPECT_TRUE(parse_epsv_port("229 ok (|||2121|)", &port));
  EXPECT_EQ(port, 2121);
  // 99999 is above the largest port, 65535.
  EXPECT_FALSE(parse_epsv_port("229 ok (|||99999|)", &port));
  // mlsd picks the fact-list form over the ls-style one; directories come back with a trailing
  // "/", while "." and "..", totals and short lines give no entry.
  struct {
    const char* line;
    bool mlsd;
    const char* name;  // null: no entry
  } cases[] = {
      {"type=file;size=3; a.txt", true, "a.txt"},
      {"Type=Dir;modify=1; sub", true, "sub/"},
      {"type=cdir; .", true, nullptr},
      {"no facts", true, nullptr},
      {"-rw-r--r--   1 u  g   3 Jan  1 00:00 a b.txt", false, "a b.txt"},
      {"drwxr-xr-x 2 u g 4096 Jan 1 00:00 dir", false, "dir/"},
      {"drwxr-xr-x 2 u g 4096 Jan 1 00:00 ..", false, nullptr},
      {"total 12", false, nullptr},
      {"-rw short", false, nullptr},
  };
  for (auto& t : cases) {
    std::string name;
    bool got = parse_listing_line(t.line, t.mlsd, &name);
    // The return value alone must say whether there is an entry; the name is compared only when
    // one is expected.
    EXPECT_EQ(got, t.name != nullptr) << t.line;
    if (got && t.name) { EXPECT_EQ(name, t.name) << t.line; }
  }
  EXPECT_EQ(imap_literal_size("* 1 FETCH (BODY[] {42}"), 42);
  // A size of 33554432 gives 0, as does a brace on a line that is not a FETCH.
  EXPECT_EQ(imap_literal_size("* 1 FETCH (BODY[] {33554432}"), 0);
  EXPECT_EQ(imap_literal_size("* 1 EXISTS {4}"), 0);
  // The keyword must match a whole word on an EHLO line, so "X-STARTTLSISH" does not count.
  EXPECT_TRUE(smtp_offers("250-me\n250-STARTTLS\n250 SIZE 10", "STARTTLS"));
  EXPECT_FALSE(smtp_offers("250-me\n250 X-STARTTLSISH", "STARTTLS"));
}

TEST(NetReplyParse, SplitUrl) {
  UrlParts u;
  // The scheme is lowercased, the password keeps every colon after the first, and the brackets
  // around the IPv6 host are stripped.
  ASSERT_TRUE(split_url("IMAP://a:b:c@[::1]:143/box", &u));
  EXPECT_EQ(u.scheme, "imap");
  EXPECT_EQ(u.user, "a");
  EXPECT_EQ(u.pass, "b:c");
  EXPECT_EQ(u.host, "::1");
  EXPECT_EQ(u.port, 143);
  EXPECT_EQ(u.path, "/box");
  // Port 70000, port 0, a missing "://" and an overlong scheme are all refused.
  EXPECT_FALSE(split_url("ftp://h:70000/", &u));
  EXPECT_FALSE(split_url("ftp://h:0/", &u));
  EXPECT_FALSE(split_url("no-scheme", &u));
  EXPECT_FALSE(split_url("averyveryverylongscheme://h", &u));
}

}  // namespace
