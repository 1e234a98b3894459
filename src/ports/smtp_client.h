// The SMTP conversation behind the smtp port: one open mail connection per
// session, kept between inserts until close. Plain C++ data in and out; the
// port object and its fields are made in smtp_port.cpp.
#pragma once
#include <string>
#include <vector>

namespace zorva {

struct SmtpSettings {
  std::string host, user, pass;
  int port = 25;
  bool has_user = false, has_pass = false;
  bool implicit_tls = false;  // smtps
};

// Opens a session (connect, greeting, EHLO or HELO, STARTTLS when offered,
// AUTH when a user and password are set); its handle, or -1 on failure.
int smtp_open(const SmtpSettings& settings);
// Sends one mail on an open session. False on failure (the session is then
// closed).
bool smtp_send(int session, const std::string& from, const std::vector<std::string>& to, const std::string& message);
// QUIT and close; unknown handles are ignored.
void smtp_close(int session);

}  // namespace zorva
