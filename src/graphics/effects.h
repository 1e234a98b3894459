// The effect pipeline: the image filters of a face's `effect` block, run in
// block order on a copy so that the face's own image never changes; the
// emboss filter (also a draw command); and the RGB/HSV colour conversions.
#pragma once
#include "core/value.h"
#include "graphics/canvas.h"

namespace zorva {

// A new image with the effects of the block applied, or null when the effect
// is not a block, the image has no pixels, or the block holds no image filter
// (only painting words such as fit, tile, gradient, draw).
ImageRec* apply_effects(const Value* effect, const Value* image);

// Emboss in place: 127 plus the emboss kernel on each colour channel.
void emboss_image(ImageRec* img);

// Colour conversions of the first three bytes of a tuple; other values come
// back unchanged.
void rgb_to_hsv(Value* out, const Value* rgb);
void hsv_to_rgb(Value* out, const Value* hsv);

}  // namespace zorva
