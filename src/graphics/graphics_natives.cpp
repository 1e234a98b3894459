// Native glue of the graphics subsystem: `draw`, `rgb-to-hsv`, `hsv-to-rgb`,
// and the hook through which `to image!` renders a face. Each handler only
// unpacks its arguments and calls the plain C++ API of its area.
#include <cstdio>
#include "eval/error.h"
#include "eval/function.h"
#include "graphics/draw_dialect.h"
#include "graphics/effects.h"
#include "graphics/face_image.h"
#include "natives/make.h"

namespace zorva {

// The largest image `draw` makes from a size: the bound of `make image!`.
static const int64_t DRAW_IMAGE_PIXELS_MAX = int64_t(1) << 28;

ZNATIVE(draw) {
  const Value* target = &args[0];
  const Value* commands = &args[1];
  if (target->type == T_PAIR) {
    int64_t w = target->u.pair.x < 1 ? 1 : target->u.pair.x;
    int64_t h = target->u.pair.y < 1 ? 1 : target->u.pair.y;
    if (w > DRAW_IMAGE_PIXELS_MAX || h > DRAW_IMAGE_PIXELS_MAX || w * h > DRAW_IMAGE_PIXELS_MAX) {
      char text[64];
      snprintf(text, sizeof text, "%lldx%lld", (long long)w, (long long)h);
      raise_error("out-of-range", text);
    }
    Value img;
    init_image(&img, (int)w, (int)h);
    *result = run_draw(img, *commands);
    return;
  }
  if (target->type == T_IMAGE) {
    *result = run_draw(*target, *commands);
    return;
  }
  *result = *target;
}

ZNATIVE(rgb_to_hsv) { rgb_to_hsv(result, &args[0]); }
ZNATIVE(hsv_to_rgb) { hsv_to_rgb(result, &args[0]); }

static bool face_image_hook(Value* out, const Value* face) {
  face_to_image(out, face, 0);
  return true;
}

static const bool face_hook_installed = [] {
  face_to_image_hook = face_image_hook;
  return true;
}();

}  // namespace zorva
