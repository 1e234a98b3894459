// Fuzz target: the protocol clients' dialogues and reply parsers against
// hostile server bytes. The first input byte picks a client (POP3, IMAP,
// FTP, SMTP) and the rest is what the server "sends", over a connection in
// memory (ClientConn::open_memory): whatever the bytes, the dialogue ends
// with an answer, keeps within its bounds and never crashes. The same bytes,
// cut into lines, go through the reply parsers; the text a message becomes
// after DATA must never hold the end-of-data line that a message line could
// forge.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "ports/client_dialogues.h"
#include "ports/clients.h"
#include "ports/reply_parse.h"

using namespace zorva;

namespace {

[[noreturn]] void finding(const char* what) {
  fprintf(stderr, "fuzz_replies: %s\n", what);
  abort();
}

void parse_lines(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    std::string line = bytes.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? bytes.size() : lf + 1;
    int port = 0;
    reply_code(line);
    reply_continues(line);
    if (parse_pasv_port(line, &port) && (port < 1 || port > 65535)) finding("PASV port out of range");
    if (parse_epsv_port(line, &port) && (port < 1 || port > 65535)) finding("EPSV port out of range");
    std::string name;
    for (bool mlsd : {true, false})
      if (parse_listing_line(line, mlsd, &name) && (name.empty() || name == "." || name == ".."))
        finding("listing gave an empty or dot name");
    long n = imap_literal_size(line);
    if (n < 0 || n > 33554431) finding("literal size out of range");
    smtp_offers(line, "STARTTLS");
    imap_quote(line);
  }
  std::string data = smtp_data_text(bytes);
  if (data.size() < 2 || data.compare(data.size() - 2, 2, "\r\n") != 0) finding("DATA text without its line end");
  if (("\r\n" + data).find("\r\n.\r\n") != std::string::npos) finding("a message line ended the DATA text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  UrlParts url;
  ClientConn c;
  c.open_memory(bytes);
  std::vector<std::string> messages;
  switch (data[0] % 5) {
    case 0:
      split_url("pop://user:pass@host", &url);
      pop_dialogue(c, url, &messages);
      break;
    case 1:
      split_url("imap://user:pass@host/box", &url);
      imap_dialogue(c, url, &messages);
      break;
    case 2:
    case 3: {
      split_url(data[0] % 5 == 2 ? "ftp://host/dir/" : "ftp://u:p@host/file", &url);
      std::string body;
      std::vector<std::string> names;
      bool listing;
      ftp_read_dialogue(c, url, &body, &names, &listing);
      break;
    }
    default: {
      SmtpSettings s;
      s.host = "host";
      s.user = "u";
      s.pass = "p";
      s.has_user = s.has_pass = true;
      smtp_dialogue(c, s, "a@x", {"b@y"}, bytes);
      break;
    }
  }
  size_t total = 0;
  for (const std::string& m : messages) total += m.size();
  if (total > bytes.size()) finding("messages larger than what the server sent");
  parse_lines(bytes);
  return 0;
}
