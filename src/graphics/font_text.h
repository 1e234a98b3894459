// Lines of text painted with outline fonts into the software canvas: the
// font is found by family name and style (bold, italic, underline) at a pixel
// size, and each glyph is laid anti-aliased over the canvas through its
// coverage mask.
//
// Layout is not done here: the caller breaks lines and places them from its
// own metric tables, and within a line the glyphs follow one another by the
// font's own advances, as a system text call draws a string. So line breaks
// and carets stay the same on every machine, and the letters keep their
// designed spacing in any font.
//
// Rendered glyphs are kept per font and size (repainting a window renders
// nothing again); they are dropped when they grow past a few tens of
// megabytes, which only absurd sizes or very many sizes reach. Sizes above
// FONT_EM_MAX pixels are painted at that size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "graphics/canvas.h"

namespace zorva {

constexpr int64_t FONT_EM_MAX = 512;

struct FontRequest {
  std::string family;  // any name the system's font configuration knows
  bool bold = false, italic = false, underline = false;
  int64_t size = 12;  // the em in pixels; below 1 counts as 1
};

struct TextFont;

// The font for the request, or null when no outline font can be had (no font
// libraries or no font files): the caller then paints with the bitmap font.
// The pointer stays valid for the life of the process.
TextFont* text_font(const FontRequest& request);

// Paints the characters (UTF-8; an invalid byte shows as one replacement
// mark, control codes draw nothing and take no room) from the pen at x, with
// the top of the font's ascent at y; an underline runs the length of the line.
void draw_text_line(Canvas& c, TextFont* font, int64_t x, int64_t y, const char* text, size_t n, Rgb col);
// The width those characters take in that font: where a centred or
// right-aligned line must start for its ink to sit where it belongs.
int64_t text_line_width(TextFont* font, const char* text, size_t n);
// The pen position (from the line's start) before each byte and after the
// last, n + 1 entries, rounded as draw_text_line places the glyphs; the bytes
// of one character all stand where it starts.
void text_line_positions(TextFont* font, const char* text, size_t n, int64_t* out);

}  // namespace zorva
