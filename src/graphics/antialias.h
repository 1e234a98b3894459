// Anti-aliased shapes: exact-area coverage with 32 sub-scanlines per pixel row.
//
// A shape is a set of polygons (a PolySet); discs are 48-gons and stroked
// segments are quadrilaterals plus optional caps. Each polygon is covered on
// its own under the non-zero rule and the coverages add up in one buffer, so
// the segments of a stroke that overlap at a join are not darkened twice.
//
// Coverage buffers only span the part of the image (and of the clip) that a
// shape touches, and painting goes through bands of rows, so neither the time
// nor the memory of a shape grows with its size beyond the canvas. Coordinates
// are doubles in pixel units: integer coordinates are pixel corners, so the
// draw dialect adds 0.5 to address pixel centres.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include "graphics/canvas.h"

namespace zorva {

enum LineCap : int { CAP_BUTT = 0, CAP_SQUARE = 1, CAP_ROUND = 2 };

// A rectangle of the canvas with one coverage value per pixel (1 = inside).
// Each row remembers the columns shapes have touched: blending visits only
// those, and the cells are cleared (for the next buffer) only there, so a
// long thin shape costs the pixels it crosses, not its bounding box. The
// cells come from a scratch store that is kept cleared between buffers.
struct Coverage {
  int64_t x0 = 0, y0 = 0;
  int64_t w = 0, h = 0;  // 0 when the shape touches nothing writable
  float* cell = nullptr;  // w * h, row by row; 0 outside the touched columns
  std::vector<int32_t> lo, hi;  // per row, touched columns [lo, hi) from x0

  Coverage() = default;
  Coverage(int64_t x0, int64_t y0, int64_t w, int64_t h);
  Coverage(Coverage&& o) noexcept { *this = std::move(o); }
  Coverage& operator=(Coverage&& o) noexcept;
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;
  ~Coverage() { release(); }

  float at(int64_t x, int64_t y) const { return cell[(size_t)((y - y0) * w + (x - x0))]; }
  float* row(int64_t y) { return cell + (size_t)((y - y0) * w); }
  // Columns [a, b) (absolute) of row y hold coverage now.
  void touch(int64_t y, int64_t a, int64_t b) {
    size_t r = (size_t)(y - y0);
    lo[r] = std::min(lo[r], (int32_t)(a - x0));
    hi[r] = std::max(hi[r], (int32_t)(b - x0));
  }

 private:
  size_t cap_ = 0;
  void release();
};

// Buffer over [floor(min - margin), ceil(max + margin)), limited to the
// canvas's writable area.
Coverage new_coverage(const Canvas& c, double min_x, double min_y, double max_x, double max_y, double margin);

struct PolySet {
  std::vector<double> xs, ys;
  std::vector<size_t> starts;  // first point of each polygon; the last ends at xs.size()
  void add(const double* px, const double* py, size_t n);
  size_t count() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
};

void add_disc(PolySet& set, double cx, double cy, double r);
void add_segment(PolySet& set, int cap, double x1, double y1, double x2, double y2, double width);

void cover_polygon(Coverage& cov, const double* xs, const double* ys, size_t n);
void cover_polyset(Coverage& cov, const PolySet& set);
// Blends the colour into the canvas by coverage (values above 1 count as 1).
void apply_coverage(const Coverage& cov, Canvas& c, Rgb col);
// cover_polyset and apply_coverage over the shape's area, band by band.
void paint_polyset(Canvas& c, const PolySet& set, Rgb col);

// What a stroke reads of the pen.
struct StrokeStyle {
  bool pen_on = true;
  int cap = CAP_BUTT;
  std::vector<double> dash;  // lengths in pixels; empty: solid
  bool has_second = false;  // second pen colour (gap colour of dashes)
  Rgb second;
};

void fill_polygon(Canvas& c, const double* xs, const double* ys, size_t n, Rgb col);
void stroke_polyline(Canvas& c, const double* xs, const double* ys, size_t n, double width, Rgb col, bool closed,
                     const StrokeStyle& style);

}  // namespace zorva
