// Painting faces into a window's software canvas: every layer in its fixed
// order (background, colour, gradient, arrow, draw block, edge, image, text,
// pane), nested panes clipped to their faces, and the painters of the native
// controls. Everything goes through the graphics canvas primitives, so the
// screen, the headless canvas and `to image!` share their pixels where they
// paint the same layer.
//
// A face is painted at an origin (ox, oy) of the canvas; the canvas clip is
// the part of the canvas the face may touch. Loops over a face's rows and
// tiles visit only what lies inside the clip, so a face of absurd size costs
// no more than the canvas.
#pragma once
#include <cstdint>
#include "core/value.h"
#include "graphics/canvas.h"

namespace zorva {

// The kinds of child windows, chosen from a face's style.
enum ChildKind : int {
  KIND_CANVAS = 0,
  KIND_BUTTON,
  KIND_FIELD,
  KIND_AREA,
  KIND_CHECK,
  KIND_RADIO,
  KIND_SLIDER,
  KIND_PROGRESS
};
ChildKind child_kind(const Value* face);
// Whether a check box or radio button face is on: a logic `data` says it,
// else a true `data` or `state`.
bool face_checked(const Value* face);

// A canvas face continues its window's background: the window face, the
// canvas's top row in the window and the window's client height.
struct WindowBackdrop {
  const Value* window_face = nullptr;
  int64_t first_row = 0, full_height = 0;
};

// Paints one face (and its pane) of size w x h at (ox, oy). depth is the
// child-draw depth: 0 for a canvas painting itself.
void render_face(Canvas& c, int64_t ox, int64_t oy, const Value* face, ChildKind kind, int64_t w, int64_t h, int depth,
                 const WindowBackdrop* backdrop);

// The window face's colour or vertical gradient over w x h at (ox, oy), rows
// counted from first_row of a window full_height tall.
void fill_window_background(Canvas& c, int64_t ox, int64_t oy, const Value* window_face, int64_t first_row, int64_t w,
                            int64_t h, int64_t full_height);

// The look of a native control: the owner-drawn button with its bevel, the
// sunken edit box with its text, the check box and the radio button.
struct ControlLook {
  ChildKind kind;
  const char* text;
  size_t text_len;
  bool checked, pressed, focused, hovered;
};
void paint_control(Canvas& c, int64_t ox, int64_t oy, const Value* face, int64_t w, int64_t h, const ControlLook& look);

// The size a face's text takes as painted, the painting font's own widths
// and the shadow included (size-text gives the metric tables' size).
void painted_text_size(Value* out, const Value* face);

// Faces hidden by `hide` are not painted; the engine answers this (set by
// install_view, view/engine.cpp).
extern bool (*face_hidden)(const Value* face);

}  // namespace zorva
