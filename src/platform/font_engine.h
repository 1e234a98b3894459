// Outline fonts for painting text: fontconfig turns a family name and a style
// into a font file ("Arial" becomes Liberation Sans through the system's
// metric aliases, an unknown name becomes the system's default family), and
// FreeType turns that file's glyphs into anti-aliased coverage masks.
//
// Neither library is linked into the program: both are opened when the first
// text is painted. Start-up never pays for them, and a machine without them
// (or without any font file) simply has no outline faces; the caller then
// paints with its own bitmap font.
//
// Faces are kept for the life of the process, one per family, style and pixel
// size asked for: they are small (one FreeType face object per font file is
// shared by all sizes of it, the size being set again when a glyph of another
// size is rendered). Masks are not cached here; the caller keeps what it
// wants to reuse.
#pragma once
#include <cstdint>

namespace zorva {

struct OutlineFace;

// Vertical metrics of a face at its pixel size, in whole pixels.
struct OutlineMetrics {
  int ascender = 0;  // from the baseline up to the top of the tallest glyphs
  int descender = 0;  // from the baseline down (positive)
  int underline_offset = 1;  // from the baseline down to the underline's top row
  int underline_thickness = 1;  // at least 1
};

// One rendered glyph. The mask is width x height bytes of coverage (0 none,
// 255 full), rows pitch bytes apart, and stays valid until the next render.
struct GlyphCoverage {
  const uint8_t* mask = nullptr;
  int width = 0, height = 0, pitch = 0;
  int left = 0;  // from the pen to the mask's left column
  int top = 0;  // from the baseline up to the mask's top row
  double advance = 0;  // how far the pen moves, in pixels
};

// The face of that family and style at an em of that many pixels (1 and
// more; the caller bounds it). Bold and italic take the family's own bold and
// italic files when it has them, else they are made from the regular
// outlines. Null when the font libraries or every font file are missing.
OutlineFace* find_outline_face(const char* family, bool bold, bool italic, int pixels);
const OutlineMetrics& outline_metrics(const OutlineFace* face);
// Renders the glyph of a Unicode code point; false when the face cannot.
// A code the font lacks comes from the fallback family (DejaVu Sans) when
// that has it, else renders as the font's own "missing" glyph.
bool render_glyph(OutlineFace* face, uint32_t code, GlyphCoverage* out);

}  // namespace zorva
