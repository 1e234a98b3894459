// Outline text on the canvas: glyphs stay inside the clip, far-away or huge
// positions paint nothing and cost nothing, widths add up along a line and
// grow with the size. Skipped on a machine without outline fonts.
#include <gtest/gtest.h>
#include <cstring>
#include "graphics/canvas.h"
#include "graphics/font_text.h"

using namespace zorva;

namespace {

TextFont* arial(int64_t size, bool bold = false) {
  FontRequest r;
  r.family = "Arial";
  r.size = size;
  r.bold = bold;
  return text_font(r);
}

int64_t changed(const ImageRec* img, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t n = 0;
  for (int64_t y = y0; y < y1; y++)
    for (int64_t x = x0; x < x1; x++)
      if (img->pixels[(y * img->width + x) * 4] != 255) n++;
  return n;
}

ImageRec* white(int64_t w, int64_t h) {
  ImageRec* img = make_image(w, h);
  memset(img->pixels, 255, (size_t)(w * h * 4));
  for (int64_t i = 0; i < w * h; i++) img->pixels[i * 4 + 3] = 0;
  return img;
}

}  // namespace

TEST(FontText, GlyphsStayInsideTheClip) {
  TextFont* f = arial(24);
  if (!f) GTEST_SKIP() << "no outline fonts on this machine";
  ImageRec* img = white(200, 60);
  Canvas c(img);
  c.clip_on = true;
  c.clip_x1 = 50, c.clip_y1 = 10, c.clip_x2 = 99, c.clip_y2 = 29;
  const char* text = "Wide text WWW across the clip";
  draw_text_line(c, f, 10, 5, text, strlen(text), Rgb{});
  EXPECT_GT(changed(img, 50, 10, 100, 30), 50);
  EXPECT_EQ(changed(img, 0, 0, 200, 10), 0);
  EXPECT_EQ(changed(img, 0, 30, 200, 60), 0);
  EXPECT_EQ(changed(img, 0, 0, 50, 60), 0);
  EXPECT_EQ(changed(img, 100, 0, 200, 60), 0);
}

TEST(FontText, FarAwayAndHugeTextPaintsNothing) {
  TextFont* f = arial(FONT_EM_MAX * 1000);
  if (!f) GTEST_SKIP() << "no outline fonts on this machine";
  ImageRec* img = white(40, 40);
  Canvas c(img);
  const char* text = "Far";
  int64_t far = CANVAS_COORD_MAX * 4;
  draw_text_line(c, f, far, 0, text, 3, Rgb{});
  draw_text_line(c, f, -far, 0, text, 3, Rgb{});
  draw_text_line(c, f, 0, far, text, 3, Rgb{});
  draw_text_line(c, f, 0, -far, text, 3, Rgb{});
  draw_text_line(c, nullptr, 0, 0, text, 3, Rgb{});
  EXPECT_EQ(changed(img, 0, 0, 40, 40), 0);
  // A huge size is painted at the largest em: its glyphs are still there.
  draw_text_line(c, f, -30, -300, "H", 1, Rgb{});
  EXPECT_GT(changed(img, 0, 0, 40, 40), 100);
}

TEST(FontText, WidthsAddUpAndGrowWithSize) {
  int64_t ab = text_line_width(arial(12), "ab", 2);
  int64_t a = text_line_width(arial(12), "a", 1), b = text_line_width(arial(12), "b", 1);
  if (!arial(12)) GTEST_SKIP() << "no outline fonts on this machine";
  EXPECT_NEAR(ab, a + b, 1);
  int64_t w12 = text_line_width(arial(12), "Hamburgefonts", 13);
  int64_t w24 = text_line_width(arial(24), "Hamburgefonts", 13);
  int64_t bold = text_line_width(arial(12, true), "Hamburgefonts", 13);
  EXPECT_NEAR(w24, 2 * w12, 2);
  EXPECT_GT(bold, w12);
  // Control codes take no room.
  EXPECT_EQ(text_line_width(arial(12), "a\r\001b", 4), ab);
}
