// Ports: object! values whose context carries the hidden fields __port,
// __kind and __sys. __sys is a handle into a table of native Port records
// (never a raw address, so a script that forges it reaches at worst another
// port). This header is the contract between the port model, the file and
// console ports, and the socket ports and protocol clients built elsewhere,
// which the port model reaches through SocketOps and NetHooks (filled at
// start-up by install_ports, ports/install.cpp).
#pragma once
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include "core/series.h"
#include "core/value.h"
#include "natives/port_action.h"
#include "text/file_name.h"

namespace zorva {

enum PortKind : int { PK_NONE = 0, PK_TCP = 1, PK_UDP = 2, PK_FILE = 3, PK_CONSOLE = 4 };

// The native record behind a port. Zero-filled at creation, it lives as long
// as the process (the handle table holds it).
struct Port {
  int kind;
  bool closed;
  bool binary;  // results are binary! instead of string!
  bool lines;  // results are blocks of lines; writes end chunks with CR LF
  bool direct;  // file: read from the file on demand
  bool seek;  // file: positioned access
  bool listener;  // socket layer
  bool connected;  // socket layer
  int socket;  // -1 when none
  int64_t position;  // file read/write offset
  int64_t size;  // file size: the greatest offset written so far
  int timeout;  // milliseconds
  uint8_t* buffer;  // bytes read and not yet delivered (collector memory)
  size_t buffer_len, buffer_cap;
  int fd;  // the open file of a file port, -1 when none
  const char* host_name;  // file port: the host name it was opened with
  sockaddr_storage remote;  // UDP peer
  socklen_t remote_len;
  bool has_remote;
  char local_address[64], remote_address[64];
  // Listener: the process ran out of descriptors on the last accept; the
  // pending connection is not offered again before this steady-clock time
  // (milliseconds), so neither wait nor first spins on it.
  int64_t accept_resume_ms;
};

// The refinements open_port looks at.
struct OpenFlags {
  bool binary, direct, seek, is_new, read, write, lines;
};

// A port specification reduced to its texts (cut to the lengths ports allow).
struct PortSpec {
  std::string scheme, user, pass, host, path, target;
  int port_id = 0;
  // The spec's timeout and max-size as given (none! when absent): limits a
  // url client may honour.
  Value timeout{}, max_size{};
};

// 1 tcp, 2 udp, 3 file, 4 console; 0 for anything else (not an object, no
// __kind, or another word).
int port_kind_of(const Value* v);
// The record of a native port (non-zero kind and a valid integer __sys), or null.
Port* port_record(const Value* v);

// A new port object of the kind (parent: the current context) with its 45
// spec fields, __port, __kind and __sys; *rec receives its zero-filled record
// (socket -1, fd -1, timeout 3000).
void make_port_object(Value* out, int kind, Port** rec);
// Adds the `state` object (see the port model) and returns it; flags and func
// as the kind needs, `with` the line end text.
void add_state_object(Value* port, int64_t flags, int64_t func, const char* with, Value* state_out = nullptr);

// A field of an object (null when absent); setting adds a missing field.
Value* object_field(const Value* obj, sym::Word name);
void set_object_field(const Value* obj, sym::Word name, const Value* v);

// Reduces a url!, block! or object! spec to its texts (open_port starts here).
// False for other values.
bool reduce_port_spec(PortSpec& spec, const Value* v);
// The file name formed from a spec's path and target.
std::string spec_file_name(const PortSpec& spec);

// open_port: a native port from a spec (a port is itself), or none.
void open_port(Value* out, const Value* spec, const OpenFlags& flags);

// port_read: the next data of a native port as string!, binary! or block of
// lines (by the record's flags); none at the end or when closed. limit < 0:
// no /part limit.
void port_read(Value* out, Value* port, Port* p, int64_t limit);
// A /part argument as a byte limit: integer! (at least 0), decimal!
// truncated; -1 (no limit) for anything else.
int64_t part_limit_of(const Value* part);
// port_write: the bytes of a value (string! from its position, binary!,
// anything else molded), with CR LF after a chunk in lines mode.
void port_write(Value* port, Port* p, const Value* value);
// Closes a native port (sockets through SocketOps, files here).
void port_close(Value* port, Port* p);
// Bytes as the value the record's flags ask for.
void port_bytes_value(Value* out, const Port* p, const uint8_t* bytes, size_t n);
// A block of strings, one per LF-ended line (a CR before the LF dropped, a
// final piece without LF kept).
void split_lines(Value* out, const uint8_t* bytes, size_t n);

// Reads at most `max` bytes from a file descriptor at `offset` (the current
// position when offset < 0) onto the tail of a byte or character series, in
// one or more reads until max or the end; returns the count (0 on error).
int64_t fd_read_into(int fd, int64_t offset, Series* into, int64_t max);
// Reads from the descriptor's position to its end onto the tail of a byte or
// character series; false when there is more than max bytes to read (what
// was read stays in the series).
bool fd_read_to_end(int fd, Series* into, int64_t max);

// ---- Kinds implemented in their own files -----------------------------------

void open_file_port(Value* out, const std::string& name, const OpenFlags& flags);
void file_port_read(Value* out, Port* p, int64_t limit);
void file_port_write(Value* port, Port* p, const uint8_t* bytes, size_t n);
int64_t file_port_read_raw(Port* p, Series* into, int64_t max);  // read-io
void file_port_close(Value* port, Port* p);

void open_console_port(Value* out);
void console_port_read(Value* out, Port* p);
void console_port_write(const uint8_t* bytes, size_t n);
int64_t console_port_read_raw(Series* into, int64_t max);  // read-io

// A sound port: the object `open sound://` gives; playback on insert.
bool is_sound_port(const Value* v);
void open_sound_port(Value* out, const Value* url);
void sound_port_insert(Value* port, const Value* value);
void sound_port_close(Value* port);

// ---- Hooks filled by the socket layer and the protocol clients ----------------
// Both are set at start-up by install_ports (ports/install.cpp); the port
// model reaches sockets and the clients only through them.

struct SocketOps {
  // Creates a tcp or udp port from the spec (the scheme says which).
  void (*open)(Value* out, const PortSpec& spec, const OpenFlags& flags);
  // Appends at most `limit` bytes (all available when limit < 0) to `into`;
  // false when the port gives none (closed, nothing with /part).
  bool (*receive)(Value* port, Port* p, int64_t limit, Series* into);
  void (*send)(Value* port, Port* p, const uint8_t* bytes, size_t n);
  void (*close)(Value* port, Port* p);
  // `first` of a port: accepts a connection on a listener.
  void (*accept)(Value* out, Value* port, Port* p);
};
extern SocketOps* socket_ops;

struct NetHooks {
  // read of a url! (as lines, as binary, else as a string) and write of a
  // value to one (appending with /append).
  // A block or object spec that stood for the url is given too (else null).
  bool (*read_url)(Value* out, const Value* url, bool lines, bool binary, const PortSpec* spec);
  bool (*write_url)(Value* out, const Value* url, const Value* value, bool append);
  // dir? of an ftp:// url.
  bool (*ftp_dir)(bool* answer, const Value* url);
  // open of a block spec whose scheme is smtp or esmtp; close of that port.
  bool (*open_smtp)(Value* out, const Value* spec);
  bool (*close_smtp)(Value* port);
  // insert (or append) of a value into an SMTP port; false when the target
  // is not one.
  bool (*insert_smtp)(Value* port, const Value* value);
};
extern NetHooks net_hooks;

// What install_ports puts in the hooks, file by file.
extern SocketOps socket_port_ops;  // socket_port.cpp
bool open_smtp(Value* out, const Value* spec);  // smtp_port.cpp
bool close_smtp(Value* port);  // smtp_port.cpp
bool insert_smtp(Value* port, const Value* value);  // smtp_port.cpp
bool list_directory(Value* out, const char* path);  // files.cpp: load_hooks.read_directory
bool decode_sound(Value* out, const uint8_t* bytes, size_t n);  // sound.cpp: load_hooks.decode_sound
bool port_series_action(PortAction action, Value* result, NativeArgs& args);  // port.cpp: port_series_hook

// Diagnostics switched on by the environment.
bool spec_debug_enabled();

// The permission bits of a file, as the modes owner-read .. world-execute:
// set-modes and get-modes on a file! reach them. False when the value is
// not a file or the file system refuses.
bool file_mode_set(const Value* file, const char* mode, bool on);
bool file_mode_get(const Value* file, const char* mode, bool* on);

// A field of the system object by its path (system/schemes/pop/host is
// {"schemes", "pop", "host"}); null when a step is missing.
const Value* system_field(std::initializer_list<const char*> path);

}  // namespace zorva
