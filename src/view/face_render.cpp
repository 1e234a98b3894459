// The face renderer. Text is laid out with the metric tables (tabs, wrapping,
// vertical placement), so line breaks and line positions are exact and the
// same everywhere; each line is then painted with the face's outline font
// (FreeType glyphs of the font fontconfig finds for font/name), its glyphs at
// the font's own spacing, centred or right-aligned by that font's width of
// the line. On a machine without outline fonts the built-in bitmap font
// paints each character at the position the metrics give it.
#include "view/face_render.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "graphics/antialias.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw_dialect.h"
#include "graphics/effects.h"
#include "graphics/face_edge.h"
#include "graphics/face_image.h"
#include "graphics/font_text.h"
#include "view/face_access.h"
#include "view/feel_calls.h"
#include "view/text_layout.h"
#include "view/text_metrics.h"
#include "view/view_state.h"

namespace zorva {

bool (*face_hidden)(const Value* face) = nullptr;

namespace {

const Rgb kGrey224{224, 224, 224};
const Rgb kEdgeGrey{110, 120, 130};
constexpr int kMaxPaneDepth = 10;
constexpr int kPaneRowsMax = 600;
// Faces painted for one canvas. The depth limit alone does not bound the
// work: a pane holding the same face ten times, nested ten deep, would be
// ten billion paints. Past this many faces the rest are skipped.
constexpr int64_t kFacesPerPaintMax = int64_t(1) << 16;
constexpr int64_t& faces_painted = view_state.faces_painted;

// Narrows the canvas clip to a rectangle for the scope's lifetime.
struct ClipScope {
  Canvas& c;
  bool on;
  int64_t x1, y1, x2, y2;
  bool empty = false;
  ClipScope(Canvas& canvas, int64_t ax, int64_t ay, int64_t bx, int64_t by)
      : c(canvas), on(canvas.clip_on), x1(canvas.clip_x1), y1(canvas.clip_y1), x2(canvas.clip_x2), y2(canvas.clip_y2) {
    int64_t nx1 = ax, ny1 = ay, nx2 = bx, ny2 = by;
    if (on) nx1 = std::max(nx1, x1), ny1 = std::max(ny1, y1), nx2 = std::min(nx2, x2), ny2 = std::min(ny2, y2);
    c.clip_on = true;
    c.clip_x1 = nx1;
    c.clip_y1 = ny1;
    c.clip_x2 = nx2;
    c.clip_y2 = ny2;
    int64_t a, b, d, e;
    empty = !c.bounds(&a, &b, &d, &e);
  }
  ~ClipScope() {
    c.clip_on = on;
    c.clip_x1 = x1;
    c.clip_y1 = y1;
    c.clip_x2 = x2;
    c.clip_y2 = y2;
  }
};

// Rows [r0, r1) of a face at oy that lie inside the canvas's writable area.
bool visible_rows(const Canvas& c, int64_t oy, int64_t h, int64_t* r0, int64_t* r1) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return false;
  *r0 = std::max<int64_t>(0, y0 - oy);
  *r1 = std::min<int64_t>(h, y1 - oy);
  return *r0 < *r1;
}

void gradient_rows(Canvas& c, int64_t ox, int64_t oy, int64_t w, int64_t h, Rgb top, Rgb bottom, int64_t first_row,
                   int64_t span) {
  int64_t r0, r1;
  if (w <= 0 || !visible_rows(c, oy, h, &r0, &r1)) return;
  for (int64_t r = r0; r < r1; r++) {
    int64_t u = span <= 1 ? 0 : std::clamp<int64_t>((first_row + r) * 255 / (span - 1), 0, 255);
    auto mix = [u](int a, int b) { return (uint8_t)((a * (255 - u) + b * u) / 255); };
    fill_rect(c, ox, oy + r, ox + w - 1, oy + r, Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
  }
}

struct EffectScan {
  bool fit = false, tile = false, emboss = false, gradient = false, arrow = false;
  Rgb top, bottom, arrow_col;
  double ratio = 0.7, degrees = 0;
};

// A colour in an effect block: a tuple, or a word whose value is one (the
// named colours), as the dialect's own colour facets take them.
bool effect_colour(const Value* v, Rgb* out) {
  if (tuple_rgb(v, out)) return true;
  if (v->type != T_WORD) return false;
  const Value* val = lookup_word(v);
  return val && tuple_rgb(val, out);
}

EffectScan scan_effect(const Value* effect) {
  EffectScan s;
  if (effect->type != T_BLOCK) return s;
  const Value* items = series_values(effect->u.ser);
  int64_t n = effect->u.ser->length;
  auto is_num = [](const Value& v) { return v.type == T_INTEGER || v.type == T_DECIMAL; };
  auto num = [](const Value& v) { return v.type == T_INTEGER ? (double)v.u.i : v.u.d; };
  for (int64_t i = std::clamp<int64_t>(effect->index, 0, n); i < n; i++) {
    const Value& v = items[i];
    if (v.type != T_WORD) continue;
    if (name_is(v.u.sym, sym::fit)) s.fit = true;
    else if (name_is(v.u.sym, sym::tile) || name_is(v.u.sym, sym::tile_view)) s.tile = true;
    else if (name_is(v.u.sym, sym::colorize)) i++;
    else if (name_is(v.u.sym, sym::emboss)) s.emboss = true;
    else if (name_is(v.u.sym, sym::gradient)) {
      int64_t k = i + 1;
      if (k < n && items[k].type == T_PAIR) k++;
      Rgb a, b;
      s.gradient = k + 1 < n && effect_colour(&items[k], &a) && effect_colour(&items[k + 1], &b);
      if (s.gradient) s.top = a, s.bottom = b;
    } else if (name_is(v.u.sym, sym::arrow)) {
      s.arrow = true;
      s.arrow_col = Rgb{};
      int64_t k = i + 1;
      if (k < n && effect_colour(&items[k], &s.arrow_col)) k++;
      if (k < n && is_num(items[k])) {
        s.ratio = num(items[k]);
        if (s.ratio > 1) s.ratio /= 100;
        k++;
      }
      if (k + 1 < n && word_is(&items[k], sym::rotate) && is_num(items[k + 1]))
        s.degrees = std::trunc(num(items[k + 1]));
    }
  }
  return s;
}

// An aliased polygon under the even-odd rule: the pixels whose centres lie
// inside, as a system polygon fill paints them (the outline drawn after it
// adds the boundary pixels). Only the rows inside the clip are scanned.
void fill_polygon_aliased(Canvas& c, const double* xs, const double* ys, int n, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (n < 3 || !c.bounds(&x0, &y0, &x1, &y1)) return;
  double lo = ys[0], hi = ys[0];
  for (int i = 1; i < n; i++) lo = std::min(lo, ys[i]), hi = std::max(hi, ys[i]);
  int64_t r0 = std::max<int64_t>(y0, (int64_t)std::floor(lo)), r1 = std::min<int64_t>(y1 - 1, (int64_t)std::ceil(hi));
  std::vector<double> cuts;
  for (int64_t y = r0; y <= r1; y++) {
    double cy = y + 0.5;
    cuts.clear();
    for (int i = 0; i < n; i++) {
      double ax = xs[i], ay = ys[i], bx = xs[(i + 1) % n], by = ys[(i + 1) % n];
      if ((ay <= cy) == (by <= cy)) continue;
      cuts.push_back(ax + (cy - ay) * (bx - ax) / (by - ay));
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 0; k + 1 < cuts.size(); k += 2) {
      int64_t a = clamp_coord(std::ceil(cuts[k] - 0.5)), b = clamp_coord(std::ceil(cuts[k + 1] - 0.5)) - 1;
      if (a <= b) fill_span(c, y, a, b, col);
    }
  }
}

void paint_arrow(Canvas& c, int64_t ox, int64_t oy, int64_t w, int64_t h, const EffectScan& s) {
  static const double pts[7][2] = {{-0.2, 0.9}, {0.2, 0.9},    {0.2, -0.15}, {0.5, -0.15},
                                   {0.0, -0.9}, {-0.5, -0.15}, {-0.2, -0.15}};
  double sc = (double)std::min(w, h) * s.ratio * 0.5, cx = w * 0.5, cy = h * 0.5, a = s.degrees * M_PI / 180;
  double xs[7], ys[7];
  for (int i = 0; i < 7; i++) {
    double x = pts[i][0], y = pts[i][1];
    xs[i] = (double)(ox + clamp_coord(cx + sc * x * std::cos(a) - sc * y * std::sin(a)));
    ys[i] = (double)(oy + clamp_coord(cy + sc * x * std::sin(a) + sc * y * std::cos(a)));
  }
  fill_polygon_aliased(c, xs, ys, 7, s.arrow_col);
  for (int i = 0; i < 7; i++)
    thick_line(c, (int64_t)xs[i], (int64_t)ys[i], (int64_t)xs[(i + 1) % 7], (int64_t)ys[(i + 1) % 7], s.arrow_col, 1);
}

void paint_image_layer(Canvas& c, int64_t ox, int64_t oy, int64_t w, int64_t h, const Value* image, const Value* effect,
                       const EffectScan& s) {
  ImageRec* img = image->u.img;
  Value work = *image;
  if (s.emboss) {
    img = copy_image(img);
    emboss_image(img);
    work.u.img = img;
  }
  if (ImageRec* fx = apply_effects(effect, &work)) img = fx;
  int64_t cx, cy;
  if (crop_offset(effect, &cx, &cy)) {
    composite_image(c, img, ox - clamp_coord(cx), oy - clamp_coord(cy), 0, 0);
    return;
  }
  if (s.tile) {
    int64_t x0, y0, x1, y1;
    if (w <= 0 || h <= 0 || !c.bounds(&x0, &y0, &x1, &y1)) return;
    int64_t iw = img->width, ih = img->height;
    int64_t j0 = std::max<int64_t>(0, (y0 - oy) / ih), i0 = std::max<int64_t>(0, (x0 - ox) / iw);
    for (int64_t j = j0; j * ih < h && oy + j * ih < y1; j++)
      for (int64_t i = i0; i * iw < w && ox + i * iw < x1; i++) composite_image(c, img, ox + i * iw, oy + j * ih, 0, 0);
    return;
  }
  if (s.fit || (img->width <= w && img->height <= h)) {
    if (w > 0 && h > 0) composite_image(c, img, ox, oy, w, h);
    return;
  }
  composite_image(c, img, ox + (w - img->width) / 2, oy + (h - img->height) / 2, 0, 0);
}

// ---- text ------------------------------------------------------------------

// Light text with a shadow (the styles for dark backgrounds) also gets a
// thin dark outline, so that it stays legible on a light background.
bool light_outline(const TextLayout& layout) {
  const Rgb& tc = layout.color;
  return layout.shadow && tc.r * 299 + tc.g * 587 + tc.b * 114 >= 160 * 1000;
}

void paint_text(Canvas& c, int64_t ox, int64_t oy, const Value* face, const std::string& text, int64_t w, int64_t h) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return;
  TextPen pen(face);
  TextLayout layout;
  lay_out_text(&layout, pen, face, text, w, h);
  int64_t lh = layout.line_height;
  bool outline = light_outline(layout);
  for (const LaidLine& l : layout.lines) {
    if (oy + l.y >= y1) break;
    // A line whose ink (glyphs reach below the line, shadows further) may
    // show is painted.
    if (oy + l.y + 2 * lh + std::max<int64_t>(layout.shadow_y, 0) + 1 > y0) {
      if (outline)
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++)
            if (dx || dy) pen.line(c, ox + l.x + dx, oy + l.y + dy, l.text, layout.shadow_color);
      if (layout.shadow)
        pen.line(c, ox + l.x + layout.shadow_x, oy + l.y + layout.shadow_y, l.text, layout.shadow_color);
      pen.line(c, ox + l.x, oy + l.y, l.text, layout.color);
    }
  }
}

// On the screen any edge of positive size frames its face one pixel inside,
// in its colour or the bevel grey, whatever its effect or image; `to image!`
// keeps its own stricter rule (graphics/face_edge.h).
bool screen_edge_colour(const Value* edge, Rgb* colour) {
  int64_t x, y;
  if (!is_object(edge) || !pair_of(face_field(edge, sym::size), &x, &y) || (x <= 0 && y <= 0)) return false;
  *colour = kEdgeGrey;
  tuple_rgb(face_field(edge, sym::color), colour);
  return true;
}

void draw_child(Canvas& c, int64_t pox, int64_t poy, const Value* parent, const Value* child, int depth);

void paint_pane(Canvas& c, int64_t ox, int64_t oy, const Value* face, int depth) {
  const Value* pane = face_field(face, sym::pane);
  if (pane->type == T_BLOCK) {
    Value block = *pane;  // the pane may change while feels run
    for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++) {
      Value child = *series_at(block.u.ser, i);
      draw_child(c, ox, oy, face, &child, depth);
    }
  } else if (is_callable(pane->type)) {
    Value fn = *pane;
    for (int64_t i = 1; i <= kPaneRowsMax; i++) {
      Value args[2], out;
      args[0] = *face;
      init_integer(&args[1], i);
      bool ok = call_feel(&out, &fn, args, 2);
      if (view_trace()) {
        const Value* t = face_field(&out, sym::text);
        printf("[pane-draw] id=%lld ok=%d type=%d text=%s size=%s off=%s\n", (long long)i, ok ? 1 : 0, (int)out.type,
               t->type == T_STRING ? face_text(&out).c_str() : "?", trace_text(face_field(&out, sym::size)).c_str(),
               trace_text(face_field(&out, sym::offset)).c_str());
        fflush(stdout);
      }
      if (!ok || !is_object(&out)) break;
      draw_child(c, ox, oy, face, &out, depth);
    }
  } else if (is_object(pane)) {
    Value child = *pane;
    draw_child(c, ox, oy, face, &child, depth);
  }
}

void draw_child(Canvas& c, int64_t pox, int64_t poy, const Value* parent, const Value* child, int depth) {
  if (view_trace()) {
    const Value* t = face_field(child, sym::text);
    printf("[child-draw] depth=1 text=%s pane=%d size=%s off=%s\n",
           t->type == T_STRING ? face_text(child).c_str() : "?", (int)face_field(child, sym::pane)->type,
           trace_text(face_field(child, sym::size)).c_str(), trace_text(face_field(child, sym::offset)).c_str());
    fflush(stdout);
  }
  if (!is_object(child) || ++faces_painted > kFacesPerPaintMax) return;
  const Value* vis = face_field(child, sym::visible_q);
  if (vis->type == T_LOGIC && !vis->u.logic) return;
  if (face_hidden && face_hidden(child)) return;
  int64_t w, h, x = 0, y = 0, pw, ph;
  if (!pair_of(face_field(child, sym::size), &w, &h) || w <= 0 || h <= 0) return;
  pair_of(face_field(child, sym::offset), &x, &y);
  if (pair_of(face_field(parent, sym::size), &pw, &ph) && (x >= pw || y >= ph)) return;
  if (const Value* redraw = feel_fn(child, sym::redraw)) {
    Value args[3], out;
    args[0] = *child;
    init_word(&args[1], T_WORD, sym::draw);
    init_integer(&args[2], 0);
    call_feel(&out, redraw, args, 3);
  }
  int64_t ox = clamp_coord(pox + clamp_coord(x)), oy = clamp_coord(poy + clamp_coord(y));
  ClipScope clip(c, ox, oy, clamp_coord(ox + w - 1), clamp_coord(oy + h - 1));
  if (clip.empty) return;
  // A check box or radio button in a pane looks as it does as a window's
  // own control, its state read from the face.
  ChildKind kind = child_kind(child);
  if (kind == KIND_CHECK || kind == KIND_RADIO) {
    std::string text = face_text(child);
    paint_control(c, ox, oy, child, w, h,
                  ControlLook{kind, text.data(), text.size(), face_checked(child), false, false, false});
    return;
  }
  render_face(c, ox, oy, child, KIND_CANVAS, w, h, depth + 1, nullptr);
}

}  // namespace

static bool feel_has_function(const Value* feel) {
  Context* c = feel->u.obj;
  for (int32_t i = 0; i < c->count; i++)
    if (is_callable(c->slots[i].type)) return true;
  return false;
}

bool face_checked(const Value* face) {
  const Value* data = face_field(face, sym::data);
  return data->type == T_LOGIC ? data->u.logic != 0 : is_truthy(data) || is_truthy(face_field(face, sym::state));
}

ChildKind child_kind(const Value* face) {
  const Value* style = face_field(face, sym::style);
  if (style->type != T_WORD) return KIND_CANVAS;
  auto any = [&](std::initializer_list<sym::Word> names) {
    for (sym::Word n : names)
      if (name_is(style->u.sym, n)) return true;
    return false;
  };
  if (any({sym::button, sym::btn, sym::btn_enter, sym::btn_cancel, sym::btn_help})) return KIND_BUTTON;
  if (any({sym::field, sym::area})) {
    if (face_field(face, sym::effect)->type != T_NONE) return KIND_CANVAS;
    const Value* feel = face_field(face, sym::feel);
    const Value* ctx_text = ctx_find_value(root_context, spelling_of(sym::ctx_text));
    const Value* edit = ctx_text ? face_field(ctx_text, sym::edit) : nullptr;
    // A feel of its own makes the face a canvas that feel drives; a feel
    // with no function in it (the plain face's) leaves the edit control.
    if (is_object(feel) && ctx_text && is_object(ctx_text) && is_object(edit) && !same_face(feel, edit) &&
        feel_has_function(feel))
      return KIND_CANVAS;
    return name_is(style->u.sym, sym::field) ? KIND_FIELD : KIND_AREA;
  }
  if (any({sym::check, sym::check_line, sym::check_mark, sym::toggle, sym::tog})) return KIND_CHECK;
  if (any({sym::radio, sym::radio_line})) return KIND_RADIO;
  if (any({sym::slider, sym::scroller})) return KIND_SLIDER;
  if (any({sym::progress})) return KIND_PROGRESS;
  return KIND_CANVAS;
}

void fill_window_background(Canvas& c, int64_t ox, int64_t oy, const Value* face, int64_t first_row, int64_t w,
                            int64_t h, int64_t full_height) {
  const Value* effect = face_field(face, sym::effect);
  if (effect->type == T_BLOCK) {
    const Value* items = series_values(effect->u.ser);
    int64_t n = effect->u.ser->length;
    for (int64_t i = std::clamp<int64_t>(effect->index, 0, n); i < n; i++) {
      if (!word_is(&items[i], sym::gradient) || items[i].type != T_WORD) continue;
      int64_t k = i + 1;
      if (k < n && items[k].type == T_PAIR) k++;
      Rgb top, bottom;
      if (k + 1 < n && effect_colour(&items[k], &top) && effect_colour(&items[k + 1], &bottom)) {
        if (h > 0) gradient_rows(c, ox, oy, w, h, top, bottom, first_row, std::max<int64_t>(full_height, 2));
        return;
      }
    }
  }
  Rgb col = kGrey224;
  tuple_rgb(face_field(face, sym::color), &col);
  if (w > 0 && h > 0) fill_rect(c, ox, oy, clamp_coord(ox + w - 1), clamp_coord(oy + h - 1), col);
}

void render_face(Canvas& c, int64_t ox, int64_t oy, const Value* face, ChildKind kind, int64_t w, int64_t h, int depth,
                 const WindowBackdrop* backdrop) {
  if (!is_object(face) || w <= 0 || h <= 0) return;
  if (depth == 0) faces_painted = 0;
  ClipScope clip(c, ox, oy, clamp_coord(ox + w - 1), clamp_coord(oy + h - 1));
  if (clip.empty) return;
  Value keep = *face;  // feels may replace fields while we paint
  const Value* effect = face_field(&keep, sym::effect);
  EffectScan s = scan_effect(effect);
  int64_t right = clamp_coord(ox + w - 1), bottom = clamp_coord(oy + h - 1);
  // A canvas asked to continue its window's background paints it first;
  // without one it shows what was painted beneath it (the window's
  // background and any face under it, a backdrop say), as nested faces do.
  if (depth == 0 && backdrop && is_object(backdrop->window_face))
    fill_window_background(c, ox, oy, backdrop->window_face, backdrop->first_row, w, h, backdrop->full_height);
  Rgb col;
  if (tuple_rgb(face_field(&keep, sym::color), &col)) fill_rect(c, ox, oy, right, bottom, col);
  if (s.gradient) gradient_rows(c, ox, oy, w, h, s.top, s.bottom, 0, h);
  if (s.arrow) paint_arrow(c, ox, oy, w, h, s);
  if (const Value* cmds = effect_draw_block(effect)) {
    int64_t x0, y0, x1, y1;
    c.bounds(&x0, &y0, &x1, &y1);
    // Only the part of the face from its corner to the visible edge matters.
    int64_t dw = std::min(w, x1 - ox), dh = std::min(h, y1 - oy);
    if (dw > 0 && dh > 0) {
      Value img, block = *cmds;
      init_image(&img, (int)dw, (int)dh);
      set_all_transparent(img.u.img);
      run_draw(img, block);
      composite_image(c, img.u.img, ox, oy, 0, 0);
    }
  }
  Rgb edge_colour;
  if (screen_edge_colour(face_field(&keep, sym::edge), &edge_colour))
    paint_edge_frame(c, ox + 1, oy + 1, right - 1, bottom - 1, edge_colour);
  const Value* image = face_field(&keep, sym::image);
  if (image->type == T_IMAGE && image->u.img && image->u.img->pixels) {
    Value img = *image;
    paint_image_layer(c, ox, oy, w, h, &img, effect, s);
  }
  if (kind == KIND_CANVAS) {
    std::string text = face_text(&keep);
    if (!text.empty()) paint_text(c, ox, oy, &keep, text, w, h);
  }
  if (depth <= kMaxPaneDepth) paint_pane(c, ox, oy, &keep, depth);
}

void painted_text_size(Value* out, const Value* face) {
  init_pair(out, 0, 0);
  const Value* text = face_string(face);
  if (!text) return;
  std::string s((const char*)text_bytes(text), (size_t)std::max<int64_t>(0, series_remaining(text)));
  // Broken where the painter breaks it in a face of the size it has now.
  int64_t w = 0, h = 0, big = int64_t(1) << 30;
  pair_of(face_field(face, sym::size), &w, &h);
  TextPen pen(face);
  TextLayout layout;
  lay_out_text(&layout, pen, face, s, w > 0 ? w : big, big);
  int64_t widest = 0;
  for (const LaidLine& l : layout.lines) widest = std::max(widest, pen.width(l.text, l.metric_width));
  int64_t tall = std::max<int64_t>(1, (int64_t)layout.lines.size()) * layout.line_height;
  if (layout.shadow) widest += std::max<int64_t>(0, layout.shadow_x), tall += std::max<int64_t>(0, layout.shadow_y);
  if (light_outline(layout)) widest += 1;
  init_pair(out, widest, tall);
}

// A control's own colour: its `color` unless that is the plain face
// prototype's (black), which a control made straight from `face` inherits
// without asking for it; such a control keeps the system's colour.
static bool control_color(const Value* face, Rgb* out) {
  const Value* color = face_field(face, sym::color);
  if (color->type != T_TUPLE) return false;
  const Value* proto = ctx_find_value(root_context, spelling_of(sym::face));
  if (proto && is_object(proto)) {
    const Value* inherited = face_field(proto, sym::color);
    if (inherited->type == T_TUPLE && inherited->u.tup[0] == color->u.tup[0] &&
        inherited->u.tup[1] == color->u.tup[1] && inherited->u.tup[2] == color->u.tup[2])
      return false;
  }
  return tuple_rgb(color, out);
}

void paint_control(Canvas& c, int64_t ox, int64_t oy, const Value* face, int64_t w, int64_t h,
                   const ControlLook& look) {
  if (w <= 0 || h <= 0) return;
  ClipScope clip(c, ox, oy, ox + w - 1, oy + h - 1);
  if (clip.empty) return;
  int64_t r = ox + w - 1, b = oy + h - 1;
  Rgb text_col{};
  tuple_rgb(face_field(face_field(face, sym::font), sym::color), &text_col);
  TextPen pen(face);
  const FaceFont& f = pen.metrics;
  int64_t lh = line_height(f.size);
  std::string text(look.text, look.text_len);
  auto centred_text = [&](int64_t x1, int64_t x2) {
    int64_t tw = pen.width(text, text_width(f, text.data(), text.size()));
    pen.line(c, x1 + (x2 - x1 + 1 - tw) / 2, oy + (h - lh) / 2, text, text_col);
  };
  // A toggle is a button that stays pressed while it is on.
  const Value* style = face_field(face, sym::style);
  bool toggle = look.kind == KIND_CHECK && (word_is(style, sym::toggle) || word_is(style, sym::tog));
  switch (toggle ? KIND_BUTTON : look.kind) {
    case KIND_BUTTON: {
      Rgb face_col{212, 208, 200}, frame = kEdgeGrey, light{218, 221, 223}, dark{55, 60, 65};
      control_color(face, &face_col);
      if (tuple_rgb(face_field(face_field(face, sym::edge), sym::color), &frame)) {
        light = Rgb{(uint8_t)((frame.r + 765) / 4), (uint8_t)((frame.g + 765) / 4), (uint8_t)((frame.b + 765) / 4)};
        dark = Rgb{(uint8_t)(frame.r / 2), (uint8_t)(frame.g / 2), (uint8_t)(frame.b / 2)};
      }
      if (look.pressed || (toggle && look.checked))
        face_col = Rgb{(uint8_t)(face_col.r * 3 / 4), (uint8_t)(face_col.g * 3 / 4), (uint8_t)(face_col.b * 3 / 4)};
      else if (look.hovered)
        face_col = Rgb{(uint8_t)(face_col.r + (255 - face_col.r) / 5), (uint8_t)(face_col.g + (255 - face_col.g) / 5),
                       (uint8_t)(face_col.b + (255 - face_col.b) / 5)};
      fill_rect(c, ox, oy, r, b, face_col);
      fill_rect(c, ox, oy, r, oy, frame);
      fill_rect(c, ox, oy, ox, b, frame);
      fill_rect(c, ox, b, r, b, frame);
      fill_rect(c, r, oy, r, b, frame);
      fill_rect(c, ox + 1, oy + 1, r - 1, oy + 1, light);
      fill_rect(c, ox + 1, oy + 1, ox + 1, b - 1, light);
      fill_rect(c, ox + 1, b - 1, r - 1, b - 1, dark);
      fill_rect(c, r - 1, oy + 1, r - 1, b - 1, dark);
      if (!text.empty()) centred_text(ox + 3, r - 3);
      break;
    }
    case KIND_FIELD:
    case KIND_AREA: {
      fill_rect(c, ox, oy, r, b, Rgb{255, 255, 255});
      fill_rect(c, ox, oy, r, oy, Rgb{128, 128, 128});
      fill_rect(c, ox, oy, ox, b, Rgb{128, 128, 128});
      fill_rect(c, ox, b, r, b, Rgb{240, 240, 240});
      fill_rect(c, r, oy, r, b, Rgb{240, 240, 240});
      int64_t y = oy + 3;
      size_t start = 0;
      while (start <= text.size() && y < b) {
        size_t nl = look.kind == KIND_AREA ? text.find('\n', start) : std::string::npos;
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        pen.line(c, ox + 3, look.kind == KIND_FIELD ? oy + (h - lh) / 2 : y, line, text_col);
        if (nl == std::string::npos) break;
        start = nl + 1;
        y += lh;
      }
      break;
    }
    case KIND_CHECK:
    case KIND_RADIO: {
      // With no colour at all (a text style's) the box stands on what lies
      // behind it; the plain prototype's keeps the system's colour.
      Rgb back{224, 224, 224};
      control_color(face, &back);
      if (face_field(face, sym::color)->type != T_NONE) fill_rect(c, ox, oy, r, b, back);
      int64_t bx = ox + 1, by = oy + (h - 13) / 2;
      if (look.kind == KIND_CHECK) {
        fill_rect(c, bx, by, bx + 12, by + 12, Rgb{255, 255, 255});
        fill_rect(c, bx, by, bx + 12, by, Rgb{128, 128, 128});
        fill_rect(c, bx, by, bx, by + 12, Rgb{128, 128, 128});
        if (look.checked)
          for (int i = 0; i < 3; i++) {
            thick_line(c, bx + 3, by + 5 + i, bx + 5, by + 7 + i, Rgb{}, 1);
            thick_line(c, bx + 5, by + 7 + i, bx + 9, by + 3 + i, Rgb{}, 1);
          }
      } else {
        PolySet ring;
        add_disc(ring, bx + 6.5, by + 6.5, 6);
        paint_polyset(c, ring, Rgb{128, 128, 128});
        PolySet inner;
        add_disc(inner, bx + 6.5, by + 6.5, 5);
        paint_polyset(c, inner, Rgb{255, 255, 255});
        if (look.checked) {
          PolySet dot;
          add_disc(dot, bx + 6.5, by + 6.5, 2.5);
          paint_polyset(c, dot, Rgb{});
        }
      }
      if (!text.empty()) pen.line(c, bx + 17, oy + (h - lh) / 2, text, text_col);
      break;
    }
    default: break;
  }
}

}  // namespace zorva
