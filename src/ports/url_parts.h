// The parts of a url! as the protocol clients take them: scheme (lower
// case), user and password (the text before the last "@" of the authority,
// split at its first ":"), host (a bracketed IPv6 form without brackets),
// port (0 when absent) and path (from the first "/" after the authority).
#pragma once
#include <string>

namespace zorva {

struct UrlParts {
  std::string scheme, user, pass, host, path;
  int port = 0;
  bool has_credentials = false;
};

// False when the text has no "://" within its first 16 characters or its
// port is not a number in 1..65535.
bool split_url(const std::string& text, UrlParts* out);

}  // namespace zorva
