// Events into a window: mouse, keys, timer time, resize and close, each
// turned into event objects and feel calls by the engine's rules (hit
// testing, engage and detect, actions, keyboard shortcuts, Enter in a
// field). A windowing backend calls these from its own messages; without a
// screen, tests call them through the headless test words.
#pragma once
#include <cstdint>
#include "core/value.h"
#include "view/engine.h"
#include "view/feel_calls.h"

namespace zorva {

// The ALT actions are the other (right) button: they run a face's alt-action.
// The WHEEL actions are one step of the wheel: a scroll-line event.
enum MouseAction { MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_ALT_DOWN, MOUSE_ALT_UP, MOUSE_WHEEL_UP, MOUSE_WHEEL_DOWN };
// A mouse message at (x, y) of the window's client area.
void mouse_event(FaceNode* node, MouseAction action, int64_t x, int64_t y, KeyStates keys);
// A key press: a char or a key word as the keyboard gives it (printable
// chars go to the focused control, the others through the key translation).
void key_event(FaceNode* node, const Value* key, KeyStates keys);
// The user resized the window's client area / asked to close the window.
void resize_event(FaceNode* node, int64_t w, int64_t h);
void close_event(FaceNode* node);

// The face under (x, y) in face's pane, with x and y made relative to it.
const Value* hit_test(const Value* face, int64_t* x, int64_t* y, int depth, Value* holder);
const Value* find_keycode_face(const Value* face, const Value* key, int depth);

}  // namespace zorva
