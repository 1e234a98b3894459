// Reply parsers (see reply_parse.h).
#include "ports/reply_parse.h"
#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace zorva {

// "250-SIZE" gives 250; "25" or "2x0" gives 0, a code no real reply has.
int reply_code(const std::string& line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; i++) {
    if (!isdigit((unsigned char)line[i])) return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// A bare "250" does not continue: the fourth character must exist and be "-".
bool reply_continues(const std::string& line) { return line.size() >= 4 && line[3] == '-'; }

// Only the first "(" counts, and all six numbers must parse, each 0 to 255; "(10,0,0,5,19,137)"
// gives 19 * 256 + 137 = 5001, and port 0 is refused.
bool parse_pasv_port(const std::string& text, int* port) {
  size_t open = text.find('(');
  if (open == std::string::npos) return false;
  int n[6];
  if (sscanf(text.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) != 6) return false;
  for (int v : n)
    if (v < 0 || v > 255) return false;
  *port = n[4] * 256 + n[5];
  return *port > 0;
}

bool parse_epsv_port(const std::string& text, int* port) {
  size_t open = text.find('(');
  if (open == std::string::npos) return false;
  size_t bar = text.find('|', open);
  if (bar == std::string::npos) return false;
  // "(|||port|)": skip the delimiters before the number
  size_t i = bar;
  while (i < text.size() && text[i] == '|') i++;
  long n = 0;
  size_t digits = 0;
  // At most six digits are read and the value must be 1 to 65535; "(|||6446|)" gives 6446, with no
  // check of the closing "|".
  for (; i < text.size() && isdigit((unsigned char)text[i]) && digits < 6; i++, digits++) n = n * 10 + (text[i] - '0');
  if (digits == 0 || n < 1 || n > 65535) return false;
  *port = (int)n;
  return true;
}

static bool skipped_name(const std::string& name) { return name.empty() || name == "." || name == ".."; }

bool parse_listing_line(const std::string& raw, bool mlsd, std::string* name) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A trailing CR is dropped first so it never ends a name; lines over 2047 characters and the
  // "total N" header give no entry.
  if (line.empty() || line.size() > 2047 || line.compare(0, 6, "total ") == 0) return false;
  if (mlsd) {
    // The name is everything after the first "; ", so it may itself contain "; ".
    size_t sep = line.find("; ");
    if (sep == std::string::npos) return false;
    std::string facts = line.substr(0, sep);
    *name = line.substr(sep + 2);
    if (skipped_name(*name)) return false;
    bool dir = false;
    for (size_t at = 0; at < facts.size();) {
      size_t end = facts.find(';', at);
      std::string fact = facts.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Facts are compared whole and case-insensitively, so "Type=DIR" marks a directory but
      // "type=cdir" does not.
      if (strcasecmp(fact.c_str(), "type=dir") == 0) dir = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (dir) *name += '/';
    return true;
  }
  char kind = line[0];
  if (kind != '-' && kind != 'd' && kind != 'l') return false;
  // eight fields, then the name is the rest of the line
  size_t i = 0;
  // Each pass skips one field and the blanks after it, leaving i at the ninth field: "drwxr-xr-x 2
  // u g 4096 Jan 1 12:00 my docs" yields "my docs/". A line with eight or fewer fields fails.
  for (int field = 0; field < 8; field++) {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size()) return false;
  }
  *name = line.substr(i);
  if (skipped_name(*name)) return false;
  if (kind == 'd') *name += '/';
  return true;
}

std::string imap_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

long imap_literal_size(const std::string& line) {
  // The line must contain "FETCH" (case-sensitive), and the last "{" is used: "* 3 FETCH (BODY[]
  // {342}" gives 342, while "{0}" gives 0, the same as no literal.
  if (line.find("FETCH") == std::string::npos) return 0;
  size_t open = line.rfind('{');
  if (open == std::string::npos) return 0;
  long n = 0;
  size_t i = open + 1, digits = 0;
  for (; i < line.size() && isdigit((unsigned char)line[i]) && digits < 9; i++, digits++) n = n * 10 + (line[i] - '0');
  if (digits == 0 || n < 1 || n > 33554431) return 0;
  return n;
}

}  // namespace zorva

namespace zorva {

// Each line's four-character prefix such as "250-" is skipped, and the keyword must end the line
// or come before a blank or "=": "AUTH" matches "250-AUTH PLAIN" and "250-AUTH=LOGIN" but not
// "250-AUTHX".
bool smtp_offers(const std::string& reply, const char* keyword) {
  size_t n = strlen(keyword);
  size_t at = 0;
  while (at < reply.size()) {
    size_t lf = reply.find('\n', at);
    std::string line = reply.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? reply.size() : lf + 1;
    if (line.size() < 4 + n) continue;
    if (strncasecmp(line.c_str() + 4, keyword, n) == 0 &&
        (line.size() == 4 + n || line[4 + n] == ' ' || line[4 + n] == '='))
      return true;
  }
  return false;
}

// "a\n.b\r\nc" gives "a\r\n..b\r\nc\r\n", and a final LF adds no empty line. The closing "." line
// is not added here.
std::string smtp_data_text(const std::string& message) {
  std::string out;
  if (message.empty()) return "\r\n";
  size_t at = 0;
  while (at < message.size()) {
    size_t lf = message.find('\n', at);
    size_t end = lf == std::string::npos ? message.size() : lf;
    size_t stop = end > at && message[end - 1] == '\r' ? end - 1 : end;
    if (stop > at && message[at] == '.') out += '.';
    out.append(message, at, stop - at);
    out += "\r\n";
    at = lf == std::string::npos ? message.size() : lf + 1;
  }
  return out;
}

}  // namespace zorva
