// `to` and its family: the to-* natives, as-string, as-binary, dehex, to-hex.
//
// convert_value is one switch on the target type; each row reads the source
// value and builds a new one, except where the result is documented to share
// the source's series (to string! of a string, to block! of a block, to paren!
// of a block). Text is read from a series value's position, and numbers in
// text are read with the scanner's own conversions (saturating integers, the
// longest decimal prefix), so `to integer! "  42abc"` reads 42.
#include "natives/convert.h"
#include "natives/bitset.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/function.h"
#include "eval/object.h"
#include "natives/byte_view.h"
#include "core/calendar.h"
#include "core/arith.h"
#include "core/compare.h"
#include "natives/make.h"
#include "text/mold.h"
#include "text/scan.h"

namespace zorva {

// ---------------------------------------------------------------------------
// Reading numbers from text

static inline bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Only ASCII digits count; bytes of other scripts never start or continue a number.
static inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Returns end when only blanks remain. A view with no data has a null start and a null end, so
// this returns null, which the callers test before reading.
static const uint8_t* skip_space(const uint8_t* p, const uint8_t* end) {
  while (p < end && is_space(*p)) p++;
  return p;
}

// An optional sign and decimal digits, saturating at the limits; false when
// no digit was read (p is then left where it was).
static bool read_integer(const uint8_t*& p, const uint8_t* end, int64_t lo, int64_t hi, int64_t* out) {
  const uint8_t* q = p;
  bool neg = false;
  // A lone sign with no digit after it fails and leaves p untouched, so "-x" reads as no number at
  // all.
  if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
  if (q >= end || !is_digit(*q)) return false;
  // Accumulate the magnitude in unsigned arithmetic, stopping growth at the limit.
  uint64_t limit = neg ? (uint64_t)0 - (uint64_t)lo : (uint64_t)hi;
  uint64_t mag = 0;
  for (; q < end && is_digit(*q); q++) {
    // Once the magnitude passes the limit, further digits are still consumed but no longer added,
    // so p ends after the whole digit run. For example, with the int32 bounds, "99999999999" stops
    // growing at 9999999999 and is then clamped to 2147483647.
    if (mag > limit) continue;
    mag = mag * 10 + (uint64_t)(*q - '0');
  }
  // Clamping before negating keeps the result inside [lo, hi]. For a negative number the limit is
  // the magnitude of lo, one more than hi, so "-2147483648" reads exactly under the int32 bounds.
  if (mag > limit) mag = limit;
  *out = neg ? (int64_t)((uint64_t)0 - mag) : (int64_t)mag;
  p = q;
  return true;
}

// to-integer, pairs and path pieces use the full 64-bit range; tuple parts use the 32-bit range
// and are then clamped to a byte.
static bool read_int64(const uint8_t*& p, const uint8_t* end, int64_t* out) {
  return read_integer(p, end, INT64_MIN, INT64_MAX, out);
}
static bool read_int32(const uint8_t*& p, const uint8_t* end, int64_t* out) {
  return read_integer(p, end, INT32_MIN, INT32_MAX, out);
}

// The longest prefix that forms a decimal number; false when it holds no digit.
static bool read_decimal(const uint8_t*& p, const uint8_t* end, double* out) {
  const uint8_t* q = p;
  if (q < end && (*q == '+' || *q == '-')) q++;
  bool digits = false;
  while (q < end && is_digit(*q)) {
    q++;
    digits = true;
  }
  // A point counts only when a digit stands on at least one side of it. So "1." and "-.5" are
  // taken whole, while a bare "." or "+" yields no number and p stays put.
  if (q < end && *q == '.') {
    const uint8_t* f = q + 1;
    bool frac = false;
    while (f < end && is_digit(*f)) {
      f++;
      frac = true;
    }
    if (digits || frac) {
      q = f;
      digits = true;
    }
  }
  if (!digits) return false;
  // An exponent is taken only when a digit follows the e and its optional sign, so "2e" and "2e+"
  // both read as 2 with p left before the e.
  if (q < end && (*q == 'e' || *q == 'E')) {
    const uint8_t* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) e++;
    if (e < end && is_digit(*e)) {
      while (e < end && is_digit(*e)) e++;
      q = e;
    }
  }
  // The accepted prefix is copied so that strtod sees exactly those characters. On the series text
  // it could read past them, for instance taking "0x10" as sixteen where the scan above stopped
  // after the 0.
  std::string text(reinterpret_cast<const char*>(p), (size_t)(q - p));
  *out = strtod(text.c_str(), nullptr);
  p = q;
  return true;
}

// ---------------------------------------------------------------------------
// Small helpers

static ByteView text_of(const Value* v) { return bytes_from_position(v); }

// The form text of any value; `holder` keeps the new string alive.
static ByteView form_of(const Value* v, Value* holder) {
  // Molding into holder rather than a temporary keeps the string referenced for as long as the
  // caller uses the returned view of its bytes.
  mold_to_string(holder, v, false);
  return bytes_from_position(holder);
}

static void new_text(Value* out, Type t, ByteView b) {
  // A view with no data pointer is passed as an empty literal, so init_text never receives a null
  // pointer.
  init_text(out, t, reinterpret_cast<const char*>(b.p ? b.p : reinterpret_cast<const uint8_t*>("")), b.n);
}

static Spelling* spelling_of(ByteView b) {
  return intern(reinterpret_cast<const char*>(b.p ? b.p : reinterpret_cast<const uint8_t*>("")), b.n);
}

// The elements of a value series from the value's position.
static int64_t elements_of(const Value* v, const Value** first) {
  Series* s = v->u.ser;
  if (!s) {
    *first = nullptr;
    return 0;
  }
  // A position outside the series is clamped into [0, length], so an index past the tail gives
  // zero elements instead of a negative count. For example, index 5 in a three-value block returns
  // 0.
  int64_t at = v->index < 0 ? 0 : v->index;
  if (at > s->length) at = s->length;
  *first = series_values(s) + at;
  return s->length - at;
}

// An element of a block read as a number: integer, decimal (rounded), char.
static int64_t element_number(const Value* e) {
  // Decimals round halves away from zero and any other type counts as 0, so [1.5 2.4 #"A" "x"]
  // reads as 2, 2, 65 and 0.
  switch (e->type) {
    case T_INTEGER: return e->u.i;
    case T_DECIMAL: return round64(e->u.d);
    case T_CHAR: return e->u.c;
    default: return 0;
  }
}

// Clearing the value first leaves no stale payload beside the tuple bytes. A tuple of three or
// fewer parts gets 255 in its fourth byte. The n bytes are copied into u.tup, and callers pass at
// most ten.
static void init_tuple_bytes(Value* out, const uint8_t* bytes, int n) {
  init_none(out);
  out->type = T_TUPLE;
  out->count = (uint8_t)n;
  memcpy(out->u.tup, bytes, (size_t)n);
  if (n <= 3) out->u.tup[3] = 255;
}

// Out-of-range numbers saturate rather than wrap: -5 becomes 0 and 300 becomes 255.
static inline uint8_t clamp_byte(int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// The first value of a text when it is of the wanted type.
static bool first_loaded(const Value* str, Type want, Value* out) {
  // The whole text is loaded but only its first value is tested, so "10:30 x" yields a time while
  // "x 10:30" yields nothing.
  ByteView b = text_of(str);
  Value blk;
  load_text(&blk, reinterpret_cast<const char*>(b.p ? b.p : reinterpret_cast<const uint8_t*>("")), b.n, nullptr);
  if (!blk.u.ser || blk.u.ser->length < 1 || series_values(blk.u.ser)[0].type != want) return false;
  *out = series_values(blk.u.ser)[0];
  return true;
}

// ---------------------------------------------------------------------------
// Charsets

static inline void set_bit(uint8_t* bits, unsigned c) { bits[c >> 3] |= (uint8_t)(1u << (c & 7)); }

// Bits are only ever ORed in, so repeated or overlapping elements are harmless. String bytes of
// 128 and above are ignored, binary bytes may set any of the 256 bits, and a bitset contributes at
// most its first 32 bytes.
static void charset_element(uint8_t* bits, const Value* e) {
  switch (e->type) {
    case T_CHAR: set_bit(bits, e->u.c); break;
    case T_STRING: {
      ByteView b = text_of(e);
      for (size_t i = 0; i < b.n; i++)
        if (b.p[i] < 128) set_bit(bits, b.p[i]);
      break;
    }
    case T_BINARY: {
      ByteView b = bytes_binary_whole(e);
      for (size_t i = 0; i < b.n; i++) set_bit(bits, b.p[i]);
      break;
    }
    case T_BITSET:
      if (e->u.ser)
        for (int i = 0; i < 32 && i < e->u.ser->length; i++) bits[i] |= series_bytes(e->u.ser)[i];
      break;
    default: break;
  }
}

void make_charset(Value* out, const Value* spec) {
  // A block spec follows the same rules as `charset`, char ranges included.
  if (spec->type == T_BLOCK) {
    bitset_from_spec(out, spec);
    return;
  }
  // A non-block spec acts as a single charset element; a type charset_element ignores leaves all
  // 32 bytes clear.
  uint8_t bits[32] = {0};
  charset_element(bits, spec);
  Series* s = series_make(SK_BYTES, 32);
  series_append_bytes(s, bits, 32);
  init_series(out, T_BITSET, s);
}

// ---------------------------------------------------------------------------
// Empty series from a size hint

void make_empty_series(Value* out, Type t, const Value* hint) {
  // Only an integer hint is read; a missing or non-integer hint means zero.
  int64_t n = 0;
  if (hint && hint->type == T_INTEGER) n = hint->u.i;
  // Only hints above SERIES_MAX raise, and the error carries the number as text; negative hints
  // quietly become zero.
  if (n > SERIES_MAX) {
    char text[32];
    snprintf(text, sizeof text, "%lld", (long long)n);
    raise_error("out-of-range", text);
  }
  if (n < 0) n = 0;
  // The number is only a hint: honour modest ones, but never claim a huge
  // block of memory up front for a series that may stay small.
  int32_t kind = is_block_type(t) ? SK_VALUES : t == T_BINARY || t == T_BITSET ? SK_BYTES : SK_CHARS;
  // The capacity is capped at 1<<20 values or 1<<24 bytes and never below eight values or one
  // byte. So a string hint of 100000000 gets capacity 16777216, and a hint of 0 still gets a
  // buffer.
  int64_t cap_limit = kind == SK_VALUES ? (1 << 20) : (1 << 24);
  int64_t cap = n < cap_limit ? n : cap_limit;
  if (cap < 1) cap = kind == SK_VALUES ? 8 : 1;
  init_series(out, t, series_make(kind, cap));
}

// ---------------------------------------------------------------------------
// The conversion table

static void to_integer(Value* out, const Value* v) {
  switch (v->type) {
    case T_LOGIC: init_integer(out, v->u.logic ? 1 : 0); return;
    case T_INTEGER: init_integer(out, v->u.i); return;
    // Decimals truncate toward zero and saturate, so 2.9 gives 2 and -2.9 gives -2.
    case T_DECIMAL: init_integer(out, truncate64(v->u.d)); return;
    case T_CHAR: init_integer(out, v->u.c); return;
    case T_PAIR: init_integer(out, v->u.pair.x); return;
    case T_TIME: init_integer(out, v->u.time.secs); return;
    // Money holds ten-thousandths, so dividing drops the fraction toward zero: 12.3456, held as
    // 123456, gives 12.
    case T_MONEY: init_integer(out, v->u.i / 10000); return;
    case T_STRING: {
      ByteView b = text_of(v);
      const uint8_t* p = b.p;
      const uint8_t* end = b.p + b.n;
      // Leading blanks are skipped and anything after the digits is ignored. Only text with no
      // digit at its start raises invalid-arg, which quotes the whole string from its position.
      p = skip_space(p, end);
      int64_t n;
      if (!p || !read_int64(p, end, &n)) {
        std::string text(b.p ? reinterpret_cast<const char*>(b.p) : "", b.n);
        raise_error("invalid-arg", "to-integer", text.c_str());
      }
      init_integer(out, n);
      return;
    }
    // Types without a row, such as none, give 0 rather than an error.
    default: init_integer(out, 0); return;
  }
}

static void to_decimal(Value* out, const Value* v) {
  switch (v->type) {
    case T_INTEGER: init_decimal(out, (double)v->u.i); return;
    case T_DECIMAL: *out = *v; return;
    // The nanoseconds become the fraction, so a time of 1 second and 500000000 ns reads as 1.5.
    case T_TIME: init_decimal(out, (double)v->u.time.secs + (double)v->u.time.ns / 1e9); return;
    case T_MONEY: init_decimal(out, (double)v->u.i / 10000); return;
    case T_STRING: {
      ByteView b = text_of(v);
      const uint8_t* end = b.p + b.n;
      const uint8_t* p = skip_space(b.p, end);
      double d = 0;
      // Unlike to_integer, text with no number quietly gives 0.0 instead of raising.
      if (!p || !read_decimal(p, end, &d)) d = 0;
      init_decimal(out, d);
      return;
    }
    default: init_decimal(out, 0.0); return;
  }
}

static void to_char(Value* out, const Value* v) {
  switch (v->type) {
    case T_CHAR: *out = *v; return;
    // Only the low byte of the integer is kept, so 321 gives the char with code 65.
    case T_INTEGER: init_char(out, (uint8_t)v->u.i); return;
    case T_STRING: {
      ByteView b = text_of(v);
      // Only the first byte of the text is taken; an empty string gives char 0.
      init_char(out, b.n ? b.p[0] : 0);
      return;
    }
    default: init_char(out, 0); return;
  }
}

// The low 32 bits are split, most significant byte first. A final byte of 255 shortens the tuple
// to three parts, matching how init_tuple_bytes fills three-part tuples. So 168496383 (hex
// 0A0B0CFF) gives 10.11.12, while 168496384 gives 10.11.13.0.
static void tuple_from_number(Value* out, int64_t n) {
  uint32_t u = (uint32_t)n;
  uint8_t bytes[4] = {(uint8_t)(u >> 24), (uint8_t)(u >> 16), (uint8_t)(u >> 8), (uint8_t)u};
  init_tuple_bytes(out, bytes, 4);
  if (bytes[3] == 255) out->count = 3;
}

static void to_tuple(Value* out, const Value* v) {
  switch (v->type) {
    case T_INTEGER: tuple_from_number(out, v->u.i); return;
    case T_DECIMAL: tuple_from_number(out, round64(v->u.d)); return;
    case T_CHAR: tuple_from_number(out, v->u.c); return;
    case T_TUPLE: *out = *v; return;
    case T_PAIR: {
      // Each coordinate is clamped to a byte and the third part is 0, so 300x-2 gives 255.0.0.
      uint8_t bytes[3] = {clamp_byte(v->u.pair.x), clamp_byte(v->u.pair.y), 0};
      init_tuple_bytes(out, bytes, 3);
      return;
    }
    case T_STRING: {
      ByteView b = text_of(v);
      const uint8_t* p = b.p;
      const uint8_t* end = b.p + b.n;
      uint8_t bytes[10] = {0};
      int n = 0;
      // Parts are dot-separated integers, at most ten; reading stops at the first character that
      // is neither a digit nor a dot. An empty place between dots stores 0, so "1..3" gives 1.0.3.
      // One or two parts are padded to three with zeros, and text with no part gives a tuple of
      // zero parts.
      while (p && n < 10) {
        int64_t c = 0;
        bool had = read_int32(p, end, &c);
        if (!had && !(p < end && *p == '.')) break;
        bytes[n++] = clamp_byte(c);
        if (p < end && *p == '.') p++;
        else break;
      }
      init_tuple_bytes(out, bytes, n > 0 && n < 3 ? 3 : n);
      return;
    }
    case T_BINARY: {
      ByteView b = text_of(v);
      uint8_t bytes[4] = {0, 0, 0, 255};
      // At most the first four bytes from the position are used. Fewer than four give a three-part
      // tuple with the missing parts 0, so #{0102} becomes 1.2.0.
      size_t k = b.n < 4 ? b.n : 4;
      memcpy(bytes, b.p ? b.p : bytes, k);
      if (k == 4) init_tuple_bytes(out, bytes, 4);
      else {
        if (k < 3) bytes[2] = 0;
        if (k < 2) bytes[1] = 0;
        if (k < 1) bytes[0] = 0;
        init_tuple_bytes(out, bytes, 3);
      }
      return;
    }
    case T_BLOCK:
    case T_PAREN: {
      const Value* e;
      int64_t n = elements_of(v, &e);
      // More than ten elements raises. Each element is read as a number and clamped, so [1 300 -4]
      // gives 1.255.0.
      if (n > 10) raise_error("out-of-range", "11");
      uint8_t bytes[10] = {0};
      for (int64_t i = 0; i < n; i++) bytes[i] = clamp_byte(element_number(&e[i]));
      init_tuple_bytes(out, bytes, (int)n);
      return;
    }
    default: *out = *v; return;
  }
}

static void to_pair(Value* out, const Value* v) {
  switch (v->type) {
    case T_INTEGER: init_pair(out, v->u.i, v->u.i); return;
    case T_DECIMAL: {
      int64_t n = round64(v->u.d);
      init_pair(out, n, n);
      return;
    }
    case T_CHAR: init_pair(out, v->u.c, v->u.c); return;
    case T_TUPLE: init_pair(out, v->u.tup[0], v->u.tup[1]); return;
    case T_PAIR: *out = *v; return;
    case T_STRING: {
      ByteView b = text_of(v);
      const uint8_t* end = b.p + b.n;
      const uint8_t* p = skip_space(b.p, end);
      // Text reads as X or XxY, with either case of x. A lone number fills both coordinates, so
      // "5" gives 5x5; a missing number gives 0, so "3x" gives 3x0 and "x7" gives 0x7.
      int64_t x = 0, y;
      if (p) read_int64(p, end, &x);
      y = x;
      if (p && p < end && (*p == 'x' || *p == 'X')) {
        p++;
        y = 0;
        read_int64(p, end, &y);
      }
      init_pair(out, x, y);
      return;
    }
    case T_BLOCK:
    case T_PAREN: {
      const Value* e;
      int64_t n = elements_of(v, &e);
      // A one-element block repeats its value, so [3] gives 3x3; an empty block gives 0x0.
      int64_t x = n > 0 ? element_number(&e[0]) : 0;
      int64_t y = n > 1 ? element_number(&e[1]) : x;
      init_pair(out, x, y);
      return;
    }
    default: init_pair(out, 0, 0); return;
  }
}

static void to_binary(Value* out, const Value* v) {
  switch (v->type) {
    case T_CHAR: init_binary(out, &v->u.c, 1); return;
    // A tuple yields its parts as bytes, never more than ten.
    case T_TUPLE: init_binary(out, v->u.tup, v->count > 10 ? 10 : v->count); return;
    case T_STRING: {
      ByteView b = text_of(v);
      init_binary(out, b.p, b.n);
      return;
    }
    case T_BINARY: *out = *v; return;
    case T_IMAGE: {
      ImageRec* img = v->u.img;
      size_t pixels = img && img->pixels ? (size_t)img->width * img->height : 0;
      Series* s = series_make(SK_BYTES, (int64_t)(pixels * 4));
      uint8_t* d = series_bytes(s);
      // Each pixel is four bytes. The first and third are exchanged and the other two copied in
      // place, so the binary's byte order differs from the image buffer's; an image without pixels
      // gives an empty binary.
      for (size_t i = 0; i < pixels; i++) {
        const uint8_t* px = img->pixels + i * 4;
        d[i * 4] = px[2];
        d[i * 4 + 1] = px[1];
        d[i * 4 + 2] = px[0];
        d[i * 4 + 3] = px[3];
      }
      s->length = (int32_t)(pixels * 4);
      init_series(out, T_BINARY, s);
      return;
    }
    case T_STRUCT:
      // A struct is first offered to the hook when one is set. If the hook is absent or declines,
      // the struct falls through and becomes its formed text like any other type.
      if (struct_to_binary_hook && struct_to_binary_hook(out, v)) return;
      [[fallthrough]];
    default: {
      Value holder;
      ByteView b = form_of(v, &holder);
      init_binary(out, b.p, b.n);
      return;
    }
  }
}

static void load_into_block(Value* out, const uint8_t* p, size_t n) {
  load_text(out, reinterpret_cast<const char*>(p ? p : reinterpret_cast<const uint8_t*>("")), n, nullptr);
  if (out->u.ser) out->u.ser->tail_break = 0;
}

// A block converts to itself, sharing the series. String and binary contents are loaded as source
// text, and any other value is wrapped as the single element of a new block.
static void to_block(Value* out, const Value* v) {
  switch (v->type) {
    case T_BLOCK: *out = *v; return;
    case T_STRING: {
      ByteView b = text_of(v);
      load_into_block(out, b.p, b.n);
      return;
    }
    case T_BINARY: {
      ByteView b = bytes_binary_whole(v);
      load_into_block(out, b.p, b.n);
      return;
    }
    default: {
      Value held = *v;
      init_block(out);
      series_append_value(out->u.ser, &held);
      return;
    }
  }
}

// A word of any kind keeps its spelling and only changes type. A string's text is interned as it
// stands, with no check of its characters; other values use their formed text.
static void to_word_kind(Value* out, Type t, const Value* v) {
  if (is_word_type(v->type)) {
    init_word(out, t, v->u.sym);
    return;
  }
  if (v->type == T_STRING) {
    init_word(out, t, spelling_of(text_of(v)));
    return;
  }
  Value holder;
  init_word(out, t, spelling_of(form_of(v, &holder)));
}

static void to_path_kind(Value* out, Type t, const Value* v) {
  // A block-type source is copied from its position, so the path never shares the block's series;
  // a value with no series gives an empty path.
  if (is_block_type(v->type)) {
    const Value* e;
    int64_t n = elements_of(v, &e);
    int64_t from = e && v->u.ser ? e - series_values(v->u.ser) : 0;
    init_series(out, t, v->u.ser ? series_copy(v->u.ser, from, n) : series_make(SK_VALUES, 8));
    return;
  }
  Value held = *v;
  init_series(out, t, series_make(SK_VALUES, 8));
  Series* s = out->u.ser;
  // Text splits at each slash and empty pieces are dropped. All-digit pieces become integers and
  // the rest words, so "a//b/3" gives a/b/3, while "-3" stays a word.
  if (held.type == T_STRING) {
    ByteView b = text_of(&held);
    size_t i = 0;
    while (i < b.n) {
      size_t j = i;
      while (j < b.n && b.p[j] != '/') j++;
      if (j > i) {
        bool digits = true;
        for (size_t k = i; k < j; k++) digits = digits && is_digit(b.p[k]);
        Value piece;
        if (digits) {
          const uint8_t* p = b.p + i;
          int64_t n = 0;
          read_int64(p, b.p + j, &n);
          init_integer(&piece, n);
        } else {
          init_word(&piece, T_WORD, intern(reinterpret_cast<const char*>(b.p + i), j - i));
        }
        series_append_value(s, &piece);
      }
      i = j + 1;
    }
  } else if (is_word_type(held.type)) {
    // A word becomes a one-element path; any other value gives an empty path.
    series_append_value(s, &held);
  }
}

static void to_datatype(Value* out, const Value* v) {
  if (v->type == T_DATATYPE) {
    *out = *v;
    return;
  }
  Value holder;
  ByteView b = form_of(v, &holder);
  Spelling* name = spelling_of(b);
  // The formed name is first looked up as a word from the current context, or the root one. Only a
  // datatype bound there is used; otherwise the type name table is searched over codes 0 through
  // T_BITSET, and an unknown name gives the datatype for none.
  Context* start = current_context ? current_context : root_context;
  Value* found = start ? lookup_chain(start, name) : nullptr;
  if (found && found->type == T_DATATYPE) {
    *out = *found;
    return;
  }
  for (uint32_t code = 0; code <= T_BITSET; code++)
    if (name_is_text(name, type_names[code])) {
      init_datatype(out, code);
      return;
    }
  init_datatype(out, T_NONE);
}

static void to_time(Value* out, const Value* v) {
  switch (v->type) {
    case T_TIME: *out = *v; return;
    case T_STRING:
      if (!first_loaded(v, T_TIME, out)) init_time(out, 0, 0);
      return;
    case T_INTEGER: init_time(out, v->u.i, 0); return;
    case T_DECIMAL: {
      // Seconds take the truncated whole part and nanoseconds the rounded rest, both with the
      // number's sign: -1.25 gives -1 second and -250000000 ns. A NaN or infinity keeps no
      // nanoseconds.
      double whole = std::trunc(v->u.d);
      int64_t secs = truncate64(whole);
      int64_t ns = std::isfinite(v->u.d) ? round64((v->u.d - whole) * 1e9) : 0;
      // Rounding can reach a full second, which is carried into secs: 0.9999999999 rounds to
      // 1000000000 ns and becomes 1 second, 0 ns.
      if (ns >= 1000000000) {
        secs++;
        ns -= 1000000000;
      }
      if (ns <= -1000000000) {
        secs--;
        ns += 1000000000;
      }
      init_time(out, secs, (int32_t)ns);
      return;
    }
    default: init_time(out, 0, 0); return;
  }
}

static void to_date(Value* out, const Value* v) {
  switch (v->type) {
    case T_DATE: *out = *v; return;
    case T_STRING:
      // The text must load with a date as its first value; otherwise every field is zero.
      if (!first_loaded(v, T_DATE, out)) init_date_parts(out, 0, 0, 0, 0, false);
      return;
    // An integer is taken as the day number, with no time of day or zone.
    case T_INTEGER: init_date_parts(out, v->u.i, 0, 0, 0, false); return;
    case T_BLOCK:
    case T_PAREN:
      // Only a block that date_from_block rejects raises; other types get the all-zero date.
      if (!date_from_block(out, v)) raise_error("invalid-arg", "date");
      return;
    default: init_date_parts(out, 0, 0, 0, 0, false); return;
  }
}

static void to_money(Value* out, const Value* v) {
  switch (v->type) {
    case T_MONEY: *out = *v; return;
    // The product is formed in unsigned arithmetic so that it is defined for every integer; 7
    // becomes 70000 ten-thousandths.
    case T_INTEGER: init_money(out, (int64_t)((uint64_t)v->u.i * 10000u)); return;
    case T_DECIMAL: {
      // Whole hundredths, halves away from zero, kept in range.
      int64_t cents = round64(v->u.d * 100);
      // The clamp keeps cents * 100 inside the int64 range. For example, 2.5 gives 250 cents, held
      // as 25000.
      if (cents > INT64_MAX / 100) cents = INT64_MAX / 100;
      if (cents < INT64_MIN / 100) cents = INT64_MIN / 100;
      init_money(out, cents * 100);
      return;
    }
    default: init_money(out, 0); return;
  }
}

void convert_value(Value* out, uint32_t target, const Value* src) {
  // The source may alias `out`.
  Value copy = *src;
  // Every row reads this copy, so writing into out midway cannot change the source being read.
  const Value* v = &copy;
  switch (target) {
    case T_LOGIC: init_logic(out, is_truthy(v)); return;
    case T_INTEGER: to_integer(out, v); return;
    case T_DECIMAL: to_decimal(out, v); return;
    case T_CHAR: to_char(out, v); return;
    case T_TUPLE: to_tuple(out, v); return;
    case T_PAIR: to_pair(out, v); return;
    case T_STRING:
      // A string converts to itself and shares its series; anything else is formed into a new
      // string.
      if (v->type == T_STRING) {
        *out = *v;
        return;
      }
      mold_to_string(out, v, false);
      return;
    case T_BINARY: to_binary(out, v); return;
    case T_BLOCK: to_block(out, v); return;
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT: to_word_kind(out, (Type)target, v); return;
    case T_PAREN:
      // A block or paren becomes a paren over the same series at the same position, so changes
      // through one show in the other. Any other value is wrapped alone in a new paren.
      if (v->type == T_BLOCK || v->type == T_PAREN) {
        *out = *v;
        out->type = T_PAREN;
        return;
      }
      init_series(out, T_PAREN, series_make(SK_VALUES, 8));
      series_append_value(out->u.ser, v);
      return;
    case T_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
    case T_LIT_PATH: to_path_kind(out, (Type)target, v); return;
    case T_FILE:
      if (v->type == T_FILE) {
        *out = *v;
        return;
      }
      // A string's text is copied from its position; other values, URLs included, use their formed
      // text.
      if (v->type == T_STRING) {
        new_text(out, T_FILE, text_of(v));
        return;
      }
      {
        Value h;
        new_text(out, T_FILE, form_of(v, &h));
      }
      return;
    case T_URL:
    case T_EMAIL:
      // A URL or email of the same type is returned as it is, sharing its series. Tags and issues
      // below get a fresh copy instead.
      if (v->type == target) {
        *out = *v;
        return;
      }
      {
        Value h;
        new_text(out, (Type)target, form_of(v, &h));
      }
      return;
    case T_ISSUE:
    case T_TAG:
      // A copy of a value of the same type keeps its text as it is (forming a
      // tag would wrap it in a second pair of angle brackets).
      if (v->type == target) {
        new_text(out, (Type)target, text_of(v));
        return;
      }
      {
        Value h;
        new_text(out, (Type)target, form_of(v, &h));
      }
      return;
    case T_OBJECT: {
      Value spec;
      // Only a block is used as the object spec; any other source makes an object from an empty
      // block.
      if (v->type == T_BLOCK) spec = *v;
      else init_block(&spec);
      make_object(out, nullptr, &spec);
      return;
    }
    case T_DATATYPE: to_datatype(out, v); return;
    case T_TIME: to_time(out, v); return;
    case T_DATE: to_date(out, v); return;
    case T_MONEY: to_money(out, v); return;
    case T_BITSET:
      if (v->type == T_BITSET) {
        *out = *v;
        return;
      }
      make_charset(out, v);
      return;
    case T_IMAGE:
      // When face_to_image does not produce an image, the source is returned unchanged.
      if (!face_to_image(out, v)) *out = *v;
      return;
    // Targets without a row return the source unchanged, with no error.
    default: *out = *v; return;
  }
}

// ---------------------------------------------------------------------------
// Natives

ZNATIVE(to) {
  const Value* type = &args[0];
  const Value* v = &args[1];
  // A first argument that is not a datatype returns the value unchanged instead of raising.
  if (type->type != T_DATATYPE) {
    *result = *v;
    return;
  }
  convert_value(result, type->u.dtype, v);
}

// Each expansion defines a native that passes its single argument to convert_value with a fixed
// target code.
#define TO_NATIVE(ident, name, code) \
  ZNATIVE(ident) { convert_value(result, code, &args[0]); }

// to-hash, to-list, to-map and to-typeset below all convert to block!.
TO_NATIVE(to_integer, "to-integer", T_INTEGER)
TO_NATIVE(to_decimal, "to-decimal", T_DECIMAL)
TO_NATIVE(to_string, "to-string", T_STRING)
TO_NATIVE(to_block, "to-block", T_BLOCK)
TO_NATIVE(to_binary, "to-binary", T_BINARY)
TO_NATIVE(to_char, "to-char", T_CHAR)
TO_NATIVE(to_logic, "to-logic", T_LOGIC)
TO_NATIVE(to_word, "to-word", T_WORD)
TO_NATIVE(to_lit_word, "to-lit-word", T_LIT_WORD)
TO_NATIVE(to_set_word, "to-set-word", T_SET_WORD)
TO_NATIVE(to_get_word, "to-get-word", T_GET_WORD)
TO_NATIVE(to_refinement, "to-refinement", T_REFINEMENT)
TO_NATIVE(to_file, "to-file", T_FILE)
TO_NATIVE(to_tuple, "to-tuple", T_TUPLE)
TO_NATIVE(to_pair, "to-pair", T_PAIR)
TO_NATIVE(to_hash, "to-hash", T_BLOCK)
TO_NATIVE(to_list, "to-list", T_BLOCK)
TO_NATIVE(to_map, "to-map", T_BLOCK)
TO_NATIVE(to_typeset, "to-typeset", T_BLOCK)
TO_NATIVE(to_path, "to-path", T_PATH)
TO_NATIVE(to_set_path, "to-set-path", T_SET_PATH)
TO_NATIVE(to_get_path, "to-get-path", T_GET_PATH)
TO_NATIVE(to_lit_path, "to-lit-path", T_LIT_PATH)
TO_NATIVE(to_datatype, "to-datatype", T_DATATYPE)
TO_NATIVE(to_date, "to-date", T_DATE)
TO_NATIVE(to_time, "to-time", T_TIME)
TO_NATIVE(to_money, "to-money", T_MONEY)
TO_NATIVE(to_email, "to-email", T_EMAIL)
TO_NATIVE(to_url, "to-url", T_URL)
TO_NATIVE(to_tag, "to-tag", T_TAG)
TO_NATIVE(to_issue, "to-issue", T_ISSUE)
TO_NATIVE(to_object, "to-object", T_OBJECT)
TO_NATIVE(to_paren, "to-paren", T_PAREN)
TO_NATIVE(to_bitset, "to-bitset", T_BITSET)

ZNATIVE(to_hex) {
  const Value* v = &args[0];
  uint32_t n = 0;
  // Integers keep their low 32 bits, chars give their code and decimals are rounded; other types
  // give zero. The result is an issue of eight upper-case digits: 255 gives 000000FF and -1 gives
  // FFFFFFFF.
  if (v->type == T_INTEGER) n = (uint32_t)v->u.i;
  else if (v->type == T_CHAR) n = v->u.c;
  else if (v->type == T_DECIMAL) n = (uint32_t)round64(v->u.d);
  char text[16];
  snprintf(text, sizeof text, "%08X", n);
  init_text(result, T_ISSUE, text, strlen(text));
}

// A binary seen as a string shares its bytes. Strings keep a NUL after their
// last character, so the shared buffer becomes a characters buffer (one spare
// byte, terminated); bytes and length are unchanged, so the binary view sees
// no difference.
ZNATIVE(as_string) {
  const Value* v = &args[0];
  if (v->type != T_BINARY || !v->u.ser) {
    *result = *v;
    return;
  }
  Series* s = v->u.ser;
  // The buffer is widened only once; a series already of character kind is shared as it is. The
  // new buffer is one byte larger than the capacity, so the terminator fits even when the binary
  // is full. Because the series itself is changed, every value sharing it sees the new buffer.
  if (s->kind == SK_BYTES) {
    uint8_t* d = static_cast<uint8_t*>(gc_alloc_atomic((size_t)s->capacity + 1));
    memcpy(d, s->data, (size_t)s->capacity);
    d[s->length] = 0;
    s->data = d;
    s->kind = SK_CHARS;
  }
  init_series(result, T_STRING, s, 0);
}

ZNATIVE(as_binary) {
  const Value* v = &args[0];
  if (v->type != T_STRING || !v->u.ser) {
    *result = *v;
    return;
  }
  // The string's series is shared with no copy, so writes through either value show in both.
  init_series(result, T_BINARY, v->u.ser, 0);
}

// Returns -1 for any byte that is not a hex digit of either case, which dehex tests.
static int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ZNATIVE(dehex) {
  const Value* v = &args[0];
  if (v->type != T_STRING) {
    *result = *v;
    return;
  }
  ByteView b = text_of(v);
  // The output is never longer than the input, so the input length plus one for the terminator is
  // enough up front.
  Series* s = series_make(SK_CHARS, (int64_t)b.n + 1);
  for (size_t i = 0; i < b.n; i++) {
    int h, l;
    // A percent sign decodes only when two hex digits of either case follow it inside the text:
    // "%41" gives A, while a "%4" at the end or "%zz" is copied as it stands.
    if (b.p[i] == '%' && i + 2 < b.n && (h = hex_digit(b.p[i + 1])) >= 0 && (l = hex_digit(b.p[i + 2])) >= 0) {
      series_append_byte(s, (uint8_t)(h * 16 + l));
      i += 2;
    } else {
      series_append_byte(s, b.p[i]);
    }
  }
  init_series(result, T_STRING, s);
}

}  // namespace zorva
