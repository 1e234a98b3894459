// The draw dialect interpreter. One Run object walks the block: each command
// word takes the arguments it recognises by datatype; an element of the wrong
// type is left for the next command, a word that names no command and any
// non-word are passed over, and the block ending inside a command ends the
// run. Nothing here raises an error.
//
// Colour and image arguments may also be words whose values are colours or
// images (`pen red`), as anyone writing a drawing expects; a word that names a
// draw command is never read as an argument.
#include "graphics/draw_dialect.h"
#include <algorithm>
#include <cmath>
#include <vector>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "graphics/antialias.h"
#include "graphics/bitmap_font.h"
#include "graphics/canvas.h"
#include "graphics/effects.h"

namespace zorva {

namespace {

// COMMANDS holds every word that run_command dispatches on. names_command checks against it, so a
// command word is never looked up as a colour, image or object variable, and gradient's colour
// reader stops at one.
const sym::Word COMMANDS[] = {
    sym::pen,       sym::fill_pen,     sym::line_width, sym::color,   sym::flood,     sym::emboss,     sym::line,
    sym::box,       sym::polygon,      sym::circle,     sym::ellipse, sym::triangle,  sym::curve,      sym::spline,
    sym::image,     sym::gradient,     sym::text,       sym::font,    sym::translate, sym::scale,      sym::rotate,
    sym::skew,      sym::clip,         sym::push,       sym::pop,     sym::reset,     sym::anti_alias, sym::line_cap,
    sym::line_join, sym::line_pattern, sym::arc};

// Non-words are never commands. For a word, this scans the whole table linearly and compares
// spellings.
bool names_command(const Value* v) {
  if (v->type != T_WORD) return false;
  for (sym::Word c : COMMANDS)
    if (name_is(v->u.sym, c)) return true;
  return false;
}

bool is_word(const Value* v, sym::Word name) { return v && v->type == T_WORD && name_is(v->u.sym, name); }

// Converts toward zero: 3.9 gives 3 and -3.9 gives -3. NaN becomes 0, and anything at or past
// ±9.2e18 saturates to the int64 limits, so the cast never sees an out-of-range value.
int64_t truncate_decimal(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return (int64_t)d;
}

bool is_number(const Value* v) { return v && (v->type == T_INTEGER || v->type == T_DECIMAL); }
// The caller must have checked is_number first. Decimals lose their fraction, so `rotate 45.7`
// sets 45 degrees.
int64_t number_of(const Value* v) { return v->type == T_INTEGER ? v->u.i : truncate_decimal(v->u.d); }
bool is_pair(const Value* v) { return v && v->type == T_PAIR; }
// Strings count as text, and so does every type whose enumeration value lies between T_FILE and
// T_TAG inclusive.
bool is_text(const Value* v) { return v && (v->type == T_STRING || (v->type >= T_FILE && v->type <= T_TAG)); }

// Reads only the first three tuple bytes. The caller must pass a tuple.
Rgb rgb_of(const Value* tuple) { return Rgb{tuple->u.tup[0], tuple->u.tup[1], tuple->u.tup[2]}; }

// One `push` frame holds the transform and the canvas clip rectangle. Pen, fill, width, dashes and
// font size are not part of it, so `pop` leaves them as they are.
struct Saved {
  double tx, ty, sx, sy, rot;
  bool clip_on;
  int64_t x1, y1, x2, y2;
};

struct Point {
  double x, y;
};

class Run {
 public:
  // run_draw has already clamped start into [0, n]. The Canvas wraps the target image, so every
  // primitive paints into its pixels directly.
  Run(ImageRec* img, const Value* items, int64_t n, int64_t start) : c_(img), items_(items), n_(n), pos_(start) {}
  void go();

 private:
  Canvas c_;
  const Value* items_;
  int64_t n_, pos_;
  // Set only by need() when a command's required argument is past the end of the block. go() stops
  // on it.
  bool ended_ = false;

  // Transform and what `push` saves.
  double tx_ = 0, ty_ = 0, sx_ = 1, sy_ = 1, rot_ = 0;
  // Capped at 32 frames by `push`. Further pushes are ignored, as are pops on an empty stack.
  std::vector<Saved> stack_;
  // When true, shapes take the double-coordinate path (half-pixel shift, polygon fill and polyline
  // stroke). When false, line and circle use integer pixel routines instead.
  bool aa_ = true;
  // Carries the cap, dash list, pen_on flag and optional second colour into stroke_polyline.
  StrokeStyle pen_;
  Rgb pen_col_{255, 255, 255};
  Rgb fill_col_{255, 255, 255};
  // Becomes true at the first `fill-pen`, whatever its argument. No code here sets it back to
  // false, not even `reset`.
  bool fill_on_ = false;
  int64_t line_width_ = 1;
  // Read only by cmd_text, which derives the bitmap font's scale from it.
  int64_t font_size_ = 12;

  const Value* peek() const { return pos_ < n_ ? &items_[pos_] : nullptr; }
  const Value* take() { return pos_ < n_ ? &items_[pos_++] : nullptr; }
  // The next element as a command argument: null at the end of the block
  // (which ends the run when the argument is required).
  const Value* need() {
    if (pos_ >= n_) {
      ended_ = true;
      return nullptr;
    }
    return &items_[pos_];
  }
  // A colour, image or object argument may be named by a word.
  const Value* resolved(const Value* v, Type want) const {
    if (!v) return nullptr;
    if (v->type == want) return v;
    if (v->type == T_WORD && !names_command(v)) {
      const Value* val = lookup_word(v);
      if (val && val->type == want) return val;
    }
    return nullptr;
  }
  // Accepts both a value of the none datatype and the literal word `none`.
  bool is_none_arg(const Value* v) const {
    if (!v) return false;
    if (v->type == T_NONE) return true;
    return v->type == T_WORD && name_is(v->u.sym, sym::none);
  }
  std::vector<Point> take_pairs() {
    std::vector<Point> pts;
    while (is_pair(peek())) {
      const Value* p = take();
      pts.push_back({(double)p->u.pair.x, (double)p->u.pair.y});
    }
    return pts;
  }

  // Scales first, then rotates about the origin by rot_ degrees, then translates. With scale 2,
  // rotate 90 and translate 5x0, the point 1x0 becomes (2,0), then about (0,2), then (5,2).
  void transform(double x, double y, double* ox, double* oy) const {
    double a = rot_ * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    if (rot_ == 0) {
      ca = 1;
      sa = 0;
    }
    *ox = ca * (x * sx_) - sa * (y * sy_) + tx_;
    *oy = sa * (x * sx_) + ca * (y * sy_) + ty_;
  }
  // Used by the integer paths (non-antialiased line and circle, box, image, text). Both
  // coordinates go through clamp_coord after the transform.
  void int_point(Point p, int64_t* x, int64_t* y) const {
    double ox, oy;
    transform(p.x, p.y, &ox, &oy);
    *x = clamp_coord(ox);
    *y = clamp_coord(oy);
  }
  // The half-pixel shift puts integer coordinates on pixel centres for the fill and stroke
  // rasterisers. With the identity transform, 3x4 becomes (3.5, 4.5).
  Point aa_point(Point p) const {
    Point r;
    transform(p.x, p.y, &r.x, &r.y);
    r.x += 0.5;
    r.y += 0.5;
    return r;
  }
  std::vector<Point> aa_points(const std::vector<Point>& pts) const {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (Point p : pts) out.push_back(aa_point(p));
    return out;
  }

  // fill_polygon takes parallel x and y arrays, so the points are split into two vectors first.
  void fill_shape(const std::vector<Point>& pts, Rgb col) {
    std::vector<double> xs, ys;
    for (Point p : pts) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    fill_polygon(c_, xs.data(), ys.data(), xs.size(), col);
  }
  // The pen is copied, so dropping dashes for one call (circles pass false) leaves pen_.dash
  // intact.
  void stroke_shape(const std::vector<Point>& pts, Rgb col, bool closed, bool dashes = true) {
    std::vector<double> xs, ys;
    for (Point p : pts) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    StrokeStyle style = pen_;
    if (!dashes) style.dash.clear();
    stroke_polyline(c_, xs.data(), ys.data(), xs.size(), (double)line_width_, col, closed, style);
  }

  void cmd_pen();
  void cmd_fill_pen();
  void cmd_line_width();
  void cmd_line();
  void cmd_box();
  void cmd_polygon();
  void cmd_circle();
  void cmd_triangle();
  void cmd_curve(bool spline);
  void cmd_image();
  void cmd_gradient();
  void cmd_text();
  void cmd_font();
  void cmd_clip();
  void cmd_line_pattern();
  void cmd_arc();
  void run_command(const Value* word);
};

// Only words reach dispatch. Any other top-level element is skipped one at a time, and each
// command moves pos_ past whatever arguments it accepts.
void Run::go() {
  while (pos_ < n_ && !ended_) {
    const Value* v = take();
    if (v->type == T_WORD) run_command(v);
  }
}

// The name tests run in order. A word matching none of them leaves pos_ untouched, so go() simply
// moves on.
void Run::run_command(const Value* w) {
  Spelling* s = w->u.sym;
  if (name_is(s, sym::pen)) cmd_pen();
  else if (name_is(s, sym::fill_pen)) cmd_fill_pen();
  else if (name_is(s, sym::line_width)) cmd_line_width();
  else if (name_is(s, sym::color) || name_is(s, sym::flood)) {
    // `color` takes one argument, and a non-colour argument is still consumed and gives a default
    // Rgb. `flood` takes none and uses the fill colour once a fill pen exists, otherwise the pen
    // colour. Both fill the whole image rectangle.
    Rgb col;
    if (name_is(s, sym::color)) {
      const Value* v = need();
      if (!v) return;
      pos_++;
      const Value* t = resolved(v, T_TUPLE);
      col = t ? rgb_of(t) : Rgb{};
    } else {
      col = fill_on_ ? fill_col_ : pen_col_;
    }
    fill_rect(c_, 0, 0, c_.img->width - 1, c_.img->height - 1, col);
  } else if (name_is(s, sym::emboss)) emboss_image(c_.img);
  else if (name_is(s, sym::line)) cmd_line();
  else if (name_is(s, sym::box)) cmd_box();
  else if (name_is(s, sym::polygon)) cmd_polygon();
  else if (name_is(s, sym::circle) || name_is(s, sym::ellipse)) cmd_circle();
  else if (name_is(s, sym::triangle)) cmd_triangle();
  else if (name_is(s, sym::curve)) cmd_curve(false);
  else if (name_is(s, sym::spline)) cmd_curve(true);
  else if (name_is(s, sym::image)) cmd_image();
  else if (name_is(s, sym::gradient)) cmd_gradient();
  else if (name_is(s, sym::text)) cmd_text();
  else if (name_is(s, sym::font)) cmd_font();
  else if (name_is(s, sym::translate)) {
    // Only a pair is accepted, and anything else is left in place. The pair replaces the
    // translation rather than adding to it, so two `translate` commands do not accumulate.
    const Value* v = need();
    if (!is_pair(v)) return;
    pos_++;
    tx_ = (double)v->u.pair.x;
    ty_ = (double)v->u.pair.y;
  } else if (name_is(s, sym::scale)) {
    // The argument is consumed whatever its type. A pair sets each axis, a number sets both, and
    // anything else resets both to 1.
    const Value* v = need();
    if (!v) return;
    pos_++;
    if (is_pair(v)) {
      sx_ = (double)v->u.pair.x;
      sy_ = (double)v->u.pair.y;
    } else if (is_number(v)) sx_ = sy_ = (double)number_of(v);
    else sx_ = sy_ = 1;
  } else if (name_is(s, sym::rotate)) {
    // Sets an absolute angle in degrees, replacing the previous one. A non-number is consumed and
    // resets the angle to 0.
    const Value* v = need();
    if (!v) return;
    pos_++;
    rot_ = is_number(v) ? (double)number_of(v) : 0;
  } else if (name_is(s, sym::skew)) {
    // Consumes one element, whatever it is, and leaves the transform unchanged.
    if (need()) pos_++;
  } else if (name_is(s, sym::clip)) cmd_clip();
  else if (name_is(s, sym::push)) {
    // Saves the transform together with the clip rectangle and its on flag, so `pop` restores
    // clipping too.
    if (stack_.size() < 32)
      stack_.push_back({tx_, ty_, sx_, sy_, rot_, c_.clip_on, c_.clip_x1, c_.clip_y1, c_.clip_x2, c_.clip_y2});
  } else if (name_is(s, sym::pop)) {
    if (stack_.empty()) return;
    Saved v = stack_.back();
    stack_.pop_back();
    tx_ = v.tx;
    ty_ = v.ty;
    sx_ = v.sx;
    sy_ = v.sy;
    rot_ = v.rot;
    c_.clip_on = v.clip_on;
    c_.clip_x1 = v.x1;
    c_.clip_y1 = v.y1;
    c_.clip_x2 = v.x2;
    c_.clip_y2 = v.y2;
  } else if (name_is(s, sym::reset)) {
    // Restores the default transform, clears the clip and the save stack, and turns antialiasing
    // on with butt caps. Colours, fill_on_, width, dashes and font size keep their current values.
    tx_ = ty_ = 0;
    sx_ = sy_ = 1;
    rot_ = 0;
    c_.clip_on = false;
    c_.clip_x1 = c_.clip_y1 = c_.clip_x2 = c_.clip_y2 = 0;
    stack_.clear();
    aa_ = true;
    pen_.cap = CAP_BUTT;
  } else if (name_is(s, sym::anti_alias)) {
    // The words `off`, `false` and `none` disable antialiasing, and any other word enables it. A
    // logic value is used as is. Any other type is left unconsumed and the setting is unchanged.
    const Value* v = need();
    if (!v) return;
    if (v->type == T_WORD) {
      aa_ = !(name_is(v->u.sym, sym::off) || name_is(v->u.sym, sym::false_) || name_is(v->u.sym, sym::none));
      pos_++;
    } else if (v->type == T_LOGIC) {
      aa_ = v->u.logic != 0;
      pos_++;
    }
  } else if (name_is(s, sym::line_cap)) {
    // `round` gives round caps, and `square` or `projecting` give square caps. Any other word
    // selects butt caps. A non-word is left in place.
    const Value* v = need();
    if (!v || v->type != T_WORD) return;
    pos_++;
    if (name_is(v->u.sym, sym::round)) pen_.cap = CAP_ROUND;
    else if (name_is(v->u.sym, sym::square) || name_is(v->u.sym, sym::projecting)) pen_.cap = CAP_SQUARE;
    else pen_.cap = CAP_BUTT;
  } else if (name_is(s, sym::line_join)) {
    // Consumes a word argument and ignores it, so joins are not configurable here.
    const Value* v = need();
    if (v && v->type == T_WORD) pos_++;
  } else if (name_is(s, sym::line_pattern)) cmd_line_pattern();
  else if (name_is(s, sym::arc)) cmd_arc();
}

// The first argument is always consumed. A colour turns the pen on. `none`, or a word bound to
// none, turns it off and resets the colour to white. Anything else turns it on with a default Rgb.
void Run::cmd_pen() {
  const Value* v = need();
  if (!v) return;
  pos_++;
  if (const Value* t = resolved(v, T_TUPLE)) {
    pen_col_ = rgb_of(t);
    pen_.pen_on = true;
  } else if (is_none_arg(v) || (v->type == T_WORD && resolved(v, T_NONE))) {
    pen_col_ = Rgb{255, 255, 255};
    pen_.pen_on = false;
  } else {
    pen_col_ = Rgb{};
    pen_.pen_on = true;
  }
  // Cleared on every `pen`, so an earlier second colour never carries over. A second colour is
  // taken only if the next element resolves to a tuple, and a `none` in that place is consumed
  // with no effect.
  pen_.has_second = false;
  const Value* next = peek();
  if (const Value* t = resolved(next, T_TUPLE)) {
    pos_++;
    pen_.second = rgb_of(t);
    pen_.has_second = true;
  } else if (is_none_arg(next)) {
    pos_++;
  }
}

// The argument is consumed and filling is switched on regardless. Any non-colour argument gives a
// default Rgb fill colour.
void Run::cmd_fill_pen() {
  const Value* v = need();
  if (!v) return;
  pos_++;
  const Value* t = resolved(v, T_TUPLE);
  fill_on_ = true;
  fill_col_ = t ? rgb_of(t) : Rgb{};
}

// A non-number is consumed and resets the width to 1. Numbers are truncated and get no range check
// here.
void Run::cmd_line_width() {
  const Value* v = need();
  if (!v) return;
  pos_++;
  line_width_ = is_number(v) ? number_of(v) : 1;
}

// On the antialiased path even a single point reaches the stroker. The integer path below draws
// only between consecutive points, so it needs at least two.
void Run::cmd_line() {
  std::vector<Point> pts = take_pairs();
  if (pts.empty()) return;
  if (aa_) {
    stroke_shape(aa_points(pts), pen_col_, false);
    return;
  }
  for (size_t i = 0; i + 1 < pts.size(); i++) {
    int64_t x1, y1, x2, y2;
    int_point(pts[i], &x1, &y1);
    int_point(pts[i + 1], &x2, &y2);
    thick_line(c_, x1, y1, x2, y2, pen_col_, line_width_);
  }
}

// Missing corners default to 0x0, so `box 10x10` spans from 10x10 to the origin. Each of the four
// corners is transformed separately, so under rotation the box becomes a rotated quadrilateral.
void Run::cmd_box() {
  Point a{0, 0}, b{0, 0};
  if (is_pair(peek())) {
    const Value* p = take();
    a = {(double)p->u.pair.x, (double)p->u.pair.y};
    if (is_pair(peek())) {
      const Value* q = take();
      b = {(double)q->u.pair.x, (double)q->u.pair.y};
    }
  }
  int64_t xs[4], ys[4];
  int_point({a.x, a.y}, &xs[0], &ys[0]);
  int_point({b.x, a.y}, &xs[1], &ys[1]);
  int_point({b.x, b.y}, &xs[2], &ys[2]);
  int_point({a.x, b.y}, &xs[3], &ys[3]);
  if (fill_on_) {
    int64_t bx0, by0, bx1, by1;
    // The fill runs only when the canvas reports a drawable area. Rows are then limited to the
    // image height.
    if (c_.bounds(&bx0, &by0, &bx1, &by1)) {
      int64_t top = std::max(*std::min_element(ys, ys + 4), (int64_t)0);
      int64_t bottom = std::min(*std::max_element(ys, ys + 4), (int64_t)c_.img->height - 1);
      std::vector<int64_t> cross;
      for (int64_t y = top; y <= bottom; y++) {
        cross.clear();
        for (int e = 0; e < 4; e++) {
          int64_t xa = xs[e], ya = ys[e], xb = xs[(e + 1) % 4], yb = ys[(e + 1) % 4];
          // The half-open test counts each vertex once and rejects horizontal edges, so yb - ya is
          // never zero. For an unrotated box from 0x0 to 10x5, row 2 crosses at x=10 and x=0,
          // giving the span [0,10]. Row 5 has no crossings and is left to the outline.
          if (std::min(ya, yb) <= y && y < std::max(ya, yb)) {
            double x = (double)xa + (double)(xb - xa) * (double)(y - ya) / (double)(yb - ya);
            cross.push_back(clamp_coord(x));
          }
        }
        std::sort(cross.begin(), cross.end());
        // Sorted crossings taken in pairs mark the inside spans (even-odd rule).
        for (size_t k = 0; k + 1 < cross.size(); k += 2) fill_span(c_, y, cross[k], cross[k + 1], fill_col_);
      }
    }
  }
  // The outline is drawn after the fill, so it sits on top. It always uses integer thick lines,
  // whatever aa_ says.
  for (int e = 0; e < 4; e++) thick_line(c_, xs[e], ys[e], xs[(e + 1) % 4], ys[(e + 1) % 4], pen_col_, line_width_);
}

void Run::cmd_polygon() {
  int64_t save = pos_;
  std::vector<Point> pts = take_pairs();
  if (pts.size() < 3) {
    // Fewer than three pairs are still consumed: the restored position equals where take_pairs
    // stopped, and nothing is drawn.
    pos_ = save + (int64_t)pts.size();
    return;
  }
  std::vector<Point> t = aa_points(pts);
  if (fill_on_) fill_shape(t, fill_col_);
  stroke_shape(t, pen_col_, true);
}

void Run::cmd_triangle() {
  // Needs three consecutive pairs. Otherwise nothing is consumed, and a fourth pair is left for
  // go() to skip.
  if (!(is_pair(peek()) && pos_ + 2 < n_ && is_pair(&items_[pos_ + 1]) && is_pair(&items_[pos_ + 2]))) return;
  std::vector<Point> pts;
  for (int i = 0; i < 3; i++) {
    const Value* p = take();
    pts.push_back({(double)p->u.pair.x, (double)p->u.pair.y});
  }
  std::vector<Point> t = aa_points(pts);
  if (fill_on_) fill_shape(t, fill_col_);
  stroke_shape(t, pen_col_, true);
}

// The centre is optional and defaults to 0x0. The radius is required: the block ending here ends
// the run. That element is consumed whatever its type, and a non-number gives radius 0. A pair
// radius draws an ellipse.
void Run::cmd_circle() {
  Point centre{0, 0};
  if (is_pair(peek())) {
    const Value* p = take();
    centre = {(double)p->u.pair.x, (double)p->u.pair.y};
  }
  const Value* r = need();
  if (!r) return;
  pos_++;
  double rx = 0, ry = 0;
  if (is_pair(r)) {
    rx = (double)r->u.pair.x;
    ry = (double)r->u.pair.y;
  } else if (is_number(r)) rx = ry = (double)number_of(r);
  // The integer path transforms only the centre. The radii are scaled by sx_ and sy_ but not
  // rotated. Edge pixels are plotted both per row and per column, so steep and shallow parts of
  // the outline both stay continuous.
  if (!aa_) {
    int64_t cx, cy;
    int_point(centre, &cx, &cy);
    // The radii are capped at 4e18 before truncation so the conversion stays within clamp_coord's
    // range.
    double srx = std::min(std::fabs(rx * sx_), 4e18), sry = std::min(std::fabs(ry * sy_), 4e18);
    int64_t irx = clamp_coord(std::trunc(srx)), iry = clamp_coord(std::trunc(sry));
    int64_t bx0, by0, bx1, by1;
    if (!c_.bounds(&bx0, &by0, &bx1, &by1)) return;
    // Returns r_across·√(1 − d²/r_along²), truncated. For radius 5 and d = 3 that is 5·0.8 = 4. A
    // zero r_along returns r_across unchanged, and a negative root argument is floored at 0.
    auto half_width = [](int64_t d, int64_t r_along, int64_t r_across) -> int64_t {
      if (r_along == 0) return r_across;
      double f = 1.0 - ((double)d * (double)d) / ((double)r_along * (double)r_along);
      return clamp_coord(std::trunc((double)r_across * std::sqrt(std::max(f, 0.0))));
    };
    // The row offsets are intersected with the canvas bounds, whose upper limits are exclusive,
    // hence by1 - 1.
    int64_t dy0 = std::max(-iry, by0 - cy), dy1 = std::min(iry, by1 - 1 - cy);
    if (fill_on_)
      for (int64_t dy = dy0; dy <= dy1; dy++) {
        int64_t d = half_width(dy, iry, irx);
        fill_span(c_, cy + dy, cx - d, cx + d, fill_col_);
      }
    for (int64_t dy = dy0; dy <= dy1; dy++) {
      int64_t d = half_width(dy, iry, irx);
      set_pixel(c_, cx - d, cy + dy, pen_col_);
      set_pixel(c_, cx + d, cy + dy, pen_col_);
    }
    int64_t dx0 = std::max(-irx, bx0 - cx), dx1 = std::min(irx, bx1 - 1 - cx);
    for (int64_t dx = dx0; dx <= dx1; dx++) {
      int64_t d = half_width(dx, irx, iry);
      set_pixel(c_, cx + dx, cy - d, pen_col_);
      set_pixel(c_, cx + dx, cy + d, pen_col_);
    }
    return;
  }
  // The antialiased path approximates the shape with a polygon whose vertex count is twice the
  // larger scaled radius, clamped to 32..720. Radius 50 gives 100 vertices, radius 5 gives 32, and
  // NaN gives 32. The axes stay unrotated.
  Point c = aa_point(centre);
  double arx = std::fabs(rx * sx_), ary = std::fabs(ry * sy_);
  double nv = std::trunc(2 * std::max(arx, ary));
  int n = (int)std::clamp(std::isnan(nv) ? 32.0 : nv, 32.0, 720.0);
  std::vector<Point> pts;
  for (int i = 0; i < n; i++) {
    double a = 2 * M_PI * i / n;
    pts.push_back({c.x + arx * std::cos(a), c.y + ary * std::sin(a)});
  }
  if (fill_on_) fill_shape(pts, fill_col_);
  // The stroke is always solid. It takes the fill colour whenever filling is on.
  stroke_shape(pts, fill_on_ ? fill_col_ : pen_col_, true, false);
}

// Curve samples (t = i / 24) of the points, already transformed.
std::vector<Point> sample_curve(const std::vector<Point>& p, bool closed, bool spline) {
  std::vector<Point> out;
  size_t n = p.size();
  // Samples a quadratic Bezier at t = i/24. A count of 25 includes the end point t = 1.
  auto quad = [&](Point a, Point c, Point b, int count) {
    for (int i = 0; i < count; i++) {
      double t = i / 24.0, u = 1 - t;
      out.push_back({u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y});
    }
  };
  auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  // For each point, a quadratic runs from the midpoint of the incoming edge to the midpoint of the
  // outgoing one, with the point as control. Indices wrap around. On an open curve, the first and
  // last pieces start or end exactly at the end points.
  if (spline) {
    for (size_t k = 0; k < n; k++) {
      Point prev = p[(k + n - 1) % n], cur = p[k], next = p[(k + 1) % n];
      Point from = mid(prev, cur), to = mid(cur, next);
      if (!closed && k == 0) from = cur;
      if (!closed && k == n - 1) to = cur;
      quad(from, cur, to, 24);
    }
  } else if (!closed && n == 3) {
    quad(p[0], p[1], p[2], 25);
    return out;
  } else if (!closed && n == 4) {
    // Four open points form one cubic Bezier, sampled 25 times including both ends.
    for (int i = 0; i <= 24; i++) {
      double t = i / 24.0, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out.push_back(
          {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y});
    }
    return out;
  } else {
    size_t segs = closed ? n : n - 1;
    for (size_t k = 0; k < segs; k++) {
      Point p1 = p[k], p2 = p[(k + 1) % n];
      Point p0 = (closed || k > 0) ? p[(k + n - 1) % n] : Point{p1.x - (p2.x - p1.x), p1.y - (p2.y - p1.y)};
      Point p3 = (closed || k + 2 < n) ? p[(k + 2) % n] : Point{p2.x + (p2.x - p1.x), p2.y + (p2.y - p1.y)};
      for (int i = 0; i < 24; i++) {
        double t = i / 24.0, t2 = t * t, t3 = t2 * t;
        auto f = [&](double a0, double a1, double a2, double a3) {
          return 0.5 *
                 (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (3 * a1 - a0 - 3 * a2 + a3) * t3);
        };
        out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
      }
    }
  }
  // Appends the final sample: a closed curve repeats its first sample, and an open curve ends
  // exactly on its last point.
  out.push_back(closed ? out.front() : p.back());
  return out;
}

// An optional `closed` word comes first. Then an optional integer is consumed and ignored, then
// the pairs. With fewer than two pairs, nothing is drawn but the pairs are still consumed.
void Run::cmd_curve(bool spline) {
  bool closed = false;
  if (is_word(peek(), sym::closed)) {
    closed = true;
    pos_++;
  }
  if (peek() && peek()->type == T_INTEGER) pos_++;
  std::vector<Point> pts = take_pairs();
  if (pts.size() < 2) return;
  std::vector<Point> samples = sample_curve(aa_points(pts), closed, spline);
  if (closed && fill_on_) fill_shape(samples, fill_col_);
  // The stroke is drawn open because closed samples already end on their first sample. Only closed
  // curves are filled.
  stroke_shape(samples, pen_col_, false);
}

void Run::cmd_image() {
  // If the next element is not an image, or a word bound to one with pixels, the command consumes
  // nothing.
  const Value* v = resolved(peek(), T_IMAGE);
  if (!v || !v->u.img || !v->u.img->pixels) return;
  pos_++;
  const ImageRec* src = v->u.img;
  Point at{0, 0};
  if (is_pair(peek())) {
    const Value* p = take();
    at = {(double)p->u.pair.x, (double)p->u.pair.y};
  }
  int64_t x, y;
  int_point(at, &x, &y);
  int64_t w = 0, h = 0;
  if (is_pair(peek())) {
    const Value* p = take();
    w = p->u.pair.x;
    h = p->u.pair.y;
  }
  // A zero size component defaults to the source size times |scale|. A result still below 1,
  // including a negative size from the pair, falls back to the source dimension.
  if (w == 0) w = clamp_coord(std::trunc(src->width * std::fabs(sx_)));
  if (h == 0) h = clamp_coord(std::trunc(src->height * std::fabs(sy_)));
  if (w < 1) w = src->width;
  if (h < 1) h = src->height;
  int64_t bx0, by0, bx1, by1;
  if (!c_.bounds(&bx0, &by0, &bx1, &by1)) return;
  // Only the part of the destination rectangle inside the canvas bounds is visited.
  int64_t j0 = std::max<int64_t>(0, by0 - y), j1 = std::min<int64_t>(h, by1 - y);
  int64_t i0 = std::max<int64_t>(0, bx0 - x), i1 = std::min<int64_t>(w, bx1 - x);
  for (int64_t j = j0; j < j1; j++) {
    // Nearest-neighbour sampling: destination j reads source row j·height/h. For example, a source
    // 4 rows high drawn 8 high sends j=5 to row 2. The 128-bit product cannot overflow.
    int64_t sy = (int64_t)((__int128)j * src->height / h);
    for (int64_t i = i0; i < i1; i++) {
      int64_t sx = (int64_t)((__int128)i * src->width / w);
      const uint8_t* s = src->pixels + ((size_t)sy * src->width + (size_t)sx) * 4;
      // Only the first three bytes of each source pixel are used. The fourth byte is ignored.
      set_pixel(c_, x + i, y + j, Rgb{s[0], s[1], s[2]});
    }
  }
}

void Run::cmd_gradient() {
  // A leading pair is consumed and ignored.
  if (is_pair(peek())) pos_++;
  Rgb top = pen_col_, bottom = fill_col_;
  // Reads at most one colour per call and stops at the block end, a command word or a pair. Any
  // other element is consumed, and a non-colour gives a default Rgb. The bottom colour is read
  // only after a top colour is read.
  auto colour = [&](Rgb* out) {
    const Value* v = peek();
    if (!v || names_command(v) || v->type == T_PAIR) return false;
    pos_++;
    const Value* t = resolved(v, T_TUPLE);
    *out = t ? rgb_of(t) : Rgb{};
    return true;
  };
  if (colour(&top)) colour(&bottom);
  int64_t hgt = c_.img->height;
  for (int64_t y = 0; y < hgt; y++) {
    // u runs from 0 on the top row to 255 on the bottom row. With height 3, the rows get u = 0,
    // 127 and 255, and red going from 255 to 0 gives 128 in the middle row.
    int64_t u = hgt == 1 ? 0 : y * 255 / (hgt - 1);
    Rgb row{(uint8_t)((top.r * (255 - u) + bottom.r * u) / 255), (uint8_t)((top.g * (255 - u) + bottom.g * u) / 255),
            (uint8_t)((top.b * (255 - u) + bottom.b * u) / 255)};
    fill_span(c_, y, 0, c_.img->width - 1, row);
  }
}

void Run::cmd_text() {
  // Alignment words are consumed and have no effect.
  while (peek() && peek()->type == T_WORD &&
         (is_word(peek(), sym::center) || is_word(peek(), sym::right) || is_word(peek(), sym::middle) ||
          is_word(peek(), sym::top) || is_word(peek(), sym::bottom) || is_word(peek(), sym::left)))
    pos_++;
  Point at{0, 0};
  if (is_pair(peek())) {
    const Value* p = take();
    at = {(double)p->u.pair.x, (double)p->u.pair.y};
  }
  const Value* str = peek();
  // Without a text value nothing more is consumed, though any alignment words and position are
  // already gone. A block right after the text is consumed and ignored.
  if (!is_text(str)) return;
  pos_++;
  if (peek() && peek()->type == T_BLOCK) pos_++;
  int64_t x, y;
  int_point(at, &x, &y);
  // Sizes up to 4 give scale 1. Otherwise the scale is (size+4)/9: 12 gives 1, 14 gives 2 and 23
  // gives 3. That is then multiplied by |sx_| and capped at 64.
  int64_t s = font_size_ <= 4 ? 1 : (font_size_ + 4) / 9;
  double scaled = (double)s * std::fabs(sx_);
  int64_t scale = scaled > 64 ? 64 : clamp_coord(scaled);
  // Draws from the string's current index to its end. A negative index is treated as 0.
  bitmap_text(c_, x, y, (const char*)series_bytes(str->u.ser) + std::max<int32_t>(str->index, 0),
              (size_t)std::max<int64_t>(0, (int64_t)str->u.ser->length - str->index), scale,
              fill_on_ ? fill_col_ : pen_col_);
}

void Run::cmd_font() {
  const Value* v = need();
  if (!v) return;
  // An integer sets the size directly. A block is searched for the first `size:` followed by an
  // integer. An object, or a word bound to one, is read for its size field. A block or object
  // without a size is still consumed. Other values are left in place.
  if (v->type == T_INTEGER) {
    font_size_ = v->u.i;
    pos_++;
  } else if (v->type == T_BLOCK) {
    pos_++;
    const Value* b = series_values(v->u.ser);
    for (int64_t i = std::max<int32_t>(v->index, 0); i + 1 < v->u.ser->length; i++)
      if (b[i].type == T_SET_WORD && name_is(b[i].u.sym, sym::size) && b[i + 1].type == T_INTEGER) {
        font_size_ = b[i + 1].u.i;
        break;
      }
  } else if (const Value* obj = resolved(v, T_OBJECT)) {
    pos_++;
    const Value* size = obj->u.obj ? ctx_find_value(obj->u.obj, spelling_of(sym::size)) : nullptr;
    if (size && size->type == T_INTEGER) font_size_ = size->u.i;
  }
}

// Clipping is switched on even without pairs, and then the previous rectangle is kept. The second
// pair is a size added to the first corner, so `clip 10x10 20x5` clips to 10x10 through 30x15. The
// coordinates are not transformed.
void Run::cmd_clip() {
  c_.clip_on = true;
  if (!is_pair(peek())) return;
  const Value* a = take();
  c_.clip_x1 = clamp_coord(a->u.pair.x);
  c_.clip_y1 = clamp_coord(a->u.pair.y);
  if (!is_pair(peek())) return;
  const Value* b = take();
  c_.clip_x2 = c_.clip_x1 + clamp_coord(b->u.pair.x);
  c_.clip_y2 = c_.clip_y1 + clamp_coord(b->u.pair.y);
}

void Run::cmd_line_pattern() {
  // The dash list is emptied first, so `line-pattern none`, or the word alone, gives a solid line.
  // At most eight numbers are taken. They keep their fractions, and NaN or negative values become
  // 0.
  pen_.dash.clear();
  if (is_none_arg(peek())) {
    pos_++;
    return;
  }
  while (pen_.dash.size() < 8 && is_number(peek())) {
    const Value* v = take();
    double d = v->type == T_INTEGER ? (double)v->u.i : v->u.d;
    pen_.dash.push_back(std::isnan(d) || d < 0 ? 0 : d);
  }
}

// Reads the centre, a radius (pair or number, else 0), the start angle and sweep in degrees
// (truncated to integers), and an optional `closed`. Every point goes through the full transform,
// rotation included.
void Run::cmd_arc() {
  Point centre{0, 0};
  if (is_pair(peek())) {
    const Value* p = take();
    centre = {(double)p->u.pair.x, (double)p->u.pair.y};
  }
  double rx = 0, ry = 0, start = 0, sweep = 0;
  if (is_pair(peek())) {
    const Value* p = take();
    rx = (double)p->u.pair.x;
    ry = (double)p->u.pair.y;
  } else if (is_number(peek())) {
    rx = ry = (double)number_of(take());
  }
  if (is_number(peek())) {
    start = (double)number_of(take());
    if (is_number(peek())) sweep = (double)number_of(take());
  }
  bool closed = false;
  if (is_word(peek(), sym::closed)) {
    closed = true;
    pos_++;
  }
  // Uses one segment per two degrees of sweep, clamped to 8..720. Sweep 90 gives 45 segments and
  // 46 points. Sweep 0 gives 8 segments that all sit on one point.
  double nv = std::trunc(std::fabs(sweep) * 0.5);
  int n = (int)std::clamp(nv, 8.0, 720.0);
  std::vector<Point> pts;
  for (int i = 0; i <= n; i++) {
    double a = (start + sweep * i / n) * M_PI / 180;
    pts.push_back(aa_point({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)}));
  }
  // `closed` adds the centre, making a pie slice. The fill applies whether or not the arc is
  // closed.
  if (closed) pts.push_back(aa_point(centre));
  if (fill_on_) fill_shape(pts, fill_col_);
  stroke_shape(pts, pen_col_, closed);
}

}  // namespace

Value run_draw(const Value& image, const Value& commands) {
  // Painting happens in place through the image record, so the same Value is returned in every
  // case.
  if (image.type != T_IMAGE || !image.u.img || !image.u.img->pixels || commands.type != T_BLOCK) return image;
  Series* s = commands.u.ser;
  int64_t n = s->length;
  // A negative index starts from the first element, and an index past the end runs nothing.
  int64_t start = std::clamp<int64_t>(commands.index, 0, n);
  Run run(image.u.img, series_values(s), n, start);
  run.go();
  return image;
}

}  // namespace zorva
