// The software canvas: clipped opaque writes, the "over" blend, the aliased
// thick line, image compositing and the 3x3 filter. See canvas.h for the
// design; the notes here are about how each primitive stays bounded.
#include "graphics/canvas.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/gc.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorva {

using i128 = __int128;

int64_t clamp_coord(int64_t v) {
  return v > CANVAS_COORD_MAX ? CANVAS_COORD_MAX : v < -CANVAS_COORD_MAX ? -CANVAS_COORD_MAX : v;
}

int64_t clamp_coord(double v) {
  if (std::isnan(v)) return 0;
  if (v >= (double)CANVAS_COORD_MAX) return CANVAS_COORD_MAX;
  if (v <= -(double)CANVAS_COORD_MAX) return -CANVAS_COORD_MAX;
  return (int64_t)(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

bool Canvas::bounds(int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) const {
  if (!usable()) return false;
  int64_t a = 0, b = 0, c = img->width, d = img->height;
  if (clip_on) {
    a = std::max(a, clip_x1);
    b = std::max(b, clip_y1);
    c = std::min(c, clip_x2 + 1);
    d = std::min(d, clip_y2 + 1);
  }
  *x0 = a;
  *y0 = b;
  *x1 = c;
  *y1 = d;
  return a < c && b < d;
}

ImageRec* make_image(int64_t width, int64_t height) {
  Value v;
  init_image(&v, (int)std::clamp<int64_t>(width, 1, INT32_MAX), (int)std::clamp<int64_t>(height, 1, INT32_MAX));
  return v.u.img;
}

ImageRec* make_image_raw(int64_t width, int64_t height) {
  Value v;
  init_image_raw(&v, (int)std::clamp<int64_t>(width, 1, INT32_MAX), (int)std::clamp<int64_t>(height, 1, INT32_MAX));
  return v.u.img;
}

ImageRec* make_transparent_image(int64_t width, int64_t height) {
  ImageRec* r = make_image_raw(width, height);
  typedef uint32_t __attribute__((may_alias)) pixel_word;
  const uint8_t clear[4] = {0, 0, 0, 255};
  pixel_word word;
  memcpy(&word, clear, 4);
  std::fill_n(reinterpret_cast<pixel_word*>(r->pixels), (size_t)r->width * r->height, word);
  return r;
}

ImageRec* copy_image(const ImageRec* src) {
  if (!src->pixels) return make_image(src->width, src->height);
  ImageRec* r = make_image_raw(src->width, src->height);
  memcpy(r->pixels, src->pixels, (size_t)src->width * src->height * 4);
  return r;
}

void set_all_transparent(ImageRec* img) {
  if (!img || !img->pixels) return;
  size_t n = (size_t)img->width * img->height;
  for (size_t i = 0; i < n; i++) img->pixels[i * 4 + 3] = 255;
}

static inline void put(uint8_t* p, Rgb col) {
  p[0] = col.r;
  p[1] = col.g;
  p[2] = col.b;
  p[3] = 0;
}

void set_pixel(Canvas& c, int64_t x, int64_t y, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return;
  if (x < x0 || x >= x1 || y < y0 || y >= y1) return;
  put(c.pixel(x, y), col);
}

void fill_span(Canvas& c, int64_t y, int64_t xa, int64_t xb, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return;
  if (y < y0 || y >= y1) return;
  if (xa > xb) std::swap(xa, xb);
  xa = std::max(xa, x0);
  xb = std::min(xb, x1 - 1);
  if (xa > xb) return;
  // One row: the pixel pattern is written as whole words (pixels are four
  // bytes each in a buffer aligned for any word).
  typedef uint32_t __attribute__((may_alias)) pixel_word;
  uint8_t pattern[4] = {col.r, col.g, col.b, 0};
  pixel_word word;
  memcpy(&word, pattern, 4);
  std::fill_n(reinterpret_cast<pixel_word*>(c.pixel(xa, y)), xb - xa + 1, word);
}

void fill_rect(Canvas& c, int64_t xa, int64_t ya, int64_t xb, int64_t yb, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return;
  if (ya > yb) std::swap(ya, yb);
  for (int64_t y = std::max(ya, y0); y <= std::min(yb, y1 - 1); y++) fill_span(c, y, xa, xb, col);
}

void blend_coverage(uint8_t* px, const float* g, int64_t n, Rgb col) {
  for (int64_t i = 0; i < n; i++, px += 4) {
    float v = g[i];
    if (v > 0) blend_pixel(px, col, v >= 1 ? 1.0 : (double)v);
  }
}

void blend_rect(Canvas& c, int64_t xa, int64_t ya, int64_t xb, int64_t yb, Rgb col, double a) {
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1) || !(a > 0)) return;
  if (xa > xb) std::swap(xa, xb);
  if (ya > yb) std::swap(ya, yb);
  for (int64_t y = std::max(ya, y0); y <= std::min(yb, y1 - 1); y++)
    for (int64_t x = std::max(xa, x0); x <= std::min(xb, x1 - 1); x++) blend_pixel(c.pixel(x, y), col, a);
}

void blend_mask(Canvas& c, int64_t x, int64_t y, const uint8_t* mask, int64_t w, int64_t h, int64_t stride, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (!mask || w < 1 || h < 1 || !c.bounds(&x0, &y0, &x1, &y1)) return;
  x = clamp_coord(x);
  y = clamp_coord(y);
  for (int64_t j = std::max<int64_t>(0, y0 - y); j < std::min(h, y1 - y); j++)
    for (int64_t i = std::max<int64_t>(0, x0 - x); i < std::min(w, x1 - x); i++) {
      uint8_t m = mask[j * stride + i];
      if (m) blend_pixel(c.pixel(x + i, y + j), col, m / 255.0);
    }
}

// ---- Thick line ------------------------------------------------------------------
//
// The walk from (x1, y1) steps the major axis (the longer of dx, dy; x on a
// tie) once per step, and the minor axis m(n) times after n steps, where m(n)
// counts the j >= 0 with (2j + 1) * major < 2n * minor: the error-term
// algorithm's decisions in closed form. The inverse, the first step at which
// the minor axis has moved k times, is floor((2k - 1) * major / (2 * minor)) + 1.
// A row of the image is touched by the steps whose y lies within h of it: a
// contiguous range of steps whose x values differ by at most one from step to
// step, so the union of their brush squares on that row is one span.

namespace {
struct Walk {
  int64_t x1, y1, sx, sy, dx, dy, n_max;
  bool x_major;
  Walk(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    x1 = ax;
    y1 = ay;
    dx = bx > ax ? bx - ax : ax - bx;
    dy = by > ay ? by - ay : ay - by;
    sx = bx < ax ? -1 : 1;
    sy = by < ay ? -1 : 1;
    x_major = dx >= dy;
    n_max = x_major ? dx : dy;
  }
  int64_t minor_steps(int64_t n) const {  // m(n)
    int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
    if (major == 0) return 0;
    i128 q = (i128)2 * n * minor - major;
    if (q <= 0) return 0;
    return (int64_t)((q + 2 * (i128)major - 1) / (2 * (i128)major));
  }
  int64_t first_step_with_minor(int64_t k) const {  // smallest n with m(n) >= k
    if (k <= 0) return 0;
    int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
    if (minor == 0) return n_max + 1;
    i128 v = ((i128)(2 * (i128)k - 1) * major) / (2 * (i128)minor) + 1;
    return v > n_max + 1 ? n_max + 1 : (int64_t)v;
  }
  void point(int64_t n, int64_t* x, int64_t* y) const {
    int64_t m = minor_steps(n);
    if (x_major) {
      *x = x1 + sx * n;
      *y = y1 + sy * m;
    } else {
      *y = y1 + sy * n;
      *x = x1 + sx * m;
    }
  }
  // Steps whose y offset from y1 (in the walk's own direction) is in [lo, hi].
  void steps_for_y(int64_t lo, int64_t hi, int64_t* n_lo, int64_t* n_hi) const {
    if (x_major) {
      *n_lo = first_step_with_minor(lo);
      *n_hi = hi < 0 ? -1 : first_step_with_minor(hi + 1) - 1;
    } else {
      *n_lo = std::max<int64_t>(lo, 0);
      *n_hi = hi;
    }
    *n_lo = std::max<int64_t>(*n_lo, 0);
    *n_hi = std::min(*n_hi, n_max);
  }
};
}  // namespace

void bresenham_point(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t n, int64_t* x, int64_t* y) {
  Walk(x1, y1, x2, y2).point(n, x, y);
}

void thick_line(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb col, int64_t width) {
  int64_t bx0, by0, bx1, by1;
  if (!c.bounds(&bx0, &by0, &bx1, &by1)) return;
  x1 = clamp_coord(x1);
  y1 = clamp_coord(y1);
  x2 = clamp_coord(x2);
  y2 = clamp_coord(y2);
  if (width < 1) width = 1;
  int64_t h = std::min<int64_t>((width - 1) / 2, CANVAS_COORD_MAX);
  Walk w(x1, y1, x2, y2);
  int64_t row_lo = std::max(std::min(y1, y2) - h, by0);
  int64_t row_hi = std::min(std::max(y1, y2) + h, by1 - 1);
  for (int64_t r = row_lo; r <= row_hi; r++) {
    int64_t lo = w.sy > 0 ? r - h - y1 : y1 - r - h;
    int64_t hi = w.sy > 0 ? r + h - y1 : y1 - r + h;
    int64_t n_lo, n_hi;
    w.steps_for_y(lo, hi, &n_lo, &n_hi);
    if (n_lo > n_hi) continue;
    int64_t xa, xb, dummy;
    w.point(n_lo, &xa, &dummy);
    w.point(n_hi, &xb, &dummy);
    if (xa > xb) std::swap(xa, xb);
    fill_span(c, r, xa - h, xb + h, col);
  }
}

// ---- Compositing ------------------------------------------------------------------

void composite_image(Canvas& dst, const ImageRec* src, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (!src || !src->pixels || src->width < 1 || src->height < 1) return;
  int64_t bx0, by0, bx1, by1;
  if (!dst.bounds(&bx0, &by0, &bx1, &by1)) return;
  if (w < 1) w = src->width;
  if (h < 1) h = src->height;
  x = clamp_coord(x);
  y = clamp_coord(y);
  int64_t i0 = std::max<int64_t>(0, by0 - y), i1 = std::min<int64_t>(h, by1 - y);
  int64_t j0 = std::max<int64_t>(0, bx0 - x), j1 = std::min<int64_t>(w, bx1 - x);
  if (i0 >= i1 || j0 >= j1) return;
  std::vector<int64_t> src_col((size_t)(j1 - j0));
  for (int64_t j = j0; j < j1; j++) src_col[(size_t)(j - j0)] = (int64_t)((i128)j * src->width / w);
  for (int64_t i = i0; i < i1; i++) {
    int64_t sy = (int64_t)((i128)i * src->height / h);
    const uint8_t* srow = src->pixels + (size_t)sy * src->width * 4;
    uint8_t* drow = dst.pixel(x + j0, y + i);
    for (int64_t j = j0; j < j1; j++, drow += 4) {
      const uint8_t* s = srow + src_col[(size_t)(j - j0)] * 4;
      if (s[3] == 0) {
        drow[0] = s[0];
        drow[1] = s[1];
        drow[2] = s[2];
        drow[3] = 0;
        continue;
      }
      if (s[3] == 255) continue;
      blend_pixel(drow, Rgb{s[0], s[1], s[2]}, 1.0 - s[3] / 255.0);
    }
  }
}

// ---- 3x3 filter -------------------------------------------------------------------

// The image is filtered in place, row by row: only the row above and the row
// being written are kept as they were (the row below is still untouched), so
// no copy of the whole image is made. Inside the row, four pixels at a time
// in 16-bit lanes where the kernel's sums fit them: the sums are exact
// integers and the quotient is truncated as the scalar division does (a
// float quotient of integers below 2^15 by a divisor below 2^9 is never
// rounded across an integer).

namespace {

inline void convolve_pixel(const uint8_t* const rows[3], int w, int x, const int k[9], int divisor, int bias,
                           uint8_t* out) {
  int cols[3] = {std::max(x - 1, 0) * 4, x * 4, std::min(x + 1, w - 1) * 4};
  for (int ch = 0; ch < 3; ch++) {
    int64_t sum = 0;
    for (int r = 0; r < 3; r++)
      for (int q = 0; q < 3; q++) sum += (int64_t)k[r * 3 + q] * rows[r][cols[q] + ch];
    int64_t v = sum / divisor + bias;
    out[x * 4 + ch] = (uint8_t)std::clamp<int64_t>(v, 0, 255);
  }
}

#if defined(__SSE2__)
// Pixels x0 .. x1 - 1 of a row, each with both neighbours inside the row.
int convolve_inside(const uint8_t* const rows[3], int x0, int x1, const int k[9], int divisor, int bias, uint8_t* out) {
  int taps = 0, tap_row[9], tap_off[9];
  __m128i tap_k[9];
  for (int r = 0; r < 3; r++)
    for (int q = 0; q < 3; q++)
      if (k[r * 3 + q]) {
        tap_row[taps] = r;
        tap_off[taps] = (q - 1) * 4;
        tap_k[taps] = _mm_set1_epi16((int16_t)k[r * 3 + q]);
        taps++;
      }
  const __m128 d = _mm_set1_ps((float)divisor);
  const __m128i b = _mm_set1_epi32(bias), zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
  int x = x0;
  for (; x + 4 <= x1; x += 4) {
    __m128i lo = zero, hi = zero;
    for (int t = 0; t < taps; t++) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[tap_row[t]] + x * 4 + tap_off[t]));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), tap_k[t]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), tap_k[t]));
    }
    auto quarter = [&](__m128i s16, bool upper) {
      __m128i s32 =
          upper ? _mm_srai_epi32(_mm_unpackhi_epi16(s16, s16), 16) : _mm_srai_epi32(_mm_unpacklo_epi16(s16, s16), 16);
      return _mm_add_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(s32), d)), b);
    };
    __m128i r16lo = _mm_packs_epi32(quarter(lo, false), quarter(lo, true));
    __m128i r16hi = _mm_packs_epi32(quarter(hi, false), quarter(hi, true));
    __m128i res = _mm_packus_epi16(r16lo, r16hi);
    __m128i orig = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + x * 4));
    res = _mm_or_si128(_mm_andnot_si128(alpha, res), _mm_and_si128(alpha, orig));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), res);
  }
  return x;
}
#endif

}  // namespace

void convolve3(ImageRec* img, const int k[9], int divisor, int bias) {
  if (!img || !img->pixels || img->width < 1 || img->height < 1 || divisor == 0) return;
  int w = img->width, h = img->height;
  size_t stride = (size_t)w * 4;
  std::vector<uint8_t> kept(stride * 2);
  uint8_t* above = kept.data();
  uint8_t* here = above + stride;
  memcpy(above, img->pixels, stride);  // the row above the first is the first
#if defined(__SSE2__)
  int64_t weight = 0;
  for (int i = 0; i < 9; i++) weight += std::abs((int64_t)k[i]);
  bool lanes = weight * 255 < 32768 && divisor > -512 && divisor < 512 && bias > -32768 && bias < 32768;
#endif
  for (int y = 0; y < h; y++) {
    uint8_t* out = img->pixels + (size_t)y * stride;
    memcpy(here, out, stride);
    const uint8_t* rows[3] = {above, here, y + 1 < h ? out + stride : here};
    int x = 0;
    convolve_pixel(rows, w, x++, k, divisor, bias, out);
#if defined(__SSE2__)
    if (lanes && w > 2) x = convolve_inside(rows, x, w - 1, k, divisor, bias, out);
#endif
    for (; x < w; x++) convolve_pixel(rows, w, x, k, divisor, bias, out);
    std::swap(above, here);
  }
}

}  // namespace zorva
