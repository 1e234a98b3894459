// The connection of a protocol client (FTP, POP3, IMAP, SMTP): a TCP socket
// with 12 s send and receive time-outs, optionally under TLS (from the start,
// or after an upgrade command), read through a buffer in whole lines. A line
// longer than its bound is an error, never cut silently, and every read
// stays within a bound the caller gives, so a hostile server cannot make the
// client take memory without limit.
#pragma once
#include <cstddef>
#include <string>
#include "platform/tls.h"

namespace zorva {

class ClientConn {
 public:
  ClientConn() = default;
  ClientConn(const ClientConn&) = delete;
  ClientConn& operator=(const ClientConn&) = delete;
  ~ClientConn() { close(); }

  // Connects to host:port (any address family); with tls the handshake runs
  // at once. False on failure.
  bool open(const std::string& host, int port, bool tls);
  // Connects to the same peer address as `control` at another port (FTP
  // data connections), under TLS when tls.
  bool open_beside(const ClientConn& control, int port, bool tls);
  // A connection without a socket whose peer "sends" the given bytes and
  // keeps what is written to it (sent_bytes): the dialogues run over it in
  // tests and fuzzing. It cannot open data connections or start TLS.
  void open_memory(const std::string& peer_bytes);
  const std::string& sent_bytes() const { return sent_; }
  // Upgrades the connection to TLS (after STARTTLS, STLS, ...).
  bool start_tls();
  bool is_open() const { return fd_ >= 0 || memory_; }
  bool tls_active() const { return tls_ != nullptr; }
  const std::string& host() const { return host_; }

  bool send(const void* bytes, size_t n);
  bool send_text(const std::string& s) { return send(s.data(), s.size()); }
  // Sends the command followed by CR LF.
  bool send_line(const std::string& command);

  // The next line without its LF (and without any CR). False at the end of
  // the stream, on a time-out or error, or when the line is longer than max.
  bool read_line(std::string* line, size_t max = kLineMax);
  // Exactly n bytes; false when fewer arrive.
  bool read_exact(size_t n, std::string* out);
  // Everything until the peer closes; false on error or when more than max
  // bytes arrive.
  bool read_to_end(std::string* out, size_t max);

  void close();

  static const size_t kLineMax = 1 << 20;

 private:
  int fill();  // reads more bytes into the buffer: 1, or 0 at the end, -1 on error
  int fd_ = -1;
  TlsSession* tls_ = nullptr;
  std::string host_;
  std::string buf_;
  size_t pos_ = 0;
  bool memory_ = false;
  std::string sent_;
};

}  // namespace zorva

namespace zorva {

// Reads a numbered reply (FTP, SMTP): its code (0 when the first line has
// none) and its lines joined with LF. A reply whose first line continues
// ("ddd-") runs to the line that starts with the same code and a space.
// False when the connection fails or the reply is longer than 64 KB.
bool read_numbered_reply(ClientConn& conn, int* code, std::string* text);

}  // namespace zorva
