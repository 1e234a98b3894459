// The port layer's part of start-up wiring (app/subsystems.cpp).
#pragma once

namespace zorva {

// Fills the hooks the layers below leave to ports (load_hooks.read_directory,
// load_hooks.decode_sound, load_hooks.read_url, port_series_hook) and the
// port layer's own seams between the port model and the sockets and clients
// (socket_ops, net_hooks). Defined in install.cpp.
void install_ports();

}  // namespace zorva
