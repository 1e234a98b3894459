// The SMTP client. After EHLO, a server that lists STARTTLS gets the upgrade
// (with certificate checks) before anything else, EHLO is said again inside
// TLS, and only then may AUTH send credentials: a server that offered TLS
// never sees a password in clear, and a failed upgrade fails the session.
#include "ports/smtp_client.h"
#include <memory>
#include <vector>
#include "platform/net_socket.h"
#include "ports/client_conn.h"
#include "ports/client_dialogues.h"
#include "ports/port_state.h"
#include "ports/reply_parse.h"

namespace zorva {

PortsState ports_state;
PortsState::~PortsState() = default;

namespace {

// Handles index this vector; a null slot is a closed handle that smtp_open reuses.
constexpr std::vector<std::unique_ptr<ClientConn>>& sessions = ports_state.smtp_sessions;

// False if the send or the read fails; callers here read code only after a true result.
bool command(ClientConn& c, const std::string& cmd, int* code, std::string* text) {
  return c.send_line(cmd) && read_numbered_reply(c, code, text);
}

// True only when the reply code is one of codes; a failed send or read counts as a refusal.
bool accepted(ClientConn& c, const std::string& cmd, std::initializer_list<int> codes) {
  int code;
  std::string text;
  if (!command(c, cmd, &code, &text)) return false;
  for (int ok : codes)
    if (code == ok) return true;
  return false;
}

// "ab" gives "YWI=" and "" gives "". The output never holds CR or LF, so encoded credentials need
// no one_line check.
std::string base64(const std::string& s) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out;
}

// A line break inside an address or a credential would end the command and
// start another one of the sender's choosing.
bool one_line(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// A failed EHLO clears the reply, so no extension, STARTTLS included, is seen as offered. HELO is
// tried only while the connection is still open.
bool greet(ClientConn& c, std::string* ehlo_reply) {
  std::string me = net_host_name();
  if (me.empty()) me = "localhost";
  int code;
  if (command(c, "EHLO " + me, &code, ehlo_reply) && code == 250) return true;
  ehlo_reply->clear();
  return c.is_open() && accepted(c, "HELO " + me, {250});
}

// The conversation up to the first mail: greeting, EHLO, STARTTLS, AUTH.
bool converse(ClientConn& c, const SmtpSettings& s) {
  int code;
  std::string text, ehlo;
  if (!read_numbered_reply(c, &code, &text) || code != 220) return false;
  if (!greet(c, &ehlo)) return false;
  // Skipped under smtps; otherwise the EHLO repeated inside TLS replaces the list taken before it.
  if (!c.tls_active() && smtp_offers(ehlo, "STARTTLS")) {
    if (!accepted(c, "STARTTLS", {220}) || !c.start_tls() || !greet(c, &ehlo)) return false;
  }
  if (s.has_user && s.has_pass) {
    // User "u" and password "p" give the bytes 0 u 0 p, which are sent as "AHUAcA==".
    std::string plain = std::string(1, '\0') + s.user + std::string(1, '\0') + s.pass;
    if (!command(c, "AUTH PLAIN " + base64(plain), &code, &text)) return false;
    // A PLAIN reply other than 235 falls back to LOGIN: command, user and password go on separate
    // lines, expecting 334, 334, then 235.
    if (code != 235 &&
        !(accepted(c, "AUTH LOGIN", {334}) && accepted(c, base64(s.user), {334}) && accepted(c, base64(s.pass), {235})))
      return false;
  }
  return true;
}

bool open_session(ClientConn& c, const SmtpSettings& s) {
  return !s.host.empty() && c.open(s.host, s.port, s.implicit_tls) && converse(c, s);
}

bool send_mail(ClientConn& c, const std::string& from, const std::vector<std::string>& to, const std::string& message) {
  // After any refusal ok stays false and no further command is sent; empty recipient strings are
  // skipped.
  bool ok = one_line(from) && accepted(c, "MAIL FROM:<" + from + ">", {250, 251});
  for (const std::string& rcpt : to)
    if (ok && !rcpt.empty()) ok = one_line(rcpt) && accepted(c, "RCPT TO:<" + rcpt + ">", {250, 251});
  ok = ok && accepted(c, "DATA", {354}) && c.send_text(smtp_data_text(message));
  return ok && accepted(c, ".", {250});
}

ClientConn* session_conn(int session) {
  // Null for a negative or too-large handle, or for a freed slot.
  if (session < 0 || (size_t)session >= sessions.size() || !sessions[(size_t)session]) return nullptr;
  return sessions[(size_t)session].get();
}

}  // namespace

int smtp_open(const SmtpSettings& settings) {
  auto c = std::make_unique<ClientConn>();
  if (!open_session(*c, settings)) return -1;
  // With slots [A, null, B] the new session gets handle 1. On a failed open, c frees the
  // connection and -1 is returned.
  for (size_t i = 0; i < sessions.size(); i++)
    if (!sessions[i]) {
      sessions[i] = std::move(c);
      return (int)i;
    }
  sessions.push_back(std::move(c));
  return (int)sessions.size() - 1;
}

bool smtp_send(int session, const std::string& from, const std::vector<std::string>& to, const std::string& message) {
  ClientConn* c = session_conn(session);
  if (!c) return false;
  bool ok = send_mail(*c, from, to, message);
  // Failure frees the slot, so the handle is unknown from then on.
  if (!ok) sessions[(size_t)session].reset();
  return ok;
}

bool smtp_dialogue(ClientConn& c, const SmtpSettings& settings, const std::string& from,
                   const std::vector<std::string>& to, const std::string& message) {
  // Uses a connection the caller owns and has already opened, outside the session table.
  return converse(c, settings) && send_mail(c, from, to, message);
}

void smtp_close(int session) {
  ClientConn* c = session_conn(session);
  if (!c) return;
  int code;
  std::string text;
  // The slot is freed whatever QUIT returns.
  command(*c, "QUIT", &code, &text);
  sessions[(size_t)session].reset();
}

}  // namespace zorva
