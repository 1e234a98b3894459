// The POP3 client: login, STAT and RETR of every message (at most 2000),
// then QUIT. On a plain connection the client asks for the server's
// capabilities first and, when STLS is among them, upgrades before the user
// name and password go out; a failed upgrade ends the exchange rather than
// falling back to clear text.
#include <strings.h>
#include <cstdlib>
#include "ports/client_conn.h"
#include "ports/client_dialogues.h"
#include "ports/clients.h"

namespace zorva {

namespace {

bool ok_line(const std::string& line) { return line.compare(0, 3, "+OK") == 0; }

bool command(ClientConn& c, const std::string& cmd, std::string* reply) {
  return c.send_line(cmd) && c.read_line(reply) && ok_line(*reply);
}

// The lines of a multi-line answer up to "." alone, dot-stuffing undone and
// joined with LF; false when the connection fails or the text grows past max.
// The lines of a message are progress (each starts the reply wait again);
// those of a capability list are one reply.
bool read_multiline(ClientConn& c, std::string* text, size_t max, bool message) {
  text->clear();
  std::string line;
  bool first = true;
  for (;;) {
    if (!c.read_line(&line)) return false;
    if (line == ".") return true;
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    if (text->size() + line.size() + 1 > max) return false;
    if (!first) *text += '\n';
    *text += line;
    first = false;
    if (message) c.await_reply();
  }
}

// CAPA, and STLS when it is offered. False only when the upgrade was offered
// and failed.
bool upgrade_if_offered(ClientConn& c) {
  std::string reply, caps;
  if (!command(c, "CAPA", &reply)) return c.is_open();
  if (!read_multiline(c, &caps, 1 << 20, false)) return false;
  bool offered = false;
  size_t at = 0;
  while (at <= caps.size()) {
    size_t lf = caps.find('\n', at);
    std::string line = caps.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (strncasecmp(line.c_str(), "STLS", 4) == 0 && (line.size() == 4 || line[4] == ' ')) offered = true;
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  if (!offered) return true;
  return command(c, "STLS", &reply) && c.start_tls();
}

}  // namespace

bool pop_read(const UrlParts& url, std::vector<std::string>* messages) {
  messages->clear();
  if (!url.has_credentials || url.host.empty()) return false;
  bool tls = url.scheme == "pop3s" || url.scheme == "pops";
  ClientConn c;
  if (!c.open(url.host, url.port ? url.port : (tls ? 995 : 110), tls)) return false;
  return pop_dialogue(c, url, messages);
}

bool pop_dialogue(ClientConn& c, const UrlParts& url, std::vector<std::string>* messages) {
  bool tls = c.tls_active();
  std::string reply;
  if (!c.read_line(&reply) || !ok_line(reply)) return false;
  if (!tls && !upgrade_if_offered(c)) return false;
  if (!command(c, "USER " + url.user, &reply) || !command(c, "PASS " + url.pass, &reply)) return false;
  // Logged in: from here on the result is the block, however far it got.
  if (!command(c, "STAT", &reply)) return true;
  long count = strtol(reply.c_str() + 3, nullptr, 10);
  if (count > 2000) count = 2000;
  size_t total = 0;
  for (long i = 1; i <= count; i++) {
    std::string text;
    if (!command(c, "RETR " + std::to_string(i), &reply) || !read_multiline(c, &text, kMessageMax, true)) return true;
    total += text.size();
    if (total > kMailboxMax) return true;
    messages->push_back(std::move(text));
  }
  c.send_line("QUIT");
  c.read_line(&reply);
  return true;
}

}  // namespace zorva
