// The plain C++ interface of the network ports: socket readiness and modes
// for wait, get-modes and set-modes, and the url clients behind read and
// write. The window engine's seam in wait is platform/event_pump.h. The natives in net_natives.cpp only unpack
// arguments and call these.
#pragma once
#include <initializer_list>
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

// Milliseconds of an integer!, decimal! or time! counted in seconds; false
// for any other value (and a decimal NaN).
bool value_duration_ms(const Value* v, double* ms);

// wait on a value (see the natives): out receives none!, a port or a block.
void wait_value(Value* out, const Value* target, bool all);

// ---- Url clients (url_clients.cpp and the clients it calls) ------------------------

// A field of the system object along a path of names, such as
// {"schemes", "http", "timeout"}; null when a step is missing.
const Value* system_field(std::initializer_list<sym::Word> path);

// The local host name (dns:// without a host) or the first address of a host
// as dotted text; none! when it does not resolve.
void dns_read(Value* out, const std::string& host);
// The body of an http(s) GET as a string!; none! on any failure, an empty
// body, or when the time limit runs out. Ctrl-C raises "halted"; a body
// longer than the size limit raises "out-of-range". The limits are the
// spec's timeout and max-size (when spec is given and holds them), else
// system/schemes/http/timeout and max-size, else 5 minutes and 256 MiB.
void http_read(Value* out, const char* url, const PortSpec* spec = nullptr);

}  // namespace zorva
