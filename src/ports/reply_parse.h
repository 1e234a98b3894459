// Parsers of server replies shared by the protocol clients, kept free of
// connections and values so that they can be fuzzed alone.
#pragma once
#include <string>

namespace zorva {

// The code of a numbered reply line (FTP, SMTP): its first three digits;
// 0 when the line does not start with three digits.
int reply_code(const std::string& line);
// True when a numbered reply line continues ("ddd-").
bool reply_continues(const std::string& line);

// The port of a PASV reply "... (h1,h2,h3,h4,p1,p2)": p1 * 256 + p2. The
// address numbers are checked but not used: data connections go to the
// control connection's host. False when malformed.
bool parse_pasv_port(const std::string& text, int* port);
// The port of an EPSV reply "... (|||port|)". False when malformed.
bool parse_epsv_port(const std::string& text, int* port);

// One line of a directory listing: the entry's name ("/" appended for a
// directory). False for lines that name nothing ("total ...", "." and "..",
// malformed lines). mlsd: "facts; name" lines; otherwise the Unix long format.
bool parse_listing_line(const std::string& line, bool mlsd, std::string* name);

// A quoted IMAP string: in double quotes, a backslash before each double
// quote or backslash.
std::string imap_quote(const std::string& text);
// The size of the literal an untagged FETCH line announces (the number after
// its last "{"), 1 to 33554431; 0 when the line announces none.
long imap_literal_size(const std::string& line);

}  // namespace zorva

namespace zorva {

// True when an SMTP EHLO reply (its lines joined with LF) lists the
// extension keyword (case ignored), e.g. "STARTTLS" or "AUTH".
bool smtp_offers(const std::string& ehlo_reply, const char* keyword);
// The message text as sent after DATA: split at LF, a CR before the LF
// removed, a line starting with "." given one more ".", each line ended
// with CR LF (an empty message is one CR LF).
std::string smtp_data_text(const std::string& message);

}  // namespace zorva
