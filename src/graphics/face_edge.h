// A face's edge as `to image!` draws it: an edge object with a tuple
// `color`, a `size` with a positive component, and an `effect` word or an
// `image` image paints one line, one pixel wide, on the face's outermost rows
// and columns in that colour. Wider sizes and the edge effects (bevel,
// ibevel, bezel, ibezel, nubs) paint that same single line; an edge without
// a colour, or with neither an effect word nor an image, paints nothing. The
// window painter frames any edge of positive size one pixel inside the face
// (view/face_render.cpp) and draws its line with paint_edge_frame too.
#pragma once
#include <cstdint>
#include "core/value.h"
#include "graphics/canvas.h"

namespace zorva {

// Whether the edge value asks for a frame, and its colour.
bool edge_frame_colour(const Value* edge, Rgb* colour);

// The one-pixel frame on the rectangle x1,y1 .. x2,y2 (inclusive corners).
void paint_edge_frame(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb colour);

}  // namespace zorva
