// Internals of the molder shared by its files: the output helpers that write
// straight into a characters series (one reservation per run of text, no
// intermediate strings), and the writers of the scalar types.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "core/series.h"
#include "core/value.h"

namespace zorva {

// Reserves room for n more characters and returns the write position. Raises
// "out-of-range" when the text would outgrow the largest series.
char* out_reserve(Series* out, size_t n);
// Ends a run started by out_reserve at `end`, keeping the terminator.
inline void out_commit(Series* out, char* end) {
  out->length = (int32_t)(end - series_chars(out));
  *end = 0;
}
inline void out_bytes(Series* out, const void* p, size_t n) {
  if (!n) return;
  char* w = out_reserve(out, n);
  memcpy(w, p, n);
  out_commit(out, w + n);
}
inline void out_byte(Series* out, char c) {
  char* w = out_reserve(out, 1);
  *w++ = c;
  out_commit(out, w);
}
inline void out_cstr(Series* out, const char* s) { out_bytes(out, s, strlen(s)); }
void out_newline_indent(Series* out, int depth);  // LF and depth x 4 spaces
void out_int(Series* out, int64_t i);

// Scalar writers (mold_scalar.cpp).
// exact: the shortest digits that read back as the same double, else "%.15g".
void mold_decimal(Series* out, double d, bool exact);
void mold_time(Series* out, int64_t secs, int32_t ns);
void mold_date(Series* out, const Value* v);
// exact: also the third and fourth decimals when they are not zero.
void mold_money(Series* out, int64_t amount, bool exact);
void mold_tuple(Series* out, const Value* v);
void mold_char(Series* out, uint8_t c, bool mold);
// Characters escaped for molded files, urls, emails, issues and tags.
void mold_escaped(Series* out, const char* p, size_t n);
// A molded file!: %name, or %"name" when the plain form would not read back
// as the same file (delimiters, escapes, empty or over-long names).
void mold_file(Series* out, const char* p, size_t n);
void mold_string(Series* out, const char* p, size_t n);  // quoted or braced
void mold_binary(Series* out, const uint8_t* p, size_t n);
void mold_bitset(Series* out, const Value* v);
void mold_image(Series* out, const Value* v);

// The characters of a text value from its position (clamped to the series).
inline const char* text_from(const Value* v, size_t* n) {
  Series* s = v->u.ser;
  if (!s) {
    *n = 0;
    return "";
  }
  int64_t i = v->index < 0 ? 0 : v->index;
  if (i > s->length) i = s->length;
  *n = (size_t)(s->length - i);
  return series_chars(s) + i;
}

}  // namespace zorva
