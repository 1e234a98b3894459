// The canvas primitives against plain reference versions: the closed-form
// Bresenham walk and the row-by-row thick line against the error-term walk
// that paints a square at every point; coverage of polygons against exact
// areas; the "over" blend at its corners.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
#include "graphics/antialias.h"
#include "graphics/canvas.h"

using namespace zorva;

namespace {

// The textbook walk: error term dx - dy, x stepped when twice the error is
// above -dy, y when it is below dx, every point from end to end included.
std::vector<std::pair<int64_t, int64_t>> reference_walk(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  std::vector<std::pair<int64_t, int64_t>> pts;
  int64_t dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
  int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx - dy;
  for (;;) {
    pts.push_back({x1, y1});
    if (x1 == x2 && y1 == y2) break;
    int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x1 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y1 += sy;
    }
  }
  return pts;
}

void reference_line(ImageRec* img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width) {
  int64_t h = ((width < 1 ? 1 : width) - 1) / 2;
  for (auto [x, y] : reference_walk(x1, y1, x2, y2))
    for (int64_t v = y - h; v <= y + h; v++)
      for (int64_t u = x - h; u <= x + h; u++)
        if (u >= 0 && v >= 0 && u < img->width && v < img->height) {
          uint8_t* p = img->pixels + (v * img->width + u) * 4;
          p[0] = 255;
          p[3] = 0;
        }
}

TEST(Raster, ClosedFormWalkMatchesTheErrorTermWalk) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-40, 40);
  for (int k = 0; k < 3000; k++) {
    int64_t x1 = d(rng), y1 = d(rng), x2 = d(rng), y2 = d(rng);
    auto pts = reference_walk(x1, y1, x2, y2);
    for (size_t n = 0; n < pts.size(); n++) {
      int64_t x, y;
      bresenham_point(x1, y1, x2, y2, (int64_t)n, &x, &y);
      ASSERT_EQ(x, pts[n].first) << x1 << "," << y1 << " " << x2 << "," << y2 << " step " << n;
      ASSERT_EQ(y, pts[n].second) << x1 << "," << y1 << " " << x2 << "," << y2 << " step " << n;
    }
  }
}

TEST(Raster, ThickLineMatchesSquaresAlongTheWalk) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> d(-12, 36), w(0, 7);
  for (int k = 0; k < 2000; k++) {
    ImageRec* a = make_image(24, 20);
    ImageRec* b = make_image(24, 20);
    int64_t x1 = d(rng), y1 = d(rng), x2 = d(rng), y2 = d(rng), width = w(rng);
    Canvas c(a);
    thick_line(c, x1, y1, x2, y2, Rgb{255, 0, 0}, width);
    reference_line(b, x1, y1, x2, y2, width);
    ASSERT_EQ(0, memcmp(a->pixels, b->pixels, 24 * 20 * 4))
        << x1 << "," << y1 << " " << x2 << "," << y2 << " width " << width;
  }
}

TEST(Raster, ThickLineHonoursTheClip) {
  ImageRec* img = make_image(10, 10);
  Canvas c(img);
  c.clip_on = true;
  c.clip_x1 = c.clip_y1 = 2;
  c.clip_x2 = c.clip_y2 = 4;
  thick_line(c, 0, 3, 9, 3, Rgb{9, 9, 9}, 1);
  for (int x = 0; x < 10; x++) EXPECT_EQ(img->pixels[(3 * 10 + x) * 4], (x >= 2 && x <= 4) ? 9 : 0) << x;
}

double coverage_sum(const Coverage& cov) {
  double s = 0;
  for (int64_t i = 0; i < cov.w * cov.h; i++) s += cov.cell[i];
  return s;
}

TEST(Raster, PolygonCoverageIsItsArea) {
  ImageRec* img = make_image(40, 40);
  Canvas c(img);
  struct Case {
    std::vector<double> xs, ys;
    double area;
  };
  const Case cases[] = {
      {{1.5, 11.5, 11.5, 1.5}, {1.5, 1.5, 11.5, 11.5}, 100},  // square on pixel centres
      {{0, 20, 0}, {0, 0, 20}, 200},  // right triangle, hypotenuse across pixels
      {{2.25, 30.75, 30.75, 2.25}, {3.125, 3.125, 9.875, 9.875}, 28.5 * 6.75},
      {{10, 10, 30, 30}, {10, 30, 30, 10}, 400},  // the other winding
  };
  for (const Case& k : cases) {
    Coverage cov = new_coverage(c, 0, 0, 40, 40, 0);
    cover_polygon(cov, k.xs.data(), k.ys.data(), k.xs.size());
    EXPECT_NEAR(coverage_sum(cov), k.area, 1e-3);
  }
}

TEST(Raster, CoverageAddsAndIsClampedWhenApplied) {
  ImageRec* img = make_image(4, 1);
  Canvas c(img);
  Coverage cov = new_coverage(c, 0, 0, 4, 1, 0);
  double xs[] = {0, 3, 3, 0}, ys[] = {0, 0, 1, 1};
  double xs2[] = {1, 4, 4, 1};
  cover_polygon(cov, xs, ys, 4);
  cover_polygon(cov, xs2, ys, 4);
  EXPECT_FLOAT_EQ(cov.at(0, 0), 1);
  EXPECT_FLOAT_EQ(cov.at(1, 0), 2);
  EXPECT_FLOAT_EQ(cov.at(3, 0), 1);
  apply_coverage(cov, c, Rgb{100, 100, 100});
  for (int x = 0; x < 4; x++) EXPECT_EQ(img->pixels[x * 4], 100);
}

TEST(Raster, OverBlendKeepsOpaqueOpaqueAndColoursOnTransparent) {
  uint8_t opaque[4] = {0, 0, 200, 0};
  blend_pixel(opaque, Rgb{200, 100, 0}, 0.8);
  EXPECT_EQ(opaque[0], 160);
  EXPECT_EQ(opaque[1], 80);
  EXPECT_EQ(opaque[2], 40);
  EXPECT_EQ(opaque[3], 0);
  uint8_t clear[4] = {0, 0, 0, 255};
  blend_pixel(clear, Rgb{200, 100, 0}, 0.5);
  EXPECT_EQ(clear[0], 200);
  EXPECT_EQ(clear[1], 100);
  EXPECT_EQ(clear[2], 0);
  EXPECT_EQ(clear[3], 128);
  uint8_t half[4] = {10, 10, 10, 100};
  blend_pixel(half, Rgb{1, 2, 3}, 0);
  EXPECT_EQ(half[0], 10);
  EXPECT_EQ(half[3], 100);
}

TEST(Raster, MaskAndTranslucentRectBlendInsideTheClip) {
  ImageRec* img = make_image(4, 2);
  Canvas c(img);
  c.clip_on = true;
  c.clip_x1 = 1;
  c.clip_y1 = 0;
  c.clip_x2 = 3;
  c.clip_y2 = 0;
  const uint8_t mask[] = {255, 255, 128, 0, 255, 255};
  blend_mask(c, 0, 0, mask, 3, 2, 3, Rgb{200, 0, 0});
  EXPECT_EQ(img->pixels[0], 0);  // outside the clip
  EXPECT_EQ(img->pixels[4], 200);  // full coverage
  EXPECT_EQ(img->pixels[8], 100);  // half
  EXPECT_EQ(img->pixels[(4 + 1) * 4], 0);  // second row is clipped
  c.clip_on = false;
  blend_rect(c, 3, 1, 100, 100, Rgb{0, 0, 100}, 0.5);
  EXPECT_EQ(img->pixels[(4 + 3) * 4 + 2], 50);
  EXPECT_EQ(img->pixels[(4 + 3) * 4 + 3], 0);
}

TEST(Raster, HugeShapesCostOnlyTheirVisiblePart) {
  ImageRec* img = make_image(16, 16);
  Canvas c(img);
  PolySet set;
  add_disc(set, 8, 8, 1e14);
  add_segment(set, CAP_ROUND, -1e15, 3, 1e15, 3, 1e13);
  paint_polyset(c, set, Rgb{7, 7, 7});
  EXPECT_EQ(img->pixels[0], 7);
  thick_line(c, -(int64_t(1) << 62), 0, int64_t(1) << 62, 5, Rgb{1, 1, 1}, int64_t(1) << 62);
  EXPECT_EQ(img->pixels[(15 * 16 + 15) * 4], 1);
}

// The 3x3 filter as written down: from a whole copy, every pixel and
// channel summed with clamped neighbours. The filter itself works row by row
// in place, four pixels at a time inside a row; images from one pixel to a
// few vector widths, and the three kernels the effects use, cover its
// edges, its remainders and its saturation.
TEST(Raster, FilterMatchesThePlainConvolution) {
  const int kernels[3][9] = {
      {0, 1, 0, 1, 1, 1, 0, 1, 0}, {0, -1, 0, -1, 8, -1, 0, -1, 0}, {-1, -1, 0, -1, 0, 1, 0, 1, 1}};
  const int divisors[3] = {5, 4, 1}, biases[3] = {0, 0, 127};
  std::mt19937 rng(7);
  for (int w = 1; w <= 11; w++)
    for (int h = 1; h <= 4; h++)
      for (int f = 0; f < 3; f++) {
        ImageRec* img = make_image(w, h);
        for (int i = 0; i < w * h * 4; i++) img->pixels[i] = (uint8_t)rng();
        std::vector<uint8_t> src(img->pixels, img->pixels + w * h * 4);
        convolve3(img, kernels[f], divisors[f], biases[f]);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++)
            for (int ch = 0; ch < 4; ch++) {
              int want = src[(y * w + x) * 4 + ch];
              if (ch < 3) {
                int sum = 0;
                for (int r = 0; r < 3; r++)
                  for (int q = 0; q < 3; q++) {
                    int sy = std::clamp(y + r - 1, 0, h - 1), sx = std::clamp(x + q - 1, 0, w - 1);
                    sum += kernels[f][r * 3 + q] * src[(sy * w + sx) * 4 + ch];
                  }
                want = std::clamp(sum / divisors[f] + biases[f], 0, 255);
              }
              ASSERT_EQ(img->pixels[(y * w + x) * 4 + ch], want)
                  << w << "x" << h << " kernel " << f << " at " << x << "," << y << " channel " << ch;
            }
      }
}

}  // namespace
