// The draw dialect: a block of command words and arguments painted into an
// image through the canvas primitives.
//
// All state of a run (transform, clip, save stack, pen, fill, dashes, font
// size) lives in the run itself and starts afresh each time: nothing one run
// sets, a clip included, can reach a later run or the face renderer.
#pragma once
#include "core/value.h"

namespace zorva {

// Paints the commands into the image and returns the image Value; returns it
// unchanged, painting nothing, when it is not an image with pixels or the
// commands are not a block. Never raises an error.
Value run_draw(const Value& image, const Value& commands);

// Kept for callers that reset around a run: with state local to each run
// there is nothing left over to restore.
inline void reset_draw_state() {}

}  // namespace zorva
