// TCP clients, TCP listeners with their accepted connections, and UDP
// endpoints: the socket side of the port model, installed as its SocketOps.
// Every blocking step is bounded by the port's time-out through poll; the
// surplus of a receive larger than a /part limit waits in the record's buffer
// for the next read. Clients use IPv4 addresses only; a listener takes the
// first passive address the resolver gives, and the addresses it reports are
// plain dotted texts even when the listener is an IPv6 dual-stack socket.
//
// Sends never block in the kernel: a peer that stops reading costs the
// sender at most the port's time-out (then the error and a closed port),
// and Ctrl-C ends any wait at once. A listener that finds the process out
// of descriptors rests for a moment and says so with an error, instead of
// being reported ready again and again for a connection it cannot take.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <poll.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include "core/depth.h"
#include "core/gc.h"
#include "core/series.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "platform/net_socket.h"
#include "ports/net.h"
#include "ports/port.h"

namespace zorva {

static const int kConnectMs = 10000;
static const int kReceiveTimeoutMs = 12000;
// One receive takes at most this much. Larger than the 8 KiB of older
// platforms: a bulk transfer then costs an eighth of the calls and values,
// which is what lets a script keep up with a loopback peer.
static const size_t kReceiveBlock = 65536;
// How long a listener rests after an accept failed for want of descriptors.
static const int kAcceptRestMs = 200;

static int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static void halt_if_requested() {
  if (interrupt_requested) check_stack();
}

// ---- Fields --------------------------------------------------------------------

void address_tuple(Value* out, const std::string& text) {
  int bytes[4] = {0, 0, 0, 0};
  const char* s = text.c_str();
  for (int i = 0; i < 4; i++) {
    const char* end = strchr(s, '.');
    size_t n = end && i < 3 ? (size_t)(end - s) : strlen(s);
    int v = 0;
    bool numeric = n > 0 && n <= 3;
    for (size_t k = 0; k < n && numeric; k++) {
      if (s[k] < '0' || s[k] > '9') numeric = false;
      else v = v * 10 + (s[k] - '0');
    }
    bytes[i] = numeric ? (v & 255) : 0;
    if (!end || i == 3) break;
    s = end + 1;
  }
  init_tuple(out, bytes[0], bytes[1], bytes[2], 0);
  for (int i = 0; i < 4; i++) out->u.tup[i] = (uint8_t)bytes[i];
  out->count = 4;
}

static void set_int_field(Value* port, sym::Word name, int64_t n) {
  Value v;
  init_integer(&v, n);
  set_object_field(port, name, &v);
}

static void set_address_field(Value* port, sym::Word name, const std::string& text) {
  Value v;
  address_tuple(&v, text);
  set_object_field(port, name, &v);
}

static void keep_text(char* dst, const std::string& text) {
  size_t n = text.size() < 63 ? text.size() : 63;
  memcpy(dst, text.data(), n);
  dst[n] = 0;
}

int port_timeout_ms(const Value* port, Port* p) {
  const Value* t = object_field(port, sym::timeout);
  double ms;
  if (t && value_duration_ms(t, &ms)) {
    if (ms > INT_MAX) ms = INT_MAX;
    if (ms < INT_MIN) ms = INT_MIN;
    p->timeout = (int)ms;
  }
  return p->timeout;
}

// A port number from a spec: above 65535 is an error rather than a number
// taken modulo 65536 by the socket layer.
static void check_port_number(int n) {
  if (n > 65535) {
    std::string text = std::to_string(n);
    raise_error("out-of-range", "port-id", text.c_str());
  }
}

// ---- Opening -------------------------------------------------------------------

// Fills the address fields of a connected TCP port from its socket.
static void describe_connection(Value* port, Port* p) {
  int local_port = 0, remote_port = 0;
  std::string local = net_socket_address(p->socket, false, &local_port);
  std::string remote = net_socket_address(p->socket, true, &remote_port);
  keep_text(p->local_address, local);
  keep_text(p->remote_address, remote);
  set_int_field(port, sym::port_id, remote_port);
  set_int_field(port, sym::remote_port, remote_port);
  set_int_field(port, sym::local_port, local_port);
  set_address_field(port, sym::local_ip, local);
  set_address_field(port, sym::remote_ip, remote);
  set_address_field(port, sym::host, remote);
  p->connected = true;
  add_state_object(port, 0x80203, 3, "\r\n");
}

static void open_tcp_client(Value* out, const PortSpec& spec) {
  int service = spec.port_id > 0 ? spec.port_id : 80;
  bool resolved = false;
  int fd = net_connect(spec.host.c_str(), service, true, kConnectMs, &resolved);
  if (fd < 0) raise_error("cannot-connect", spec.host.c_str());
  net_set_receive_timeout(fd, kReceiveTimeoutMs);
  Port* p;
  make_port_object(out, PK_TCP, &p);
  p->socket = fd;
  describe_connection(out, p);
}

static void open_tcp_listener(Value* out, const PortSpec& spec) {
  int fd = net_listen(spec.port_id > 0 ? spec.port_id : 0, 16);
  if (fd < 0) raise_error("cannot-open", spec.host.c_str());
  Port* p;
  make_port_object(out, PK_TCP, &p);
  p->socket = fd;
  p->listener = true;
  int bound = 0;
  net_socket_address(fd, false, &bound);
  set_int_field(out, sym::port_id, spec.port_id > 0 ? spec.port_id : bound);
  set_int_field(out, sym::local_port, spec.port_id > 0 ? spec.port_id : bound);
  set_address_field(out, sym::local_ip, "0.0.0.0");
  keep_text(p->local_address, "0.0.0.0");
  add_state_object(out, 0x480203, 6, "\n");
}

static void open_udp(Value* out, const PortSpec& spec) {
  bool has_host = !spec.host.empty();
  int fd = net_udp_bind(has_host ? 0 : spec.port_id);
  if (fd < 0) raise_error("cannot-open", spec.host.c_str());
  Port* p;
  make_port_object(out, PK_UDP, &p);
  p->socket = fd;
  if (has_host) {
    int service = spec.port_id > 0 ? spec.port_id : 80;
    p->has_remote = net_resolve_ipv4(spec.host.c_str(), service, &p->remote, &p->remote_len);
    set_int_field(out, sym::port_id, service);
    set_int_field(out, sym::remote_port, service);
    set_address_field(out, sym::remote_ip, spec.host);
    set_int_field(out, sym::local_port, 0);
    set_address_field(out, sym::local_ip, "0.0.0.0");
    keep_text(p->remote_address, spec.host);
  } else {
    int bound = 0;
    std::string local = net_socket_address(fd, false, &bound);
    set_int_field(out, sym::port_id, bound);
    set_int_field(out, sym::local_port, bound);
    set_address_field(out, sym::local_ip, local);
    keep_text(p->local_address, local);
  }
  add_state_object(out, 0x480203, 4, "\n");
}

static void socket_open(Value* out, const PortSpec& spec, const OpenFlags& flags) {
  check_port_number(spec.port_id);
  bool udp = strcasecmp(spec.scheme.c_str(), "udp") == 0;
  if (udp) open_udp(out, spec);
  else if (spec.host.empty()) open_tcp_listener(out, spec);
  else open_tcp_client(out, spec);
  Port* p = port_record(out);
  if (!p) return;
  p->binary = flags.binary;
  p->lines = flags.lines;
}

// ---- Moving data -----------------------------------------------------------------

static void buffer_append(Port* p, const uint8_t* bytes, size_t n) {
  if (p->buffer_len + n > p->buffer_cap) {
    size_t cap = p->buffer_cap ? p->buffer_cap : 4096;
    while (cap < p->buffer_len + n) cap *= 2;
    uint8_t* grown = static_cast<uint8_t*>(gc_alloc_atomic(cap));
    if (p->buffer_len) memcpy(grown, p->buffer, p->buffer_len);
    p->buffer = grown;
    p->buffer_cap = cap;
  }
  memcpy(p->buffer + p->buffer_len, bytes, n);
  p->buffer_len += n;
}

// Moves at most limit buffered bytes (all when limit < 0) into `into`.
static void deliver_buffered(Port* p, int64_t limit, Series* into) {
  size_t n = p->buffer_len;
  if (limit >= 0 && (size_t)limit < n) n = (size_t)limit;
  series_append_bytes(into, p->buffer, n);
  memmove(p->buffer, p->buffer + n, p->buffer_len - n);
  p->buffer_len -= n;
}

static void mark_closed(Port* p) {
  net_close(p->socket);
  p->socket = -1;
  p->closed = true;
  p->connected = false;
}

static bool socket_receive(Value* port, Port* p, int64_t limit, Series* into) {
  if (p->socket < 0 || p->closed) return false;
  if (p->buffer_len > 0) {
    deliver_buffered(p, limit, into);
    return true;
  }
  if (limit == 0) return true;
  int ms = port_timeout_ms(port, p);
  if (ms <= 0) ms = 5000;
  int ready = net_wait_fd(p->socket, false, ms, &interrupt_requested);
  halt_if_requested();
  if (ready != 1) {
    if (limit < 0) raise_error("no-data");
    return false;
  }
  if (p->kind == PK_TCP) {
    // Straight into the series' room: no bounce buffer, and no clearing of
    // room about to be written.
    size_t want = limit >= 0 && (size_t)limit < kReceiveBlock ? (size_t)limit : kReceiveBlock;
    if ((size_t)(into->capacity - into->length) < want) series_reserve(into, (int64_t)into->length + (int64_t)want);
    uint8_t* room = series_bytes(into) + into->length;
    ssize_t got;
    do { got = recv(p->socket, room, want, 0); } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      mark_closed(p);
      return false;
    }
    into->length += (int32_t)got;
    if (into->kind == SK_CHARS) room[got] = 0;
    return true;
  }
  static uint8_t block[kReceiveBlock];  // one thread; too large for the stack
  ssize_t got;
  do { got = recvfrom(p->socket, block, sizeof block, 0, nullptr, nullptr); } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // UDP: an empty datagram or an ICMP error leaves the endpoint usable.
    if (got == 0 || errno == ECONNREFUSED) return got == 0;
    mark_closed(p);
    return false;
  }
  size_t n = (size_t)got;
  if (limit >= 0 && (size_t)limit < n) {
    series_append_bytes(into, block, (size_t)limit);
    buffer_append(p, block + limit, n - (size_t)limit);
  } else {
    series_append_bytes(into, block, n);
  }
  return true;
}

// A TCP send that does not complete (time-out, Ctrl-C, error) closes the
// port: part of the value may have gone out, and the stream is then out of
// step with whatever the peer expects.
static void socket_send(Value* port, Port* p, const uint8_t* bytes, size_t n) {
  if (p->socket < 0 || p->closed) return;
  if (p->kind == PK_UDP) {
    if (!p->has_remote) return;
    sendto(p->socket, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&p->remote),
           p->remote_len);
    return;
  }
  int ms = port_timeout_ms(port, p);
  if (ms <= 0) ms = 5000;
  SendResult r = net_send_bounded(p->socket, bytes, n, ms, &interrupt_requested);
  if (r == SendResult::Done) return;
  mark_closed(p);
  halt_if_requested();
  if (r == SendResult::TimedOut) raise_error("no-data", "send");
}

static void socket_close(Value*, Port* p) {
  net_close(p->socket);
  p->socket = -1;
  p->connected = false;
}

static bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

static void socket_accept(Value* out, Value* port, Port* p) {
  init_none(out);
  int ms = port_timeout_ms(port, p);
  if (ms <= 0) ms = 10000;
  // Resting after running out of descriptors: the connection that could not
  // be taken is still pending, and an accept at once would fail again.
  int64_t rest = p->accept_resume_ms - steady_ms();
  if (rest > 0) {
    int nap = rest < ms ? (int)rest : ms;
    poll(nullptr, 0, nap);
    halt_if_requested();
    if (nap >= ms) return;
    ms -= nap;
  }
  int ready = net_wait_fd(p->socket, false, ms, &interrupt_requested);
  halt_if_requested();
  if (ready != 1) return;
  int fd = net_accept(p->socket);
  if (fd < 0) {
    if (!out_of_descriptors(errno)) return;  // the peer went away first: no connection
    p->accept_resume_ms = steady_ms() + kAcceptRestMs;
    raise_error("no-connect", strerror(errno));
  }
  p->accept_resume_ms = 0;
  net_set_receive_timeout(fd, kReceiveTimeoutMs);
  Port* c;
  make_port_object(out, PK_TCP, &c);
  c->socket = fd;
  c->binary = p->binary;
  c->lines = p->lines;
  describe_connection(out, c);
}

// ---- Modes -------------------------------------------------------------------------

static bool mode_option(const char* name, int* level, int* option) {
  if (strcasecmp(name, "broadcast") == 0) *level = SOL_SOCKET, *option = SO_BROADCAST;
  else if (strcasecmp(name, "no-delay") == 0) *level = IPPROTO_TCP, *option = TCP_NODELAY;
  else if (strcasecmp(name, "keep-alive") == 0) *level = SOL_SOCKET, *option = SO_KEEPALIVE;
  else if (strcasecmp(name, "reuse-addr") == 0) *level = SOL_SOCKET, *option = SO_REUSEADDR;
  else return false;
  return true;
}

bool socket_mode_set(Port* p, const char* name, bool on) {
  int level, option;
  if (p->socket < 0 || !mode_option(name, &level, &option)) return false;
  int v = on ? 1 : 0;
  setsockopt(p->socket, level, option, &v, sizeof v);
  return true;
}

bool socket_mode_get(Port* p, const char* name, bool* on) {
  int level, option;
  *on = false;
  if (!mode_option(name, &level, &option)) return false;
  if (p->socket < 0) return true;
  int v = 0;
  socklen_t len = sizeof v;
  *on = getsockopt(p->socket, level, option, &v, &len) == 0 && v != 0;
  return true;
}

SocketOps socket_port_ops = {socket_open, socket_receive, socket_send, socket_close, socket_accept};

}  // namespace zorva
