// HTTP and HTTPS GET through libcurl, opened on first use (start-up does not
// load libcurl and the TLS and compression libraries behind it). The body
// goes to a sink as it arrives, so the caller bounds the memory it takes.
// Certificates are always checked; the CA file named by SSL_CERT_FILE, else
// CURL_CA_BUNDLE, replaces the system store (Debian's libcurl reads neither
// variable itself). Proxy variables are honoured as libcurl does.
#pragma once
#include <cstddef>
#include <string>

namespace zorva {

// Receives body bytes; returning false stops the transfer (a failure).
using FetchSink = bool (*)(void* ctx, const char* bytes, size_t n);

struct FetchOptions {
  const char* user_agent = nullptr;
  long max_redirects = 10;
  long connect_timeout_ms = 15000;
  long stall_seconds = 15;  // no data for this long fails the transfer
};

// GET of an http:// or https:// url (other schemes are refused, also as
// redirect targets). True when a response arrived, whatever its status;
// *error receives libcurl's message otherwise.
bool fetch_url(const char* url, const FetchOptions& options, FetchSink sink, void* ctx, std::string* error);

// The CA file that replaces the system store for every TLS connection, or
// null: SSL_CERT_FILE, else CURL_CA_BUNDLE, when set and not empty.
const char* tls_ca_file_override();

}  // namespace zorva
