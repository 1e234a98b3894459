/*
 * Hands a series native's action to the installed port hook, but only when its first argument is a
 * port.
 */
#include "natives/port_action.h"
#include "core/context.h"

namespace zorva {

PortSeriesHook port_series_hook = nullptr;

bool port_action(PortAction action, Value* result, NativeArgs& args) {
  // False means the port layer did not answer, because no hook is set yet or args[0] is no port.
  if (!port_series_hook || !is_port_object(&args[0])) return false;
  return port_series_hook(action, result, args);
}

}  // namespace zorva
