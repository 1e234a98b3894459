// Anti-aliased coverage: polygon scan conversion with 32 sub-scanlines and
// exact horizontal overlap, the shapes built from polygons (discs, stroked
// segments with caps, dashes), and the blend of a coverage buffer.
//
// Per pixel row, the partial coverage of the columns where a span starts or
// ends is added directly and the columns fully inside a span are counted in a
// difference array, so a wide span costs two updates instead of one per
// column. Edges are kept in an active list sorted by their top, so a polygon
// with many vertices costs per sub-scanline only the edges that cross it.
#include "graphics/antialias.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "core/error.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorva {

namespace {

constexpr int SUBROWS = 32;
constexpr double GEOM_MAX = 1e15;  // far beyond any canvas, well inside int64
// Dash lengths below this cannot be told apart at 32 sub-scanlines; the floor
// also bounds the number of pieces a dashed stroke is cut into.
constexpr double DASH_MIN = 0.01;
// A dashed stroke gives up after this many pieces: only a pattern of
// hair-thin dashes on a stroke wider than the canvas reaches it.
constexpr int64_t DASH_PIECES_MAX = int64_t(1) << 22;
// Rows of one coverage band times the buffer width stay below this: the
// cleared cell store is kept at this size (4 MB), so bands of any shape reuse
// it instead of asking for fresh memory.
constexpr int64_t BAND_CELLS = int64_t(1) << 20;

double sane(double v) { return v > GEOM_MAX ? GEOM_MAX : v < -GEOM_MAX ? -GEOM_MAX : v; }

struct Edge {
  double top, bot;  // top < bot
  double x_at_top, dxdy;
  int dir;  // +1 going down, -1 going up
};

struct Crossing {
  double x;
  int dir;
};

// One pixel row of a polygon being covered: the partial coverage of the
// columns where sub-scanline spans start or end, a difference array counting
// the columns they cross whole, and the columns touched. Kept in locals so
// that the per-span work stays in registers.
struct RowSums {
  float* partial;  // indexed from col0
  int32_t* full;
  double left, right;
  int64_t col0, col1;
  int64_t lo, hi;  // touched columns, lo > hi when none

  static int64_t floor_of(double v) {
    int64_t i = (int64_t)v;
    return (double)i > v ? i - 1 : i;
  }
  // One covered piece of a sub-scanline, from x a to x b (before clipping).
  void add(double xa, double xb) {
    double a = std::max(xa, left), b = std::min(xb, right);
    if (!(b > a)) return;
    int64_t ia = floor_of(a), ib = floor_of(b);
    lo = std::min(lo, ia);
    if (ia == ib) {
      partial[ia - col0] += (float)((b - a) / SUBROWS);
      hi = std::max(hi, ia);
      return;
    }
    partial[ia - col0] += (float)(((double)(ia + 1) - a) / SUBROWS);
    if (ib > ia + 1) {
      full[ia + 1 - col0]++;
      full[ib - col0]--;
    }
    hi = std::max(hi, ib);
    if (ib < col1) partial[ib - col0] += (float)((b - (double)ib) / SUBROWS);
  }

  // The row from y to y + 1 lies wholly between two edges: the span of every
  // sub-scanline runs from one edge to the other. The same sums as add()
  // for each sub-scanline in turn, in two passes: the span ends and their
  // partial coverages first (no branches, no stores into the row, so the
  // sub-scanlines overlap in the processor), then the updates of the row in
  // sub-scanline order, which keeps every sum added in the same order.
  // Needs left >= 0 (columns are then truncated, not floored).
  void add_between(const Edge* e0, const Edge* e1, double y) {
    alignas(16) int32_t ia[SUBROWS], ib[SUBROWS];
    alignas(16) float ta[SUBROWS], tb[SUBROWS];
    bool some[SUBROWS];
#if defined(__SSE2__)
    // Two sub-scanlines at a time; every operation is the scalar one below
    // (min and max with the same operand order, so equal values pick the
    // same one), so the results are bit for bit the same.
    const __m128d x0a = _mm_set1_pd(e0->x_at_top), t0 = _mm_set1_pd(e0->top), d0 = _mm_set1_pd(e0->dxdy);
    const __m128d x1a = _mm_set1_pd(e1->x_at_top), t1 = _mm_set1_pd(e1->top), d1 = _mm_set1_pd(e1->dxdy);
    const __m128d vl = _mm_set1_pd(left), vr = _mm_set1_pd(right), vy = _mm_set1_pd(y);
    const __m128d one = _mm_set1_pd(1.0), step = _mm_set1_pd(1.0 / SUBROWS);
    for (int k = 0; k < SUBROWS; k += 2) {
      __m128d hy = _mm_add_pd(vy, _mm_set_pd((k + 1.5) / SUBROWS, (k + 0.5) / SUBROWS));
      __m128d xa = _mm_add_pd(x0a, _mm_mul_pd(_mm_sub_pd(hy, t0), d0));
      __m128d xb = _mm_add_pd(x1a, _mm_mul_pd(_mm_sub_pd(hy, t1), d1));
      __m128d a = _mm_max_pd(vl, _mm_min_pd(xb, xa));  // std::max(std::min(xa, xb), left)
      __m128d b = _mm_min_pd(vr, _mm_max_pd(xa, xb));  // std::min(std::max(xb, xa), right)
      __m128d ok = _mm_cmpgt_pd(b, a);
      a = _mm_or_pd(_mm_and_pd(ok, a), _mm_andnot_pd(ok, vl));
      b = _mm_or_pd(_mm_and_pd(ok, b), _mm_andnot_pd(ok, vl));
      __m128i i = _mm_cvttpd_epi32(a), j = _mm_cvttpd_epi32(b);
      __m128d id = _mm_cvtepi32_pd(i), jd = _mm_cvtepi32_pd(j);
      __m128d same = _mm_cmpeq_pd(id, jd);
      __m128d end = _mm_or_pd(_mm_and_pd(same, b), _mm_andnot_pd(same, _mm_add_pd(id, one)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(ia + k), i);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(ib + k), j);
      _mm_store_sd(reinterpret_cast<double*>(ta + k),
                   _mm_castps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(end, a), step))));
      _mm_store_sd(reinterpret_cast<double*>(tb + k), _mm_castps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(b, jd), step))));
      int m = _mm_movemask_pd(ok);
      some[k] = m & 1;
      some[k + 1] = m >> 1;
    }
#else
    for (int k = 0; k < SUBROWS; k++) {
      double hy = y + (k + 0.5) / SUBROWS;
      double xa = e0->x_at_top + (hy - e0->top) * e0->dxdy;
      double xb = e1->x_at_top + (hy - e1->top) * e1->dxdy;
      double a = std::max(std::min(xa, xb), left), b = std::min(std::max(xb, xa), right);
      bool ok = b > a;
      if (!ok) a = b = left;
      int32_t i = (int32_t)a, j = (int32_t)b;
      double end = i == j ? b : (double)(i + 1);
      some[k] = ok;
      ia[k] = i;
      ib[k] = j;
      ta[k] = (float)((end - a) / SUBROWS);
      tb[k] = (float)((b - (double)j) / SUBROWS);
    }
#endif
    // The two columns last added to are held in registers: a steep edge
    // adds to the same column sub-scanline after sub-scanline, and going
    // through memory each time would chain every addition to a store. Each
    // column's sum lives in one place at a time, so every column still gets
    // its terms in sub-scanline order.
    float* p = partial - col0;
    int32_t* f = full - col0;
    int64_t c0 = INT64_MIN, c1 = INT64_MIN;
    float v0 = 0, v1 = 0;
    auto add_to = [&](int64_t c, float t) {
      if (c == c0) {
        v0 += t;
        return;
      }
      if (c == c1) {
        v1 += t;
        return;
      }
      if (c1 != INT64_MIN) p[c1] = v1;
      c1 = c0;
      v1 = v0;
      c0 = c;
      v0 = p[c] + t;
    };
    int64_t l = lo, h = hi;
    for (int k = 0; k < SUBROWS; k++) {
      if (!some[k]) continue;
      int64_t i = ia[k], j = ib[k];
      l = std::min(l, i);
      h = std::max(h, j);
      add_to(i, ta[k]);
      if (j == i) continue;
      if (j > i + 1) {
        f[i + 1]++;
        f[j]--;
      }
      if (j < col1) add_to(j, tb[k]);
    }
    if (c0 != INT64_MIN) p[c0] = v0;
    if (c1 != INT64_MIN) p[c1] = v1;
    lo = l;
    hi = h;
  }
};

// One buffer of cells, cleared, kept from one coverage buffer to the next:
// a drawing makes thousands of them, and fresh memory would have to be
// cleared (or faulted in) whole.
struct CellStore {
  float* buf = nullptr;
  size_t cap = 0;
};
thread_local CellStore cell_store;

float* take_cells(size_t n, size_t* cap) {
  if (cell_store.buf && cell_store.cap >= n) {
    float* b = cell_store.buf;
    *cap = cell_store.cap;
    cell_store = CellStore{};
    return b;
  }
  float* b = static_cast<float*>(calloc(n ? n : 1, sizeof(float)));
  if (!b) raise_error("no-memory");
  *cap = n;
  return b;
}

// b must be all 0 again.
void give_cells(float* b, size_t cap) {
  if (cap > (size_t)BAND_CELLS || (cell_store.buf && cell_store.cap >= cap)) {
    free(b);
    return;
  }
  free(cell_store.buf);
  cell_store.buf = b;
  cell_store.cap = cap;
}

}  // namespace

Coverage::Coverage(int64_t ax0, int64_t ay0, int64_t aw, int64_t ah) : x0(ax0), y0(ay0), w(aw), h(ah) {
  cell = take_cells((size_t)(w * h), &cap_);
  lo.assign((size_t)h, (int32_t)w);
  hi.assign((size_t)h, 0);
}

Coverage& Coverage::operator=(Coverage&& o) noexcept {
  if (this == &o) return *this;
  release();
  x0 = o.x0;
  y0 = o.y0;
  w = o.w;
  h = o.h;
  cell = o.cell;
  cap_ = o.cap_;
  lo = std::move(o.lo);
  hi = std::move(o.hi);
  o.cell = nullptr;
  o.w = o.h = 0;
  return *this;
}

void Coverage::release() {
  if (!cell) return;
  for (int64_t r = 0; r < h; r++)
    if (lo[(size_t)r] < hi[(size_t)r])
      memset(cell + r * w + lo[(size_t)r], 0, (size_t)(hi[(size_t)r] - lo[(size_t)r]) * sizeof(float));
  give_cells(cell, cap_);
  cell = nullptr;
}

Coverage new_coverage(const Canvas& c, double min_x, double min_y, double max_x, double max_y, double margin) {
  Coverage cov;
  int64_t bx0, by0, bx1, by1;
  if (!c.bounds(&bx0, &by0, &bx1, &by1)) return cov;
  if (std::isnan(min_x) || std::isnan(min_y) || std::isnan(max_x) || std::isnan(max_y) || std::isnan(margin))
    return cov;
  int64_t x0 = std::max(bx0, (int64_t)std::floor(sane(min_x - margin)));
  int64_t y0 = std::max(by0, (int64_t)std::floor(sane(min_y - margin)));
  int64_t x1 = std::min(bx1, (int64_t)std::ceil(sane(max_x + margin)) + 1);
  int64_t y1 = std::min(by1, (int64_t)std::ceil(sane(max_y + margin)) + 1);
  if (x0 >= x1 || y0 >= y1) return cov;
  return Coverage(x0, y0, x1 - x0, y1 - y0);
}

void PolySet::add(const double* px, const double* py, size_t n) {
  if (n == 0) return;
  for (size_t i = 0; i < n; i++)
    if (std::isnan(px[i]) || std::isnan(py[i])) return;
  starts.push_back(xs.size());
  for (size_t i = 0; i < n; i++) {
    xs.push_back(sane(px[i]));
    ys.push_back(sane(py[i]));
  }
}

void add_disc(PolySet& set, double cx, double cy, double r) {
  double px[48], py[48];
  for (int i = 0; i < 48; i++) {
    double a = 2 * M_PI * i / 48;
    px[i] = cx + r * std::cos(a);
    py[i] = cy + r * std::sin(a);
  }
  set.add(px, py, 48);
}

void add_segment(PolySet& set, int cap, double x1, double y1, double x2, double y2, double w) {
  if (!(w >= 0.01)) return;
  double dx = x2 - x1, dy = y2 - y1;
  double len = std::sqrt(dx * dx + dy * dy);
  if (!(len >= 1e-9)) {
    if (std::isnan(len)) return;
    if (cap == CAP_ROUND) {
      add_disc(set, x1, y1, w / 2);
      return;
    }
    double h = w / 2;
    double px[4] = {x1 - h, x1 + h, x1 + h, x1 - h}, py[4] = {y1 - h, y1 - h, y1 + h, y1 + h};
    set.add(px, py, 4);
    return;
  }
  double ux = dx / len, uy = dy / len;
  double nx = -uy * w / 2, ny = ux * w / 2;
  double sx = x1, sy = y1, ex = x2, ey = y2;
  if (cap == CAP_SQUARE) {
    sx -= ux * w / 2;
    sy -= uy * w / 2;
    ex += ux * w / 2;
    ey += uy * w / 2;
  }
  double px[4] = {sx + nx, ex + nx, ex - nx, sx - nx}, py[4] = {sy + ny, ey + ny, ey - ny, sy - ny};
  set.add(px, py, 4);
  if (cap == CAP_ROUND) {
    add_disc(set, x1, y1, w / 2);
    add_disc(set, x2, y2, w / 2);
  }
}

namespace {

// Scan conversion of one polygon over the area [ex0, ex1) x [ey0, ey1): for
// each pixel row it touches, emit(y, first column, coverages, count) gets
// the row's coverage of the columns the row touched (some may be 0).
template <class Emit>
void scan_polygon(int64_t ex0, int64_t ey0, int64_t ex1, int64_t ey1, const double* xs, const double* ys, size_t n,
                  Emit&& emit) {
  if (ex0 >= ex1 || ey0 >= ey1 || n < 2) return;
  double min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (size_t i = 1; i < n; i++) {
    min_x = std::min(min_x, xs[i]);
    max_x = std::max(max_x, xs[i]);
    min_y = std::min(min_y, ys[i]);
    max_y = std::max(max_y, ys[i]);
  }
  if (std::isnan(min_x + max_x + min_y + max_y)) return;
  // Only the columns the polygon can reach are cleared and summed per row,
  // so a small polygon in a wide buffer (a segment of a long stroke) costs
  // its own size.
  int64_t col0 = std::max(ex0, (int64_t)std::floor(min_x));
  int64_t col1 = std::min(ex1, (int64_t)std::ceil(max_x) + 1);
  if (col0 >= col1) return;
  double left = (double)col0, right = (double)col1;
  int64_t row0 = std::max(ey0, (int64_t)std::floor(min_y));
  int64_t row1 = std::min(ey1, (int64_t)std::ceil(max_y));
  if (row0 >= row1) return;

  // Scratch space kept between calls: a stroke covers many small polygons.
  static thread_local std::vector<Edge> edges;
  static thread_local std::vector<const Edge*> active;
  static thread_local std::vector<Crossing> xing;
  static thread_local std::vector<float> partial;
  static thread_local std::vector<int32_t> full;
  static thread_local std::vector<float> sum;
  edges.clear();
  active.clear();
  for (size_t i = 0; i < n; i++) {
    double xa = xs[i], ya = ys[i], xb = xs[(i + 1) % n], yb = ys[(i + 1) % n];
    if (ya == yb) continue;
    Edge e;
    e.dir = yb > ya ? 1 : -1;
    e.top = std::min(ya, yb);
    e.bot = std::max(ya, yb);
    e.dxdy = (xb - xa) / (yb - ya);
    e.x_at_top = ya < yb ? xa : xb;
    edges.push_back(e);
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });

  size_t span = (size_t)(col1 - col0);
  partial.assign(span, 0.0f);
  full.assign(span + 1, 0);
  if (sum.size() < span) sum.resize(span);
  size_t next_edge = 0;
  for (int64_t y = row0; y < row1; y++) {
    double row_bottom = (double)y + 1;
    while (next_edge < edges.size() && edges[next_edge].top < row_bottom) active.push_back(&edges[next_edge++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->bot <= (double)y; }),
                 active.end());
    if (active.empty()) continue;
    // The columns this row touched: only they are summed and cleared, so a
    // thin slanted stroke costs its width per row, not its bounding box's.
    RowSums sums{partial.data(), full.data(), left, right, col0, col1, INT64_MAX, INT64_MIN};
    const Edge* e0 = active[0];
    const Edge* e1 = active.size() == 2 ? active[1] : nullptr;
    if (e1 && e0->top <= (double)y && e0->bot >= row_bottom && e1->top <= (double)y && e1->bot >= row_bottom) {
      // Two edges through the whole row (a stroke's segment, any convex
      // shape between its corners): every sub-scanline crosses both, the
      // span lies between them. The same sums as the general walk below,
      // without its lists.
      if (left >= 0) {
        sums.add_between(e0, e1, (double)y);
      } else {
        for (int k = 0; k < SUBROWS; k++) {
          double hy = (double)y + (k + 0.5) / SUBROWS;
          double xa = e0->x_at_top + (hy - e0->top) * e0->dxdy;
          double xb = e1->x_at_top + (hy - e1->top) * e1->dxdy;
          if (xa > xb) std::swap(xa, xb);
          sums.add(xa, xb);
        }
      }
    } else {
      for (int k = 0; k < SUBROWS; k++) {
        double hy = (double)y + (k + 0.5) / SUBROWS;
        xing.clear();
        for (const Edge* e : active) {
          if (e->top <= hy && hy < e->bot) {
            Crossing c{e->x_at_top + (hy - e->top) * e->dxdy, e->dir};
            size_t j = xing.size();
            xing.push_back(c);
            while (j > 0 && xing[j - 1].x > c.x) {
              xing[j] = xing[j - 1];
              j--;
            }
            xing[j] = c;
          }
        }
        int wind = 0;
        for (size_t i = 0; i + 1 < xing.size(); i++) {
          wind += xing[i].dir;
          if (wind != 0) sums.add(xing[i].x, xing[i + 1].x);
        }
      }
    }
    if (sums.lo > sums.hi) continue;
    int32_t run = 0;
    size_t lo = (size_t)(sums.lo - col0), hi = std::min((size_t)(sums.hi - col0), span - 1);
    for (size_t x = lo; x <= hi; x++) {
      run += full[x];
      sum[x - lo] = partial[x] + (float)run / SUBROWS;
      partial[x] = 0.0f;
      full[x] = 0;
    }
    full[span] = 0;
    emit(y, col0 + (int64_t)lo, sum.data(), (int64_t)(hi - lo + 1));
  }
}

}  // namespace

void cover_polygon(Coverage& cov, const double* xs, const double* ys, size_t n) {
  scan_polygon(cov.x0, cov.y0, cov.x0 + cov.w, cov.y0 + cov.h, xs, ys, n,
               [&](int64_t y, int64_t x, const float* g, int64_t count) {
                 float* row = cov.row(y) + (x - cov.x0);
                 for (int64_t i = 0; i < count; i++) row[i] += g[i];
                 cov.touch(y, x, x + count);
               });
}

void cover_polyset(Coverage& cov, const PolySet& set) {
  for (size_t p = 0; p < set.count(); p++) {
    size_t a = set.starts[p], b = p + 1 < set.count() ? set.starts[p + 1] : set.xs.size();
    cover_polygon(cov, &set.xs[a], &set.ys[a], b - a);
  }
}

void apply_coverage(const Coverage& cov, Canvas& c, Rgb col) {
  int64_t bx0, by0, bx1, by1;
  if (cov.w <= 0 || !c.bounds(&bx0, &by0, &bx1, &by1)) return;
  for (int64_t y = std::max(cov.y0, by0); y < std::min(cov.y0 + cov.h, by1); y++) {
    size_t r = (size_t)(y - cov.y0);
    if (cov.lo[r] >= cov.hi[r]) continue;
    const float* row = cov.cell + r * (size_t)cov.w;
    int64_t xa = std::max(cov.x0 + cov.lo[r], bx0), xb = std::min(cov.x0 + cov.hi[r], bx1);
    if (xa < xb) blend_coverage(c.pixel(xa, y), row + (xa - cov.x0), xb - xa, col);
  }
}

void paint_polyset(Canvas& c, const PolySet& set, Rgb col) {
  if (set.empty()) return;
  if (set.count() == 1) {
    // One polygon (a filled shape, a stroke of one segment): nothing overlaps
    // within it, so each row's coverage goes straight into the pixels, which
    // is what a buffer holding only it would give.
    int64_t bx0, by0, bx1, by1;
    if (!c.bounds(&bx0, &by0, &bx1, &by1)) return;
    scan_polygon(bx0, by0, bx1, by1, set.xs.data(), set.ys.data(), set.xs.size(),
                 [&](int64_t y, int64_t x, const float* g, int64_t count) {
                   blend_coverage(c.pixel(x, y), g, count, col);
                   // The next row of the shape is most likely just below:
                   // its pixels are fetched while its coverage is worked out.
                   if (y + 1 < by1) __builtin_prefetch(c.pixel(x, y + 1), 1);
                 });
    return;
  }
  auto [mnx, mxx] = std::minmax_element(set.xs.begin(), set.xs.end());
  auto [mny, mxy] = std::minmax_element(set.ys.begin(), set.ys.end());
  int64_t bx0, by0, bx1, by1;
  if (!c.bounds(&bx0, &by0, &bx1, &by1)) return;
  int64_t x0 = std::max(bx0, (int64_t)std::floor(*mnx)), x1 = std::min(bx1, (int64_t)std::ceil(*mxx) + 1);
  int64_t y0 = std::max(by0, (int64_t)std::floor(*mny)), y1 = std::min(by1, (int64_t)std::ceil(*mxy) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  int64_t band = std::max<int64_t>(1, BAND_CELLS / (x1 - x0));
  for (int64_t top = y0; top < y1; top += band) {
    Coverage cov(x0, top, x1 - x0, std::min(band, y1 - top));
    cover_polyset(cov, set);
    apply_coverage(cov, c, col);
  }
}

void fill_polygon(Canvas& c, const double* xs, const double* ys, size_t n, Rgb col) {
  if (n < 3) return;
  PolySet set;
  set.add(xs, ys, n);
  paint_polyset(c, set, col);
}

namespace {

// Where the dash pattern stands: which length, how much of it is left, and
// whether it is an "on" dash. The position carries over from segment to
// segment.
struct DashWalk {
  const std::vector<double>& len;
  size_t idx = 0;
  double remain;
  bool on = true;
  double cycle;  // a whole number of lengths after which idx and on repeat
  explicit DashWalk(const std::vector<double>& l) : len(l), remain(l[0]) {
    double sum = 0;
    for (double v : len) sum += v;
    cycle = len.size() % 2 ? 2 * sum : sum;
  }
  void next() {
    idx = (idx + 1) % len.size();
    remain = len[idx];
    on = !on;
  }
  // Moves the position d pixels on without making pieces.
  void skip(double d) {
    if (d < remain) {
      remain -= d;
      return;
    }
    d -= remain;
    next();
    if (d >= cycle) d -= std::floor(d / cycle) * cycle;
    while (d >= remain) {
      d -= remain;
      next();
    }
    remain -= d;
  }
};

// The part [t0, t1] of the segment from (x1, y1) to (x2, y2), of length L,
// that passes within pad of the rectangle; false when none does.
bool visible_part(double x1, double y1, double x2, double y2, double L, double pad, int64_t bx0, int64_t by0,
                  int64_t bx1, int64_t by1, double* t0, double* t1) {
  double lo = 0, hi = 1;
  double p[4] = {-(x2 - x1), x2 - x1, -(y2 - y1), y2 - y1};
  double q[4] = {x1 - (bx0 - pad), (bx1 + pad) - x1, y1 - (by0 - pad), (by1 + pad) - y1};
  for (int i = 0; i < 4; i++) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) lo = std::max(lo, r);
    else hi = std::min(hi, r);
  }
  if (lo > hi) return false;
  *t0 = lo * L;
  *t1 = hi * L;
  return true;
}

}  // namespace

void stroke_polyline(Canvas& c, const double* xs, const double* ys, size_t n, double w, Rgb col, bool closed,
                     const StrokeStyle& style) {
  if (n == 0) return;
  bool dashed = !style.dash.empty() && style.has_second;
  if (!dashed) {
    if (!style.pen_on) return;
    PolySet set;
    if (n == 1) add_segment(set, style.cap, xs[0], ys[0], xs[0], ys[0], w);
    for (size_t i = 0; i + 1 < n; i++) add_segment(set, style.cap, xs[i], ys[i], xs[i + 1], ys[i + 1], w);
    if (closed && n > 1) add_segment(set, style.cap, xs[n - 1], ys[n - 1], xs[0], ys[0], w);
    paint_polyset(c, set, col);
    return;
  }
  int64_t bx0, by0, bx1, by1;
  if (!c.bounds(&bx0, &by0, &bx1, &by1)) return;
  std::vector<double> lengths;
  for (double v : style.dash) lengths.push_back(std::isnan(v) ? DASH_MIN : std::max(v, DASH_MIN));
  DashWalk dash(lengths);
  PolySet on_set, off_set;
  int64_t pieces = 0;
  double pad = (std::isnan(w) ? 0 : std::min(std::fabs(w), GEOM_MAX)) + 2;
  size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs && pieces < DASH_PIECES_MAX; i++) {
    double x1 = sane(xs[i]), y1 = sane(ys[i]), x2 = sane(xs[(i + 1) % n]), y2 = sane(ys[(i + 1) % n]);
    double L = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (!(L >= 1e-9)) continue;
    double t0, t1;
    if (!visible_part(x1, y1, x2, y2, L, pad, bx0, by0, bx1, by1, &t0, &t1)) {
      dash.skip(L);
      continue;
    }
    double ux = (x2 - x1) / L, uy = (y2 - y1) / L;
    // Jump to the dash in force at t0; the piece it makes starts at the
    // dash's own beginning so that what is painted does not depend on the
    // jump.
    double t = 0;
    if (t0 > 0) {
      dash.skip(t0);
      t = t0;
      double used = dash.len[dash.idx] - dash.remain;
      t -= used;
      dash.remain += used;
    }
    while (t < L && pieces < DASH_PIECES_MAX) {
      double step = std::min(dash.remain, L - t);
      double a = std::max(t, 0.0), b = t + step;
      if (b > a) {
        add_segment(dash.on ? on_set : off_set, CAP_BUTT, x1 + ux * a, y1 + uy * a, x1 + ux * b, y1 + uy * b, w);
        pieces++;
      }
      t += step;
      dash.remain -= step;
      if (dash.remain <= 0) dash.next();
      if (t > t1 && t < L) {
        dash.skip(L - t);
        break;
      }
    }
  }
  paint_polyset(c, off_set, style.second);
  if (style.pen_on) paint_polyset(c, on_set, col);
}

}  // namespace zorva
