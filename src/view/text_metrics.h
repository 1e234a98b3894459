// Text measured by tables: one table of character widths for a proportional
// sans-serif face at the sizes 8 to 48, a rule for monospaced fonts and a
// table of line heights. Layout (wrapping, tabs, alignment, carets) of ASCII
// text uses only these, so it is the same on every machine, with or without
// a screen; the glyphs painted may be narrower or wider. Characters beyond
// the tables (UTF-8) are measured with the font that paints them.
#pragma once
#include <cstdint>
#include <string>
#include "core/value.h"
#include "graphics/font_text.h"

namespace zorva {

int char_width(unsigned char ch, int64_t size);
int64_t line_height(int64_t size);

// The outline font a face's `font` asks for (family, style, size).
FontRequest font_request(const Value* face);

// Size and kind of a face's font: font/size when an integer above 0 (else
// 12); monospaced when font/name holds "courier", "fixed" or "mono". The
// tables cover the printable ASCII characters; text is UTF-8, and the other
// characters are measured with the font that paints them.
struct FaceFont {
  int64_t size = 12;
  bool mono = false;
  FontRequest request;
  // Plain width of one ASCII character (others count as "?").
  int width(unsigned char ch) const;
  // Plain width of the character that starts at byte i of s: the tables'
  // for ASCII, the painting font's advance (plus the 2 pixels every table
  // width has over its glyph) for the others, one cell in a monospaced
  // font; 0 for the later bytes of a character.
  int width_at(const char* s, size_t n, size_t i) const;

 private:
  mutable TextFont* outline_ = nullptr;
  mutable bool looked_up_ = false;
};
FaceFont face_font(const Value* face);

// Width of n characters as the renderer lays them out: every character after
// the first counts 2 pixels less than its width (never below 0).
int64_t text_width(const FaceFont& f, const char* text, size_t n);

// The face's text when a string, else null; a string at k characters from
// the text's index.
const Value* face_string(const Value* face);
void string_at(Value* out, const Value* s, int64_t k);
// The caret count of a caret word's offset: an integer i counts i - 1
// characters, a string of the text's series its place; false for anything
// else.
bool caret_count(const Value* offset, const Value* text, int64_t* k);

// The natives of text measurement.
void size_text(Value* out, const Value* face);
void textinfo(Value* out, const Value* face, const Value* line_info, const Value* line);
void caret_to_offset(Value* out, const Value* face, const Value* offset);
void offset_to_caret(Value* out, const Value* face, const Value* offset);

}  // namespace zorva
