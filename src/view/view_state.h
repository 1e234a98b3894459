// The window engine's state: the open windows and what the engine, the
// painter and the display backend remember between calls. One instance
// (view_state, view/engine.cpp); the files keep their short names as
// references to its fields.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/gc.h"
#include "core/value.h"
#include "platform/display.h"

namespace zorva {

struct FaceNode;  // view/engine.h

// Where a nested face was painted last (display_backend.cpp).
struct FacePlace {
  FaceNode* node;
  int64_t x, y, w, h;
};

struct ViewState {
  // engine.cpp
  FaceNode* window_list = nullptr;  // open windows, newest first
  bool view_running = false;  // inside do-events or a pop-up's loop
  int64_t last_pump_ms = 0;  // when timers last ran
  gvec<Context*> hidden_faces;  // nested faces hidden by `hide`
  int64_t parent_visits = 0;  // faces given a parent by one walk
  int events_depth = 0;  // do-events loops running, one inside another's action
  // events.cpp: key code look-ups of one event
  int64_t keycode_visits = 0;
  // face_render.cpp: faces painted by one paint
  int64_t faces_painted = 0;
  // display_backend.cpp: the display module, whether some window has damage,
  // the clipboard without a screen
  const DisplayApi* display_api = nullptr;
  bool damaged = false;
  std::unordered_map<const Context*, FacePlace> last_places;
  std::string own_clipboard;
};
extern ViewState view_state;

inline constexpr FaceNode*& window_list = view_state.window_list;
inline constexpr bool& view_running = view_state.view_running;

}  // namespace zorva
