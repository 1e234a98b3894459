// The software canvas: every pixel the system paints (the draw dialect, the
// effects, a face rendered to an image, and later the window engine) goes
// through these primitives, so the screen and `to image!` agree pixel for
// pixel wherever they paint the same layer.
//
// A Canvas is an image plus an optional inclusive clip rectangle. The clip
// belongs to the canvas, not to the process: a clip set by one draw run dies
// with that run and cannot limit the next one. Every primitive clips before it
// walks: its cost is bounded by the pixels of the image it can touch, whatever
// the coordinates or sizes it is given (coordinates are 64-bit and sizes may
// be absurd; nothing here allocates in proportion to them).
//
// Transparency byte T (0 opaque, 255 transparent) is treated as coverage, not
// as a colour channel: blending a colour of opacity a over a pixel is the
// "over" operator, so opaque over opaque stays opaque and a colour laid on a
// fully transparent pixel keeps its own colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

namespace zorva {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// Coordinates beyond this are clamped where they enter the canvas: far enough
// out that no visible pixel changes, near enough that products of two stay
// inside 128-bit integers and doubles keep whole-pixel precision.
constexpr int64_t CANVAS_COORD_MAX = int64_t(1) << 60;
int64_t clamp_coord(int64_t v);
int64_t clamp_coord(double v);  // rounded half away from zero; NaN gives 0

struct Canvas {
  ImageRec* img = nullptr;
  bool clip_on = false;
  int64_t clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;  // inclusive

  explicit Canvas(ImageRec* image) : img(image) {}
  bool usable() const { return img && img->pixels && img->width > 0 && img->height > 0; }
  // The writable area, half-open: image bounds, narrowed by the clip. False
  // when nothing can be written.
  bool bounds(int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) const;
  uint8_t* pixel(int64_t x, int64_t y) const { return img->pixels + ((size_t)y * img->width + (size_t)x) * 4; }
};

// A new image record (all bytes 0: opaque black) of at least 1x1, and a copy.
// Both are collectable like every image value.
ImageRec* make_image(int64_t width, int64_t height);
ImageRec* copy_image(const ImageRec* src);
// Without clearing: the caller writes every pixel at once.
ImageRec* make_image_raw(int64_t width, int64_t height);
// Every pixel 0.0.0 with T = 255, written once.
ImageRec* make_transparent_image(int64_t width, int64_t height);
void set_all_transparent(ImageRec* img);  // T = 255 everywhere

// Opaque writes, clipped.
void set_pixel(Canvas& c, int64_t x, int64_t y, Rgb col);
void fill_span(Canvas& c, int64_t y, int64_t xa, int64_t xb, Rgb col);  // xa..xb inclusive, any order
void fill_rect(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb col);  // inclusive corners

// The same over a clipped rectangle (inclusive corners): translucent fills.
void blend_rect(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb col, double a);
// Lays the colour through an 8-bit coverage mask (0 nothing, 255 full) whose
// top-left lands at (x, y): how rasterised glyphs of an outline font reach
// the canvas.
void blend_mask(Canvas& c, int64_t x, int64_t y, const uint8_t* mask, int64_t w, int64_t h, int64_t stride, Rgb col);

// Aliased line with a square brush: Bresenham from end to end, every point
// painting a square of side 2h+1 where h = (width - 1) / 2 (widths 1 and 2
// give a one-pixel line, 3 and 4 three pixels). Painted row by row from the
// closed form of the walk, so only rows and columns inside the canvas cost.
void thick_line(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb col, int64_t width);
// The point of step n of the Bresenham walk from (x1, y1) to (x2, y2).
void bresenham_point(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t n, int64_t* x, int64_t* y);

// Draws src scaled (nearest neighbour) to w x h at (x, y): w or h below 1 mean
// the source's own size. Each source pixel is laid over the target by its
// opacity; the canvas clip applies when it is on.
void composite_image(Canvas& dst, const ImageRec* src, int64_t x, int64_t y, int64_t w, int64_t h);

// 3x3 filter on the colour channels (transparency unchanged), edges clamped,
// divided by divisor (truncated) plus bias, limited to 0..255.
void convolve3(ImageRec* img, const int kernel[9], int divisor, int bias = 0);

// Rounding of blends: nearest, halves away from zero.
inline uint8_t round_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return (uint8_t)(v + 0.5);
}

// Lays a colour of opacity a (0..1) over one pixel with the "over" operator.
// Inline: the anti-aliased shapes call it for every pixel they touch.
__attribute__((always_inline)) inline void blend_pixel(uint8_t* px, Rgb col, double a) {
  if (!(a > 0)) return;
  if (a >= 1) {
    px[0] = col.r;
    px[1] = col.g;
    px[2] = col.b;
    px[3] = 0;
    return;
  }
  if (px[3] == 0) {
    // Opaque below: the plain mix, computed directly so that halves round
    // exactly (127.5 is 128, not a hair below it).
    double keep = 1.0 - a;
    px[0] = round_byte(px[0] * keep + col.r * a);
    px[1] = round_byte(px[1] * keep + col.g * a);
    px[2] = round_byte(px[2] * keep + col.b * a);
    return;
  }
  double da = 1.0 - px[3] / 255.0;
  double out_a = a + da * (1.0 - a);
  double keep = da * (1.0 - a) / out_a;
  double take = a / out_a;
  px[0] = round_byte(col.r * take + px[0] * keep);
  px[1] = round_byte(col.g * take + px[1] * keep);
  px[2] = round_byte(col.b * take + px[2] * keep);
  px[3] = round_byte((1.0 - a) * px[3]);  // = 255 (1 - out_a), rounded from the exact product
}

// Lays the colour over n pixels in a row by their coverages (0 or less:
// nothing, 1 or more: the colour).
void blend_coverage(uint8_t* px, const float* g, int64_t n, Rgb col);

}  // namespace zorva
