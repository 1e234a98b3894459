// The port layer's start-up wiring: which file answers each hook that load,
// save, the series natives and the port model call. The port model
// (port.cpp, files.cpp) reaches sockets and the protocol clients through
// socket_ops and net_hooks, so that it builds and reads without them.
#include "ports/install.h"
#include "natives/port_action.h"
#include "ports/net.h"
#include "ports/port.h"
#include "ports/url_clients.h"
#include "text/load.h"

namespace zorva {

namespace {

bool net_read_url(Value* out, const Value* url, bool lines, bool binary, const PortSpec* spec) {
  UrlShape shape = lines ? URL_AS_LINES : binary ? URL_AS_BINARY : URL_AS_STRING;
  read_url(out, url, shape, spec);
  return true;
}

bool net_write_url(Value* out, const Value* url, const Value* value, bool append) {
  return write_url(out, url, value, append);
}

bool net_ftp_dir(bool* answer, const Value* url) {
  *answer = url_is_directory(url);
  return true;
}

bool load_read_url(Value* out, const Value* url) {
  read_url(out, url, URL_AS_STRING);
  return true;
}

}  // namespace

void install_ports() {
  port_series_hook = port_series_action;  // port.cpp
  load_hooks.read_directory = list_directory;  // files.cpp
  load_hooks.decode_sound = decode_sound;  // sound.cpp
  load_hooks.read_url = load_read_url;  // url_clients.cpp
  socket_ops = &socket_port_ops;  // socket_port.cpp
  net_hooks.read_url = net_read_url;  // url_clients.cpp
  net_hooks.write_url = net_write_url;
  net_hooks.ftp_dir = net_ftp_dir;
  net_hooks.open_smtp = open_smtp;  // smtp_port.cpp
  net_hooks.close_smtp = close_smtp;
  net_hooks.insert_smtp = insert_smtp;
}

}  // namespace zorva
