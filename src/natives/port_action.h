// Series natives that also act on ports. The port layer answers the action
// on a port through port_series_hook (set by install_ports,
// ports/install.cpp), so that these natives need not know ports.
#pragma once
#include "core/value.h"
#include "eval/native.h"

namespace zorva {

enum class PortAction { Insert, Append, Copy, First, Length };
using PortSeriesHook = bool (*)(PortAction action, Value* result, NativeArgs& args);
extern PortSeriesHook port_series_hook;
// Runs the hook for args[0] when it is a port; true when the port layer answered.
bool port_action(PortAction action, Value* result, NativeArgs& args);

}  // namespace zorva
