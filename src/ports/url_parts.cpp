// split_url (see url_parts.h). Texts are cut to the lengths the clients
// allow: scheme 15, user and password 255 each.
#include "ports/url_parts.h"
#include <cctype>

namespace zorva {

bool split_url(const std::string& text, UrlParts* out) {
  *out = UrlParts();
  size_t sep = text.find("://");
  if (sep == std::string::npos || sep >= 16) return false;
  for (size_t i = 0; i < sep && i < 15; i++) out->scheme += (char)tolower((unsigned char)text[i]);
  std::string rest = text.substr(sep + 3);
  size_t slash = rest.find('/');
  // With no "/" the whole rest is the authority and the path stays empty.
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) out->path = rest.substr(slash);
  // The last "@" is the split point, so an "@" in the password stays in the password.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string info = authority.substr(0, at);
    size_t colon = info.find(':');
    out->user = info.substr(0, colon).substr(0, 255);
    if (colon != std::string::npos) out->pass = info.substr(colon + 1).substr(0, 255);
    out->has_credentials = true;
    authority = authority.substr(at + 1);
  }
  std::string port_text;
  // A bracketed host may hold colons; only a ":" after "]" starts the port.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    out->host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port_text = after.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    out->host = authority.substr(0, colon);
    if (colon != std::string::npos) port_text = authority.substr(colon + 1);
  }
  if (!port_text.empty()) {
    long n = 0;
    for (char c : port_text) {
      if (!isdigit((unsigned char)c)) return false;
      n = n * 10 + (c - '0');
      // Checking after each digit keeps n from overflowing on long digit runs: "70000" fails at
      // its fifth digit.
      if (n > 65535) return false;
    }
    if (n < 1) return false;
    out->port = (int)n;
  }
  return true;
}

}  // namespace zorva
