// The IMAP client: LOGIN, SELECT of the mailbox (INBOX when the url names
// none), FETCH of every message body as literals, LOGOUT. On a plain
// connection it looks for STARTTLS among the server's capabilities and
// upgrades before the password goes out; a failed upgrade ends the exchange.
// Literals are bounded by the protocol's own size limit (32 MB).
#include <cctype>
#include <cstring>
#include "ports/client_conn.h"
#include "ports/client_dialogues.h"
#include "ports/clients.h"
#include "ports/reply_parse.h"

namespace zorva {

namespace {

bool has_capability(const std::string& line, const char* cap) {
  std::string upper;
  for (char ch : line) upper += (char)toupper((unsigned char)ch);
  size_t at = upper.find(cap);
  size_t n = strlen(cap);
  while (at != std::string::npos) {
    bool starts = at > 0 && (upper[at - 1] == ' ' || upper[at - 1] == '[');
    bool ends = at + n == upper.size() || upper[at + n] == ' ' || upper[at + n] == ']';
    if (starts && ends) return true;
    at = upper.find(cap, at + 1);
  }
  return false;
}

// Reads to the line tagged `tag`; *ok when it says OK. Untagged lines are
// handed to `untagged` (when given), which may read literals that follow.
template <class F>
bool await_tag(ClientConn& c, const std::string& tag, bool* ok, F untagged) {
  std::string line;
  for (;;) {
    if (!c.read_line(&line)) return false;
    if (line.compare(0, tag.size() + 1, tag + " ") == 0) {
      *ok = line.find(" OK", tag.size()) != std::string::npos;
      return true;
    }
    if (!untagged(line)) return false;
  }
}

bool tagged(ClientConn& c, const std::string& tag, const std::string& cmd, bool* ok) {
  return c.send_line(tag + " " + cmd) && await_tag(c, tag, ok, [](const std::string&) { return true; });
}

bool upgrade_if_offered(ClientConn& c, const std::string& greeting) {
  bool offered = has_capability(greeting, "STARTTLS");
  if (!offered) {
    bool ok = false;
    if (!c.send_line("t1 CAPABILITY") || !await_tag(c, "t1", &ok, [&](const std::string& line) {
          if (has_capability(line, "STARTTLS")) offered = true;
          return true;
        }))
      return false;
  }
  if (!offered) return true;
  bool ok = false;
  return tagged(c, "t2", "STARTTLS", &ok) && ok && c.start_tls();
}

}  // namespace

bool imap_read(const UrlParts& url, std::vector<std::string>* messages) {
  messages->clear();
  if (!url.has_credentials || url.host.empty()) return false;
  bool tls = url.scheme == "imaps";
  ClientConn c;
  if (!c.open(url.host, url.port ? url.port : (tls ? 993 : 143), tls)) return false;
  return imap_dialogue(c, url, messages);
}

bool imap_dialogue(ClientConn& c, const UrlParts& url, std::vector<std::string>* messages) {
  bool tls = c.tls_active();
  std::string greeting;
  if (!c.read_line(&greeting) || greeting.find("OK") == std::string::npos) return false;
  if (!tls && !upgrade_if_offered(c, greeting)) return false;
  std::string mailbox = url.path;
  mailbox.erase(0,
                mailbox.find_first_not_of('/') == std::string::npos ? mailbox.size() : mailbox.find_first_not_of('/'));
  if (mailbox.empty()) mailbox = "INBOX";
  std::string user = url.user.substr(0, 600), pass = url.pass.substr(0, 600);
  bool ok = false;
  if (!tagged(c, "a1", "LOGIN " + imap_quote(user) + " " + imap_quote(pass), &ok) || !ok) return false;
  if (!tagged(c, "a2", "SELECT " + imap_quote(mailbox.substr(0, 1200)), &ok) || !ok) return false;
  size_t total = 0;
  if (c.send_line("a3 FETCH 1:* BODY.PEEK[]"))
    await_tag(c, "a3", &ok, [&](const std::string& line) {
      long size = !line.empty() && line[0] == '*' ? imap_literal_size(line) : 0;
      if (size <= 0) return true;
      total += (size_t)size;
      std::string body;
      if (total > kMailboxMax || !c.read_exact((size_t)size, &body)) return false;
      messages->push_back(std::move(body));
      return true;
    });
  tagged(c, "a4", "LOGOUT", &ok);
  return true;
}

}  // namespace zorva
