// A face's edge, as both face painters draw it: the window renderer and
// `to image!`. One rule serves both so that a screenshot and the image of a
// face agree pixel for pixel: an edge object whose `size` has a positive
// component is one line, one pixel wide, on the face's outermost rows and
// columns, in `edge/color` (110.120.130 when that is not a tuple). Wider
// sizes and the edge effects (bevel, ibevel, bezel, ibezel, nubs) paint that
// same single line: the painters keep no 3-D look that one of them could not
// reproduce.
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
