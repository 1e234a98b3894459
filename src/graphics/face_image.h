// Rendering a face tree into a new image without a window: `to image!` of a
// face, and the way a script without a screen applies effects and draw blocks.
// It paints with the same canvas primitives as the window engine, layer by
// layer: colour, image (with its effects), draw block, edge, text, pane.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

// The face painted into a new image at out; none when face is not an object
// or the nesting depth reached 9.
void face_to_image(Value* out, const Value* face, int depth = 0);

// What a face's `effect` says, for both painters of faces: the draw commands
// (the block after the word `draw`, or a word whose value is one; an object's
// `draw` field), and the offset of `crop`. Null and false when there is none.
const Value* effect_draw_block(const Value* effect);
bool crop_offset(const Value* effect, int64_t* x, int64_t* y);

}  // namespace zorva
