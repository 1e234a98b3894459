// HTTP and HTTPS GET through libcurl, opened on first use (start-up does not
// load libcurl and the TLS and compression libraries behind it). The body
// goes to a sink as it arrives, so the caller bounds the memory it takes;
// a total time limit and an interrupt flag bound the time.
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
  long total_timeout_ms = 0;  // the whole transfer, connect included, must end within this (0: no bound)
  // Checked while the transfer waits (a signal wakes the wait): when it
  // reads non-zero the transfer stops with FetchResult::Interrupted.
  volatile int* interrupted = nullptr;
};

enum class FetchResult {
  Done,  // a response arrived, whatever its status
  Failed,  // no response (or the sink refused the body); *error says why
  TimeLimit,  // total_timeout_ms ran out
  Interrupted,  // *interrupted was set
};

// GET of an http:// or https:// url (other schemes are refused, also as
// redirect targets).
FetchResult fetch_url(const char* url, const FetchOptions& options, FetchSink sink, void* ctx, std::string* error);

// The CA file that replaces the system store for every TLS connection, or
// null: SSL_CERT_FILE, else CURL_CA_BUNDLE, when set and not empty.
const char* tls_ca_file_override();

}  // namespace zorva
