// The seam through which the window engine keeps its windows live while
// `wait` blocks: wait (ports/) calls these hooks, the engine (view/)
// fills them (install_view, view/engine.cpp, at start-up). It lives here,
// below both, so that neither includes the other. Should event_pump be null,
// waiting only sleeps and polls ports.
#pragma once

namespace zorva {

struct EventPump {
  // True while any window is open.
  bool (*windows_open)();
  // Processes window events for about ms milliseconds (0: once, what is
  // pending; negative: until the event loop is left or no window remains).
  void (*pump_for)(int ms);
  // wait []: runs a pop-up's loop; false when there is none to run.
  bool (*wait_popup)();
};
extern EventPump* event_pump;

}  // namespace zorva
