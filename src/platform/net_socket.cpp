// POSIX socket wrappers (see net_socket.h). Connects are non-blocking with a
// poll bound so that an unreachable host costs at most the given time; the
// socket is made blocking again afterwards because the ports bound every
// later step with poll themselves (sends of the socket ports pass
// MSG_DONTWAIT for that). Listeners stay non-blocking, so an accept never
// waits for a connection that readiness promised and the peer withdrew.
#include "platform/net_socket.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zorva {

// Uses the steady clock, so deadlines do not move when the wall clock is changed.
static int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void net_close(int fd) {
  if (fd >= 0) close(fd);
}

// Reads and rewrites the file status flags so that only O_NONBLOCK changes; false when either
// fcntl call fails.
static bool set_blocking(int fd, bool blocking) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return false;
  fl = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
  return fcntl(fd, F_SETFL, fl) == 0;
}

int net_wait_fd(int fd, bool for_write, int ms, volatile int* interrupted) {
  // The deadline is absolute, so each poll after an EINTR waits only for the time left. For
  // example, ms = 1000 with a signal at 400 ms gives a second poll of about 600 ms. A negative ms
  // keeps deadline and slice at -1, so poll waits without bound.
  int64_t deadline = ms < 0 ? -1 : now_ms() + ms;
  for (;;) {
    // Checked before every poll, including the retry after a signal; a set flag returns 0, the
    // same as a time-out.
    if (interrupted && *interrupted) return 0;
    struct pollfd p = {fd, (short)(for_write ? POLLOUT : POLLIN), 0};
    int slice = -1;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      // Clamped to 0 once the deadline has passed, so poll only reports readiness as it stands.
      slice = left < 0 ? 0 : (int)left;
    }
    int r = poll(&p, 1, slice);
    // Any reported event counts, POLLERR and POLLHUP included; connect_one still checks SO_ERROR
    // afterwards.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Every failure path closes the socket and returns -1; on success the socket is connected.
static int connect_one(const addrinfo* ai, int connect_ms) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  if (!set_blocking(fd, false)) {
    close(fd);
    return -1;
  }
  // A connect that succeeds at once (r == 0) skips the wait and the SO_ERROR check.
  int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (r != 0) {
    // Any errno other than EINPROGRESS is an immediate refusal. With EINPROGRESS, the socket must
    // turn writable within connect_ms.
    if (errno != EINPROGRESS || net_wait_fd(fd, true, connect_ms) != 1) {
      close(fd);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only means the attempt has finished; SO_ERROR says whether it succeeded (for
    // example ECONNREFUSED).
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(fd);
      return -1;
    }
  }
  set_blocking(fd, true);
  return fd;
}

int net_connect(const char* host, int port, bool ipv4_only, int connect_ms, bool* resolved) {
  // Cleared first, so it stays false on every early return before resolution.
  if (resolved) *resolved = false;
  // Port 0 is rejected here, unlike net_listen, because a connect needs a real destination port.
  if (!host || !*host || port < 1 || port > 65535) return -1;
  addrinfo hints = {};
  hints.ai_family = ipv4_only ? AF_INET : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return -1;
  if (resolved) *resolved = true;
  int fd = -1;
  // Stops at the first descriptor that is not negative. Each failing address can cost up to
  // connect_ms, so three unreachable addresses can take about 3 × connect_ms.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, connect_ms);
  freeaddrinfo(list);
  return fd;
}

int net_listen(int port, int backlog) {
  if (port < 0 || port > 65535) return -1;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  // AI_PASSIVE with a null host yields wildcard addresses, and port 0 lets the kernel pick one.
  if (getaddrinfo(nullptr, service, &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    // Lets the port be bound again while earlier connections linger in TIME_WAIT. A failure here
    // is not checked.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // If any of bind, listen or the switch to non-blocking fails, this address is abandoned and
    // the next one is tried.
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, backlog) != 0 || !set_blocking(fd, false)) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

int net_udp_bind(int port) {
  if (port < 0 || port > 65535) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // INADDR_ANY receives on every local IPv4 interface.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool net_resolve_ipv4(const char* host, int port, sockaddr_storage* out, socklen_t* len) {
  if (!host || !*host || port < 0 || port > 65535) return false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return false;
  // Zeroes the whole storage, so the bytes past the copied address length are zero.
  memset(out, 0, sizeof *out);
  memcpy(out, list->ai_addr, list->ai_addrlen);
  *len = list->ai_addrlen;
  freeaddrinfo(list);
  return true;
}

int net_accept(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;  // blocking: accept4 does not pass the listener's O_NONBLOCK on
    if (errno != EINTR) return -1;
  }
}

// On EAGAIN it waits up to 15 s for room. A wait that ends without readiness returns false after
// part of the data may already have gone out.
bool net_send_all(int fd, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    // MSG_NOSIGNAL turns a reset peer into an EPIPE error instead of SIGPIPE.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (net_wait_fd(fd, true, 15000) != 1) return false;
        continue;
      }
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

SendResult net_send_bounded(int fd, const void* bytes, size_t n, int ms, volatile int* interrupted, size_t* sent) {
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  SendResult result = SendResult::Done;
  while (done < n) {
    if (interrupted && *interrupted) {
      result = SendResult::Interrupted;
      break;
    }
    // MSG_DONTWAIT: a blocking socket must not block here, or neither the
    // time-out nor an interrupt could end the send.
    ssize_t w = send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w >= 0) {
      done += (size_t)w;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result = SendResult::Failed;
      break;
    }
    // Each wait gets the full ms again, because a new wait begins after every partial send.
    int ready = net_wait_fd(fd, true, ms, interrupted);
    if (ready == 1) continue;
    if (ready < 0) result = SendResult::Failed;
    else result = interrupted && *interrupted ? SendResult::Interrupted : SendResult::TimedOut;
    break;
  }
  // Reported on every outcome, so a caller can see how much a partial send delivered.
  if (sent) *sent = done;
  return result;
}

void net_set_receive_timeout(int fd, int ms) {
  // Splits milliseconds into seconds and microseconds; for example 2500 gives {2, 500000}.
  timeval tv = {ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string net_address_text(const sockaddr* sa, socklen_t len, int* port) {
  // Stays empty for other address families or when len is too short for the family.
  char text[INET6_ADDRSTRLEN] = "";
  if (port) *port = 0;
  if (sa->sa_family == AF_INET && len >= (socklen_t)sizeof(sockaddr_in)) {
    const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    if (port) *port = ntohs(a->sin_port);
  } else if (sa->sa_family == AF_INET6 && len >= (socklen_t)sizeof(sockaddr_in6)) {
    const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
    else inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    if (port) *port = ntohs(a->sin6_port);
  }
  return text;
}

std::string net_socket_address(int fd, bool peer, int* port) {
  sockaddr_storage ss = {};
  // On entry this is the buffer size; the call replaces it with the real address length.
  socklen_t len = sizeof ss;
  sockaddr* sa = reinterpret_cast<sockaddr*>(&ss);
  if ((peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len)) != 0) {
    if (port) *port = 0;
    return std::string();
  }
  return net_address_text(sa, len, port);
}

static std::string first_address(const char* host, int family) {
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return std::string();
  char text[NI_MAXHOST] = "";
  std::string out;
  // NI_NUMERICHOST gives the address as digits, with no reverse lookup.
  if (getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) out = text;
  freeaddrinfo(list);
  return out;
}

std::string net_lookup(const char* host) {
  if (!host || !*host) return std::string();
  std::string a = first_address(host, AF_INET);
  // The AF_UNSPEC fallback still finds names that have only IPv6 addresses.
  return a.empty() ? first_address(host, AF_UNSPEC) : a;
}

std::string net_host_name() {
  char name[256] = "";
  // Passing one byte less than the buffer, which starts zeroed, keeps the result terminated even
  // when the name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

bool net_connected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // The loop stops at the first match. ifa_addr is tested first because it can be null for
  // interfaces that have no address.
  for (ifaddrs* i = list; i && !up; i = i->ifa_next)
    up = i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK) &&
         (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
  freeifaddrs(list);
  return up;
}

}  // namespace zorva
