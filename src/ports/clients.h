// The protocol clients behind read, write and dir? of ftp, pop and imap
// urls. Each runs one complete exchange on its own connection and reports
// failure by its result; results are plain C++ data that url_clients.cpp
// turns into values. The schemes with TLS from the start (ftps, pop3s or
// pops, imaps) use it for every connection; the plain ones upgrade when the
// server offers it, before any password is sent.
#pragma once
#include <string>
#include <vector>
#include "ports/url_parts.h"

namespace zorva {

// The largest message a mailbox read takes (the size bound of an IMAP
// literal); a larger one fails the read.
constexpr size_t kMessageMax = 33554431;
// The most a whole mailbox read takes; past it the read stops and fails.
constexpr size_t kMailboxMax = (size_t)1 << 31;

// FTP read: the file's bytes (*listing false) or, for a directory, its names
// with "/" after directory names (*listing true). False on failure.
bool ftp_read(const UrlParts& url, std::string* data, std::vector<std::string>* names, bool* listing);
// FTP write (STOR, or APPE with append).
bool ftp_write(const UrlParts& url, const std::string& data, bool append);
// FTP directory test.
bool ftp_is_dir(const UrlParts& url);

// POP3 and IMAP: the messages of the mailbox; false before login succeeded.
bool pop_read(const UrlParts& url, std::vector<std::string>* messages);
bool imap_read(const UrlParts& url, std::vector<std::string>* messages);

}  // namespace zorva
