// The dialogues of the protocol clients over a connection that is already
// open, so that tests and fuzzing can run them against scripted server bytes
// (ClientConn::open_memory) without a network. The entry points of
// clients.h open the connection and then run these.
#pragma once
#include <string>
#include <vector>
#include "ports/client_conn.h"
#include "ports/smtp_client.h"
#include "ports/url_parts.h"

namespace zorva {

bool pop_dialogue(ClientConn& c, const UrlParts& url, std::vector<std::string>* messages);
bool imap_dialogue(ClientConn& c, const UrlParts& url, std::vector<std::string>* messages);
bool ftp_read_dialogue(ClientConn& control, const UrlParts& url, std::string* data, std::vector<std::string>* names,
                       bool* is_listing);
// Greeting, EHLO or HELO, STARTTLS when offered, AUTH; then one mail.
bool smtp_dialogue(ClientConn& c, const SmtpSettings& settings, const std::string& from,
                   const std::vector<std::string>& to, const std::string& message);

}  // namespace zorva
