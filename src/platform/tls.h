// TLS client sessions over a connected socket for the mail and file
// clients, through OpenSSL opened on first use (libssl.so.3, the library
// libcurl itself uses). Certificates are always checked, against the
// system's store or the CA file that SSL_CERT_FILE / CURL_CA_BUNDLE name,
// and the certificate must match the host name (or address) asked for.
#pragma once
#include <cstddef>
#include <string>

namespace zorva {

struct TlsSession;

// Runs the handshake on fd for host; null on any failure (the socket is left
// to the caller). *error receives a short reason. With resume, the session
// of that earlier connection (to the same server) is offered for reuse;
// the handshake still checks the certificate when the server declines.
TlsSession* tls_start(int fd, const char* host, std::string* error = nullptr, const TlsSession* resume = nullptr);
// Bytes received (0 at the end of the stream, -1 on error or time-out).
long tls_read(TlsSession* s, void* buf, size_t n);
// True when all bytes were sent.
bool tls_write_all(TlsSession* s, const void* bytes, size_t n);
// Ends the session (close_notify when possible) and frees it; the socket
// stays open.
void tls_end(TlsSession* s);

}  // namespace zorva
