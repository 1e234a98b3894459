// ClientConn (see client_conn.h): blocking reads bounded by SO_RCVTIMEO and
// SO_SNDTIMEO of 12 s, through a buffer that is compacted as lines are taken.
// While a reply is awaited the receive time-out is shortened to the time
// left for it, which bounds TLS reads as well as plain ones.
#include "ports/client_conn.h"
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include "core/depth.h"
#include "platform/net_socket.h"
#include "ports/reply_parse.h"

namespace zorva {

static const int kIoTimeoutMs = 12000;

static void set_timeouts(int fd) {
  net_set_receive_timeout(fd, kIoTimeoutMs);
  timeval tv = {kIoTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

static long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ClientConn::await_reply() {
  reply_deadline_ = now_ms() + kReplyWaitMs;
  reply_lines_ = 0;
}

bool ClientConn::failed() {
  close();
  return false;
}

bool ClientConn::open(const std::string& host, int port, bool tls) {
  close();
  host_ = host;
  fd_ = net_connect(host.c_str(), port, false, kIoTimeoutMs);
  if (fd_ < 0) return false;
  set_timeouts(fd_);
  receive_timeout_ = kIoTimeoutMs;
  if (tls && !start_tls()) return false;
  await_reply();  // the greeting
  return true;
}

bool ClientConn::open_beside(const ClientConn& control, int port, bool tls) {
  close();
  if (control.fd_ < 0) return false;
  int ignored;
  std::string peer = net_socket_address(control.fd_, true, &ignored);
  if (peer.empty()) return false;
  host_ = control.host_;
  fd_ = net_connect(peer.c_str(), port, false, kIoTimeoutMs);
  if (fd_ < 0) return false;
  set_timeouts(fd_);
  receive_timeout_ = kIoTimeoutMs;
  return !tls || start_tls(&control);
}

void ClientConn::open_memory(const std::string& peer_bytes) {
  close();
  memory_ = true;
  buf_ = peer_bytes;
  sent_.clear();
  await_reply();
}

bool ClientConn::start_tls(const ClientConn* resume_from) {
  if (fd_ < 0 || tls_) {
    close();
    return false;
  }
  // Bytes the server sent ahead of the handshake would be plain text
  // injected into the secure stream: refuse them.
  if (pos_ < buf_.size()) {
    close();
    return false;
  }
  // The handshake gets the whole per-read time-out, not what a reply wait
  // left of it.
  if (receive_timeout_ != kIoTimeoutMs) {
    net_set_receive_timeout(fd_, kIoTimeoutMs);
    receive_timeout_ = kIoTimeoutMs;
  }
  tls_ = tls_start(fd_, host_.c_str(), nullptr, resume_from ? resume_from->tls_ : nullptr);
  if (!tls_) {
    close();
    return false;
  }
  return true;
}

bool ClientConn::send(const void* bytes, size_t n) {
  if (memory_) {
    sent_.append(static_cast<const char*>(bytes), n);
    return true;
  }
  if (fd_ < 0) return false;
  bool ok = tls_ ? tls_write_all(tls_, bytes, n)
                 : net_send_bounded(fd_, bytes, n, kIoTimeoutMs, &interrupt_requested) == SendResult::Done;
  if (!ok) close();
  return ok;
}

bool ClientConn::send_line(const std::string& command) {
  await_reply();
  return send_text(command + "\r\n");
}

int ClientConn::fill() {
  if (memory_) return 0;
  if (fd_ < 0) return -1;
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  if (reply_deadline_ != 0) {
    long long left = reply_deadline_ - now_ms();
    if (left <= 0) return -1;
    int wait = left < kIoTimeoutMs ? (int)left : kIoTimeoutMs;
    if (wait != receive_timeout_) net_set_receive_timeout(fd_, wait);
    receive_timeout_ = wait;
  } else if (receive_timeout_ != kIoTimeoutMs) {
    net_set_receive_timeout(fd_, kIoTimeoutMs);
    receive_timeout_ = kIoTimeoutMs;
  }
  char block[16384];
  long got;
  if (tls_) {
    got = tls_read(tls_, block, sizeof block);
  } else {
    // Ctrl-C ends the wait: the dialogue fails here and the caller halts.
    do got = recv(fd_, block, sizeof block, 0);
    while (got < 0 && errno == EINTR && !interrupt_requested);
  }
  if (got <= 0) return got == 0 ? 0 : -1;
  buf_.append(block, (size_t)got);
  return 1;
}

bool ClientConn::read_line(std::string* line, size_t max) {
  if (reply_deadline_ != 0 && ++reply_lines_ > kReplyLinesMax) return failed();
  size_t scanned = 0;  // bytes past pos_ already searched (fill may move pos_)
  for (;;) {
    size_t lf = buf_.find('\n', pos_ + scanned);
    if (lf != std::string::npos) {
      if (lf - pos_ > max + 1) return failed();
      line->assign(buf_, pos_, lf - pos_);
      pos_ = lf + 1;
      line->erase(std::remove(line->begin(), line->end(), '\r'), line->end());
      return true;
    }
    if (buf_.size() - pos_ > max + 1) return failed();
    scanned = buf_.size() - pos_;
    if (fill() <= 0) return failed();
  }
}

bool ClientConn::read_exact(size_t n, std::string* out) {
  reply_deadline_ = 0;  // message text: only the per-read time-out bounds it
  while (buf_.size() - pos_ < n)
    if (fill() <= 0) return failed();
  out->assign(buf_, pos_, n);
  pos_ += n;
  await_reply();
  return true;
}

bool ClientConn::read_to_end(std::string* out, size_t max) {
  reply_deadline_ = 0;  // a data stream, not a reply
  int state;
  do {
    if (buf_.size() - pos_ > max) return false;
  } while ((state = fill()) > 0);
  out->assign(buf_, pos_, std::string::npos);
  pos_ = buf_.size();
  // Only a clean end of the stream, not an error or a time-out, completes it.
  return state == 0;
}

void ClientConn::close() {
  if (tls_) tls_end(tls_);
  tls_ = nullptr;
  net_close(fd_);
  fd_ = -1;
  memory_ = false;
  buf_.clear();
  pos_ = 0;
  reply_deadline_ = 0;
  reply_lines_ = 0;
}

}  // namespace zorva

namespace zorva {

bool read_numbered_reply(ClientConn& conn, int* code, std::string* text) {
  static const size_t kReplyMax = 64 * 1024;
  std::string line;
  *code = 0;
  text->clear();
  if (!conn.read_line(&line, kReplyMax)) return false;
  *code = reply_code(line);
  *text = line;
  if (!reply_continues(line) || *code == 0) return true;
  std::string end = line.substr(0, 3) + " ";
  for (;;) {
    if (!conn.read_line(&line, kReplyMax)) return false;
    if (text->size() + line.size() + 1 > kReplyMax) return false;
    *text += "\n" + line;
    if (line.compare(0, 4, end) == 0) return true;
  }
}

}  // namespace zorva
