// The face-to-image renderer. Each layer is painted into the result with the
// canvas primitives; images are laid over by their transparency as coverage,
// so a half-transparent image on an opaque face leaves the face opaque and
// the picture's colours exact where it is opaque.
#include "graphics/face_image.h"
#include "graphics/graphics_state.h"
#include <algorithm>
#include <cmath>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "graphics/bitmap_font.h"
#include "graphics/canvas.h"
#include "graphics/draw_dialect.h"
#include "graphics/effects.h"
#include "graphics/face_edge.h"

namespace zorva {

namespace {

const Value* field(const Value* obj, sym::Word name) {
  if (!obj || obj->type != T_OBJECT || !obj->u.obj) return nullptr;
  return ctx_find_value(obj->u.obj, spelling_of(name));
}

bool is_word(const Value* v, sym::Word name) { return v && v->type == T_WORD && name_is(v->u.sym, name); }

Rgb rgb_of(const Value* t) { return Rgb{t->u.tup[0], t->u.tup[1], t->u.tup[2]}; }

void paint_text(Canvas& c, const Value* face) {
  const Value* text = field(face, sym::text);
  if (!text || (text->type != T_STRING && text->type != T_BLOCK)) return;
  const Value* font = field(face, sym::font);
  int64_t s = 1;
  Rgb col{};
  if (font && font->type == T_OBJECT) {
    const Value* size = field(font, sym::size);
    if (size && (size->type == T_INTEGER || size->type == T_DECIMAL)) {
      double v = size->type == T_INTEGER ? (double)size->u.i : size->u.d;
      s = v < 5 ? 1 : std::isnan(v) ? 1 : (int64_t)std::min((v + 4) / 9, 8.0);
      if (s < 1) s = 1;
    }
    const Value* colour = field(font, sym::color);
    if (colour && colour->type == T_TUPLE) col = rgb_of(colour);
  }
  int64_t w = c.img->width, h = c.img->height;
  int64_t dy = h - 8 * s;
  int64_t y = dy < -1 ? 0 : dy / 2;
  auto line = [&](const Value* str, int64_t at_y) {
    int64_t len = std::max<int64_t>(0, (int64_t)str->u.ser->length - str->index);
    const char* p = (const char*)series_bytes(str->u.ser) + std::max<int32_t>(str->index, 0);
    int64_t dx = w - len * 6 * s;
    bitmap_text(c, dx < -1 ? 0 : dx / 2, at_y, p, (size_t)len, s, col);
  };
  if (text->type == T_STRING) {
    line(text, y);
    return;
  }
  const Value* items = series_values(text->u.ser);
  for (int64_t i = std::max<int32_t>(text->index, 0); i < text->u.ser->length; i++)
    if (items[i].type == T_STRING) {
      line(&items[i], y);
      y += 9 * s;
    }
}

// Faces painted by one top-level call. The depth limit alone does not bound
// the work: a pane that holds the same face ten times, nested nine deep,
// would be a billion renders. Past this many faces the rest are skipped.
constexpr int64_t FACES_PER_RENDER_MAX = int64_t(1) << 16;
constexpr int64_t& faces_rendered = graphics_state.faces_rendered;

}  // namespace

const Value* effect_draw_block(const Value* effect) {
  if (!effect) return nullptr;
  if (effect->type == T_OBJECT) {
    const Value* d = field(effect, sym::draw);
    return d && d->type == T_BLOCK ? d : nullptr;
  }
  if (effect->type != T_BLOCK) return nullptr;
  const Value* items = series_values(effect->u.ser);
  int64_t n = effect->u.ser->length, start = std::clamp<int64_t>(effect->index, 0, n);
  if (n - start < 2) return nullptr;
  for (int64_t i = start; i + 1 < n; i++) {
    if (!is_word(&items[i], sym::draw)) continue;
    const Value* next = &items[i + 1];
    if (next->type == T_BLOCK) return next;
    if (next->type == T_WORD || next->type == T_GET_WORD || next->type == T_LIT_WORD) {
      const Value* v = lookup_word(next);
      if (!v) v = ctx_find_value(root_context, next->u.sym);
      if (v && v->type == T_BLOCK) return v;
    }
  }
  return nullptr;
}

bool crop_offset(const Value* effect, int64_t* x, int64_t* y) {
  if (!effect || effect->type != T_BLOCK) return false;
  const Value* items = series_values(effect->u.ser);
  int64_t n = effect->u.ser->length;
  for (int64_t i = std::clamp<int64_t>(effect->index, 0, n); i + 1 < n; i++)
    if (is_word(&items[i], sym::crop) && items[i + 1].type == T_PAIR) {
      *x = items[i + 1].u.pair.x;
      *y = items[i + 1].u.pair.y;
      return true;
    }
  return false;
}

// Pixels with T = 255 become 0.0.0.255.
static void clear_transparent(ImageRec* img) {
  uint8_t* p = img->pixels;
  for (size_t i = 0, n = (size_t)img->width * img->height; i < n; i++, p += 4)
    if (p[3] == 255) p[0] = p[1] = p[2] = 0;
}

void face_to_image(Value* out, const Value* face, int depth) {
  init_none(out);
  if (depth == 0) faces_rendered = 0;
  if (!face || face->type != T_OBJECT || depth >= 9) return;
  if (++faces_rendered > FACES_PER_RENDER_MAX) return;
  const Value* image = field(face, sym::image);
  bool has_image = image && image->type == T_IMAGE && image->u.img && image->u.img->pixels;
  const Value* size = field(face, sym::size);
  int64_t w = 1, h = 1;
  if (size && size->type == T_PAIR) {
    w = std::max<int64_t>(size->u.pair.x, 1);
    h = std::max<int64_t>(size->u.pair.y, 1);
    if (has_image && size->u.pair.x < 1) w = image->u.img->width;
    if (has_image && size->u.pair.y < 1) h = image->u.img->height;
  }
  // The same bound as `make image!`: a face cannot ask for more memory than
  // an image value may hold.
  if (w * h > (int64_t(1) << 28) || w > (int64_t(1) << 28) || h > (int64_t(1) << 28)) return;
  const Value* colour = field(face, sym::color);
  bool coloured = colour && colour->type == T_TUPLE;
  const Value* effect = field(face, sym::effect);
  ImageRec* result = nullptr;
  if (has_image) {
    ImageRec* src = apply_effects(effect, image);
    bool own = src != nullptr;
    if (!src) src = image->u.img;
    int64_t cx, cy;
    bool cropped = crop_offset(effect, &cx, &cy);
    if (own && !coloured && !cropped && src->width == w && src->height == h) {
      // The effects' own copy, at the face's size, laid on a clear result
      // with nothing below it: compositing would copy every pixel but the
      // fully transparent ones, which it leaves 0.0.0. So the copy is the
      // result once those are cleared.
      clear_transparent(src);
      result = src;
    } else {
      result = make_transparent_image(w, h);
      Canvas canvas(result);
      if (coloured) fill_rect(canvas, 0, 0, w - 1, h - 1, rgb_of(colour));
      ImageRec* layer = make_transparent_image(w, h);
      Canvas lc(layer);
      if (cropped) composite_image(lc, src, -clamp_coord(cx), -clamp_coord(cy), 0, 0);
      else composite_image(lc, src, 0, 0, w, h);
      composite_image(canvas, layer, 0, 0, 0, 0);
    }
  } else {
    result = make_transparent_image(w, h);
    Canvas canvas(result);
    if (coloured) fill_rect(canvas, 0, 0, w - 1, h - 1, rgb_of(colour));
  }
  Canvas canvas(result);

  if (const Value* cmds = effect_draw_block(effect)) {
    Value img;
    init_none(&img);
    img.type = T_IMAGE;
    img.u.img = result;
    run_draw(img, *cmds);
  }

  Rgb edge_colour;
  if (edge_frame_colour(field(face, sym::edge), &edge_colour))
    paint_edge_frame(canvas, 0, 0, w - 1, h - 1, edge_colour);

  paint_text(canvas, face);

  const Value* pane = field(face, sym::pane);
  auto paint_child = [&](const Value* child) {
    if (!child || child->type != T_OBJECT) return;
    Value sub;
    face_to_image(&sub, child, depth + 1);
    if (sub.type != T_IMAGE) return;
    const Value* off = field(child, sym::offset);
    int64_t ox = off && off->type == T_PAIR ? off->u.pair.x : 0;
    int64_t oy = off && off->type == T_PAIR ? off->u.pair.y : 0;
    composite_image(canvas, sub.u.img, ox, oy, 0, 0);
  };
  if (pane && pane->type == T_BLOCK) {
    const Value* items = series_values(pane->u.ser);
    for (int64_t i = std::max<int32_t>(pane->index, 0); i < pane->u.ser->length; i++) paint_child(&items[i]);
  } else if (pane && pane->type == T_OBJECT) {
    paint_child(pane);
  }

  init_none(out);
  out->type = T_IMAGE;
  out->u.img = result;
}

}  // namespace zorva
