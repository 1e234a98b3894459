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

// MOUSE_DOWN_AGAIN: the second press of a double click. A canvas gets no
// down for it (a double click is down, up, up); a control takes it as a
// press, so two quick clicks on a button are two clicks. The ALT actions are
// the other (right) button: they run a face's alt-action.
enum MouseAction { MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_DOWN_AGAIN, MOUSE_ALT_DOWN, MOUSE_ALT_UP };
// A mouse message at (x, y) of the window's client area.
void mouse_event(FaceNode* node, MouseAction action, int64_t x, int64_t y, KeyStates keys);
// A key press: a char or a key word as the keyboard gives it (printable
// chars go to the focused control, the others through the key translation).
void key_event(FaceNode* node, const Value* key, KeyStates keys);
// Typed characters or pasted text (UTF-8) for the focused control.
void text_event(FaceNode* node, const char* utf8, size_t len);
// The mouse wheel turned by lines (positive: down) with the mouse at (x, y).
void wheel_event(FaceNode* node, int64_t lines, int64_t x, int64_t y, KeyStates keys);
// The user resized the window's client area / asked to close the window.
void resize_event(FaceNode* node, int64_t w, int64_t h);
void close_event(FaceNode* node);

// The face under (x, y) in face's pane, with x and y made relative to it.
const Value* hit_test(const Value* face, int64_t* x, int64_t* y, int depth, Value* holder);
const Value* find_keycode_face(const Value* face, const Value* key, int depth);

}  // namespace zorva
