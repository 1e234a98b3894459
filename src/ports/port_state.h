// The port layer's state: the native records behind port objects and the
// open SMTP sessions. One instance (ports_state, ports/smtp_client.cpp, where
// a session's type is complete); the files keep their short names as
// references to its fields.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "core/gc.h"

namespace zorva {

struct Port;  // ports/port.h
class ClientConn;  // ports/client_conn.h

struct PortsState {
  gvec<Port*> port_table;  // handle n names port_table[n - 1] (port.cpp)
  int64_t state_objects_made = 0;  // port state objects made so far (port.cpp)
  std::vector<std::unique_ptr<ClientConn>> smtp_sessions;  // smtp_client.cpp
  ~PortsState();
};
extern PortsState ports_state;

}  // namespace zorva
