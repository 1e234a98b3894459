// read dns://host: the first address of the host in numeric form (IPv4
// preferred), none! when it does not resolve; dns:// alone gives the name of
// this machine.
#include "platform/net_socket.h"
#include "ports/net.h"

namespace zorva {

void dns_read(Value* out, const std::string& host) {
  init_none(out);
  std::string text = host.empty() ? net_host_name() : net_lookup(host.c_str());
  if (!text.empty()) init_string(out, text.c_str(), text.size());
}

}  // namespace zorva
