// The connection of a protocol client (FTP, POP3, IMAP, SMTP): a TCP socket
// with 12 s send and receive time-outs, optionally under TLS (from the start,
// or after an upgrade command), read through a buffer in whole lines. A line
// longer than its bound is an error, never cut silently, and every read
// stays within a bound the caller gives, so a hostile server cannot make the
// client take memory without limit.
//
// Nor can it keep a dialogue going without end: each awaited reply (the
// greeting, then the answer to each command) must be complete within 12 s
// and 10000 lines, however busily the server sends other lines meanwhile.
// Message text (literals, the lines of a mail) is progress that starts the
// wait again, so a long mailbox is not cut; a slow stream of text is bounded
// only by the per-read time-out and the size bounds, as a download is. A
// failed read closes the connection: the dialogue is out of step with the
// server, and no later command then waits out a time-out of its own.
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
  // Upgrades the connection to TLS (after STARTTLS, STLS, ...). With
  // resume_from (an FTP data connection) the session of that connection is
  // offered for resumption: servers may require it so that the data
  // connection provably belongs to the control connection's client.
  bool start_tls(const ClientConn* resume_from = nullptr);
  bool is_open() const { return fd_ >= 0 || memory_; }
  bool tls_active() const { return tls_ != nullptr; }
  const std::string& host() const { return host_; }

  bool send(const void* bytes, size_t n);
  bool send_text(const std::string& s) { return send(s.data(), s.size()); }
  // Sends the command followed by CR LF; the wait for its reply starts.
  bool send_line(const std::string& command);
  // Starts the wait for a reply again: after a command, or when the reply
  // made progress (a line of message text, the end of a data transfer).
  void await_reply();

  // The next line without its LF (and without any CR). False at the end of
  // the stream, on a time-out or error, or when the line is longer than max.
  bool read_line(std::string* line, size_t max = kLineMax);
  // Exactly n bytes (message text: not bound by the reply wait, which starts
  // again after it); false when fewer arrive.
  bool read_exact(size_t n, std::string* out);
  // Everything until the peer closes; false on error or when more than max
  // bytes arrive.
  bool read_to_end(std::string* out, size_t max);

  void close();

  static const size_t kLineMax = 1 << 20;
  static const int kReplyWaitMs = 12000;
  static const size_t kReplyLinesMax = 10000;

 private:
  int fill();  // reads more bytes into the buffer: 1, or 0 at the end, -1 on error or past the reply's time
  bool failed();  // closes the connection; false
  int fd_ = -1;
  long long reply_deadline_ = 0;  // monotonic ms by which the awaited reply must be in; 0: none awaited
  size_t reply_lines_ = 0;  // lines read while waiting for it
  int receive_timeout_ = 0;  // the SO_RCVTIMEO in force (ms)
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
