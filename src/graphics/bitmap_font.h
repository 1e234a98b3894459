// The built-in bitmap font: glyphs for the character codes 32 to 126 in cells
// 6 pixels wide and 9 high (8 rows of glyph and one of leading), scaled by
// whole factors 1 to 8. It needs no font files, so images drawn with text are
// the same on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include "graphics/canvas.h"

namespace zorva {

// The 8 rows of a glyph from the top, bit 7 the leftmost column; null for a
// code without a glyph.
const uint8_t* bitmap_glyph(unsigned char code);

// Paints text from (x, y): NUL ends it, a line feed starts a new line 9 x scale
// below x, codes without a glyph advance the pen without painting.
void bitmap_text(Canvas& c, int64_t x, int64_t y, const char* text, size_t len, int64_t scale, Rgb col);

}  // namespace zorva
