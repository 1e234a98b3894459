// Native glue of the graphics subsystem: `draw`, `rgb-to-hsv`, `hsv-to-rgb`,
// and the hooks through which `to image!` renders a face and `load`/`save`
// read and write image files, put in place by install_graphics (called from
// app/subsystems.cpp). Each handler only unpacks its arguments and calls the
// plain C++ API of its area.
#include "graphics/install.h"
#include <cstdio>
#include "eval/error.h"
#include "eval/function.h"
#include "graphics/draw_dialect.h"
#include "graphics/effects.h"
#include "graphics/face_image.h"
#include "graphics/image_file.h"
#include "natives/make.h"
#include "text/load.h"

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

// ---- Hooks of make, to, load and save ------------------------------------------

static bool decode_image_bytes(Value* out, const uint8_t* bytes, size_t n) {
  decode_image(out, bytes, n);
  return out->type == T_IMAGE;
}

static WriteOutcome save_png_file(const char* path, const Value* image) {
  return write_png(path, image && image->type == T_IMAGE ? image->u.img : nullptr);
}

static bool face_image_hook(Value* out, const Value* face) {
  face_to_image(out, face, 0);
  return true;
}

void install_graphics() {
  face_to_image_hook = face_image_hook;
  load_hooks.decode_image = decode_image_bytes;
  load_hooks.save_png = save_png_file;
}

}  // namespace zorva
