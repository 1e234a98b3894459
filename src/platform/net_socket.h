// Thin wrappers over POSIX sockets for the socket ports and the protocol
// clients: name resolution, connecting with a bounded wait, waiting for
// readiness with poll, sending everything, and address texts. Every socket is
// made close-on-exec (a launched program inherits none), and sends never raise
// SIGPIPE: a peer that reset the connection gives an error result instead of
// ending the process. Nothing here knows about values or ports.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorva {

// The first working connection to host:port among the addresses the resolver
// gives (IPv4 only when ipv4_only), each tried with a non-blocking connect
// that must complete within connect_ms. -1 when the name does not resolve or
// nothing connects. *resolved (when given) tells whether the name resolved.
int net_connect(const char* host, int port, bool ipv4_only, int connect_ms, bool* resolved = nullptr);

// A listening stream socket on the port (0: any) of the first passive address
// that binds; -1 on failure.
int net_listen(int port, int backlog);
// A bound datagram socket (IPv4, any address) on the port (0: any); -1 on failure.
int net_udp_bind(int port);
// The first IPv4 address of host:port for datagrams; false when none.
bool net_resolve_ipv4(const char* host, int port, sockaddr_storage* out, socklen_t* len);

// Accepts one pending connection (close-on-exec) without waiting: the
// listener is non-blocking, so a connection that went away between the
// readiness report and the accept gives -1 (EAGAIN) instead of a block
// until the next one. -1 with errno set when none.
int net_accept(int listener);

// Waits until fd is readable (or writable with for_write) for at most ms
// milliseconds (negative: no bound). 1 ready, 0 time-out, -1 error. A signal
// does not cut the wait short except an interrupt the caller asked to see
// through *interrupted (checked after each signal).
int net_wait_fd(int fd, bool for_write, int ms, volatile int* interrupted = nullptr);

// Sends all bytes (retrying short sends); false on error.
bool net_send_all(int fd, const void* bytes, size_t n);

enum class SendResult { Done, TimedOut, Interrupted, Failed };
// Sends all bytes without ever blocking in the kernel: whenever the socket
// cannot take more, it waits for room for at most ms milliseconds (each wait
// starts anew after progress, so a slow but reading peer is served). A peer
// that takes nothing for that long gives TimedOut; a signal that sets
// *interrupted ends the send with Interrupted. *sent (when given) receives
// the count of bytes that went out.
SendResult net_send_bounded(int fd, const void* bytes, size_t n, int ms, volatile int* interrupted,
                            size_t* sent = nullptr);

// Sets a receive time-out (SO_RCVTIMEO) in milliseconds.
void net_set_receive_timeout(int fd, int ms);

// The numeric text of an address; an IPv4 address mapped into IPv6 is given
// in its plain dotted form. *port receives the port.
std::string net_address_text(const sockaddr* sa, socklen_t len, int* port);
// The local (peer = false) or peer address of a socket as text and port.
std::string net_socket_address(int fd, bool peer, int* port);

// The first address of a name as numeric text (IPv4 preferred, then any
// family); empty when it does not resolve.
std::string net_lookup(const char* host);
// The host name of this machine; empty when it cannot be had.
std::string net_host_name();
// True when an interface other than loopback is up with an address.
bool net_connected();

// Closes fd when it is not negative.
void net_close(int fd);

}  // namespace zorva
