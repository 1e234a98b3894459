// The FTP client: login, passive data connections, RETR with the CWD
// fallback, MLSD listings with the LIST fallback, STOR and APPE, and the
// directory test. Built on our socket layer rather than libcurl because the
// dialogue is fixed command by command (MLSD, the CWD fallback, no QUIT),
// which libcurl's own FTP state machine does not speak.
//
// A PASV reply names an address as well as a port; the client ignores the
// address and connects to the control connection's peer: a hostile server
// cannot point it at another host, and a server behind NAT that announces
// its private address still works.
#include <strings.h>
#include <string>
#include "core/series.h"
#include "ports/client_conn.h"
#include "ports/client_dialogues.h"
#include "ports/clients.h"
#include "ports/reply_parse.h"

namespace zorva {

namespace {

struct FtpSession {
  UrlParts url;
  bool tls = false;
  ClientConn own;
  ClientConn* conn = &own;  // the control connection (another one in tests)
  ClientConn& control() { return *conn; }
};

bool command(FtpSession& s, const std::string& cmd, int* code, std::string* text) {
  return s.control().send_line(cmd) && read_numbered_reply(s.control(), code, text);
}

// Opens the control connection unless the caller handed one over.
bool login(FtpSession& s) {
  s.tls = s.url.scheme == "ftps";
  int port = s.url.port ? s.url.port : (s.tls ? 990 : 21);
  if (!s.control().is_open() && (s.url.host.empty() || !s.control().open(s.url.host, port, s.tls))) return false;
  int code;
  std::string text;
  if (!read_numbered_reply(s.control(), &code, &text) || code != 220) return false;
  bool anonymous = !s.url.has_credentials;
  if (!command(s, "USER " + (anonymous ? std::string("anonymous") : s.url.user), &code, &text)) return false;
  if (code == 331 && !command(s, "PASS " + (anonymous ? std::string("guestuser@") : s.url.pass), &code, &text))
    return false;
  if (code != 200 && code != 202 && code != 230) return false;
  if (s.tls) {  // data connections under TLS too
    if (!command(s, "PBSZ 0", &code, &text) || code != 200) return false;
    if (!command(s, "PROT P", &code, &text) || code != 200) return false;
  }
  return true;
}

// A passive data connection: PASV, else EPSV; always to the control host.
// It starts plain; secure_data puts it under TLS for ftps.
bool open_data(FtpSession& s, ClientConn& data) {
  int code, port;
  std::string text;
  if (command(s, "PASV", &code, &text) && code == 227 && parse_pasv_port(text, &port) &&
      data.open_beside(s.control(), port, false))
    return true;
  if (!s.control().is_open()) return false;
  return command(s, "EPSV", &code, &text) && code == 229 && parse_epsv_port(text, &port) &&
         data.open_beside(s.control(), port, false);
}

// The data connection goes under TLS once the server has accepted the
// transfer command: servers start their side of the handshake only then. It
// resumes the control connection's session, which servers may require to
// know that the data connection comes from the same client.
bool secure_data(FtpSession& s, ClientConn& data) { return !s.tls || data.start_tls(&s.control()); }

// The end of a transfer the server accepted: the data connection is done
// and the closing reply is awaited afresh (the transfer itself may have
// taken long). When the data phase failed the operation fails as a whole:
// the control connection is out of step with the server, so it is closed
// rather than used for a fallback that would only wait for another reply.
bool finish_transfer(FtpSession& s, bool data_ok) {
  if (!data_ok) {
    s.control().close();
    return false;
  }
  int code;
  std::string text;
  s.control().await_reply();
  return read_numbered_reply(s.control(), &code, &text) && (code == 226 || code == 250);
}

// Runs a transfer command with its data connection; `move` moves the data
// over that connection once the server has accepted the command.
template <class Move>
static bool transfer(FtpSession& s, const std::string& cmd, Move move) {
  ClientConn data;
  if (!open_data(s, data)) return false;
  int code;
  std::string text;
  if (!command(s, cmd, &code, &text) || (code != 125 && code != 150)) return false;
  if (!secure_data(s, data)) return finish_transfer(s, false);
  bool done = move(data);
  data.close();
  return finish_transfer(s, done);
}

// A transfer command whose data comes back on a data connection.
bool transfer_in(FtpSession& s, const std::string& cmd, std::string* out) {
  return transfer(s, cmd, [&](ClientConn& data) { return data.read_to_end(out, (size_t)SERIES_MAX); });
}

bool transfer_out(FtpSession& s, const std::string& cmd, const std::string& bytes) {
  return transfer(s, cmd, [&](ClientConn& data) { return data.send_text(bytes); });
}

bool listing(FtpSession& s, const std::string& path, std::vector<std::string>* names) {
  int code;
  std::string text, raw;
  if (!command(s, "TYPE A", &code, &text)) return false;
  std::string target = path.empty() ? "." : path;
  bool mlsd = transfer_in(s, "MLSD " + target, &raw);
  if (!mlsd) {
    if (!s.control().is_open()) return false;
    raw.clear();
    if (!transfer_in(s, "LIST " + target, &raw)) return false;
  }
  names->clear();
  size_t at = 0;
  while (at < raw.size()) {
    size_t lf = raw.find('\n', at);
    std::string line = raw.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? raw.size() : lf + 1;
    std::string name;
    if (parse_listing_line(line, mlsd, &name)) names->push_back(name);
  }
  return true;
}

bool ftp_read_over(FtpSession& s, const UrlParts& url, std::string* data, std::vector<std::string>* names,
                   bool* is_listing) {
  s.url = url;
  *is_listing = false;
  if (!login(s)) return false;
  const std::string& path = url.path;
  if (!path.empty() && path.back() == '/') {
    *is_listing = true;
    return listing(s, path, names);
  }
  int code;
  std::string text;
  if (!command(s, "TYPE I", &code, &text)) return false;
  if (transfer_in(s, "RETR " + path, data)) return true;
  data->clear();
  if (!s.control().is_open() || !command(s, "CWD " + path, &code, &text) || code != 250) return false;
  *is_listing = true;
  return listing(s, ".", names);
}

}  // namespace

bool ftp_read(const UrlParts& url, std::string* data, std::vector<std::string>* names, bool* is_listing) {
  FtpSession s;
  return ftp_read_over(s, url, data, names, is_listing);
}

bool ftp_read_dialogue(ClientConn& control, const UrlParts& url, std::string* data, std::vector<std::string>* names,
                       bool* is_listing) {
  FtpSession s;
  s.conn = &control;
  return ftp_read_over(s, url, data, names, is_listing);
}

bool ftp_write(const UrlParts& url, const std::string& bytes, bool append) {
  FtpSession s;
  s.url = url;
  int code;
  std::string text;
  return login(s) && command(s, "TYPE I", &code, &text) &&
         transfer_out(s, std::string(append ? "APPE " : "STOR ") + url.path, bytes);
}

bool ftp_is_dir(const UrlParts& url) {
  if (!url.path.empty() && url.path.back() == '/') return true;
  FtpSession s;
  s.url = url;
  int code;
  std::string text;
  return login(s) && command(s, "CWD " + url.path, &code, &text) && code == 250;
}

}  // namespace zorva
