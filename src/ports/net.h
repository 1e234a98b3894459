// The plain C++ interface of the network ports: socket readiness and modes
// for wait, get-modes and set-modes, and the url clients behind read and
// write. The window engine's seam in wait is platform/event_pump.h. The natives in net_natives.cpp only unpack arguments and call these.
#pragma once
#include <string>
#include "core/value.h"
#include "platform/event_pump.h"
#include "ports/port.h"

namespace zorva {

// ---- Socket ports (socket_port.cpp) -------------------------------------------

// The time-out of a port in milliseconds: its `timeout` field when that is an
// integer!, decimal! or time! (seconds), otherwise the record's.
int port_timeout_ms(const Value* port, Port* p);
// A tuple! of four bytes from a dotted address text (parts that are missing
// or not numeric read as 0, so a name or an IPv6 text gives 0.0.0.0).
void address_tuple(Value* out, const std::string& text);

// Socket modes by name: broadcast, no-delay, keep-alive, reuse-addr. False
// when the name is none of them or the port has no socket.
bool socket_mode_set(Port* p, const char* name, bool on);
bool socket_mode_get(Port* p, const char* name, bool* on);

// ---- Waiting (wait.cpp) -----------------------------------------------------------

// wait on a value (see the natives): out receives none!, a port or a block.
void wait_value(Value* out, const Value* target, bool all);

// ---- Url clients (url_clients.cpp and the clients it calls) ------------------------

// The local host name (dns:// without a host) or the first address of a host
// as dotted text; none! when it does not resolve.
void dns_read(Value* out, const std::string& host);
// The body of an http(s) GET as a string!; none! on any failure or an empty
// body.
void http_read(Value* out, const char* url);

}  // namespace zorva
