// Text of the scalar types and of the byte-level series (strings, binaries,
// bitsets, images). Each writer reserves once for its worst case and writes
// straight into the output series; only the rare, fixed-size texts (dates) go
// through snprintf.
#include <sys/mman.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include "core/context.h"
#include "core/gc.h"
#include "core/spelling.h"
#include "core/error.h"
#include "core/calendar.h"
#include "text/base_encode.h"
#include "text/mold_out.h"
#include "text/scan_lex.h"

namespace zorva {

static const char hex_digits[] = "0123456789ABCDEF";

// A large text the molder writes alone (mold_to_string, save: marked
// SERIES_SOLE) grows in one buffer, doubling, without holding the old and the
// new buffer side by side: the text moves a megabyte at a time and each piece
// of the old buffer goes back to the system as soon as it is copied, while
// the new buffer's pages are only touched as text lands in them. A mold then
// costs about the size of its text, not two or three times it.
static void grow_sole_text(Series* out, int64_t need) {
  int64_t cap = out->capacity * 2;
  if (cap < need) cap = need;
  if (cap > SERIES_MAX) cap = SERIES_MAX;
  char* from = series_chars(out);
  char* to = static_cast<char*>(gc_alloc_atomic((size_t)cap + 1));
  const uintptr_t page = 4096, piece = (uintptr_t)1 << 20;
  size_t used = (size_t)out->length + 1;  // the terminator too
  for (size_t at = 0; at < used; at += piece) {
    size_t k = used - at < piece ? used - at : piece;
    memcpy(to + at, from + at, k);
    uintptr_t lo = ((uintptr_t)(from + at) + page - 1) & ~(page - 1);
    uintptr_t hi = ((uintptr_t)(from + at + k)) & ~(page - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
  }
  gc_free(from);
  out->data = to;
  out->capacity = (int32_t)cap;
}

char* out_reserve(Series* out, size_t n) {
  int64_t need = (int64_t)out->length + (int64_t)n;
  if (need > SERIES_MAX || n > (size_t)SERIES_MAX) raise_error("out-of-range");
  if (need > out->capacity) {
    if ((out->tail_break & SERIES_SOLE) && out->kind == SK_CHARS && need > ((int64_t)1 << 20))
      grow_sole_text(out, need);
    else series_reserve(out, need);
  }
  series_written(out, out->length, (int64_t)n);
  return series_chars(out) + out->length;
}

void out_newline_indent(Series* out, int depth) {
  int64_t n = depth > 0 ? (int64_t)depth * 4 : 0;
  char* w = out_reserve(out, (size_t)n + 1);
  *w++ = '\n';
  memset(w, ' ', (size_t)n);
  out_commit(out, w + n);
}

void out_int(Series* out, int64_t i) {
  char* w = out_reserve(out, 20);
  out_commit(out, std::to_chars(w, w + 20, i).ptr);
}

// Decimals. The ordinary text has 15 significant digits ("%.15g"), which is
// what people expect to read (0.1 + 0.2 writes 0.3) and which every decimal
// text of 15 digits or fewer reads back as written. The exact text (mold/all,
// save/all) has the shortest digits that read back as the same double, laid
// out as "%.15g" lays them out (exponent form below 1e-4 and from 1e15 on, at
// least two exponent digits). Both add ".0" to texts that would read as
// integers. std::to_chars is used rather than printf so that no locale can
// change the decimal point.
static void mold_decimal_exact(Series* out, double d) {
  char sci[40];
  char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  bool neg = *p == '-';
  if (neg) p++;
  char digits[24];
  int nd = 0;
  for (; p < end && *p != 'e'; p++)
    if (*p != '.') digits[nd++] = *p;
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp10);

  char* w = out_reserve(out, 40);
  char* start = w;
  if (neg) *w++ = '-';
  if (exp10 < -4 || exp10 >= 15) {
    *w++ = digits[0];
    if (nd > 1) {
      *w++ = '.';
      memcpy(w, digits + 1, nd - 1);
      w += nd - 1;
    }
    *w++ = 'e';
    *w++ = exp10 < 0 ? '-' : '+';
    int e = exp10 < 0 ? -exp10 : exp10;
    if (e < 10) *w++ = '0';
    w = std::to_chars(w, w + 4, e).ptr;
  } else if (exp10 >= 0) {
    for (int i = 0; i <= exp10; i++) *w++ = i < nd ? digits[i] : '0';
    if (nd > exp10 + 1) {
      *w++ = '.';
      memcpy(w, digits + exp10 + 1, nd - exp10 - 1);
      w += nd - exp10 - 1;
    }
  } else {
    *w++ = '0';
    *w++ = '.';
    for (int i = 0; i < -exp10 - 1; i++) *w++ = '0';
    memcpy(w, digits, nd);
    w += nd;
  }
  if (!memchr(start, '.', w - start) && !memchr(start, 'e', w - start)) {
    *w++ = '.';
    *w++ = '0';
  }
  out_commit(out, w);
}

void mold_decimal(Series* out, double d, bool exact) {
  if (!std::isfinite(d)) {  // "inf", "-inf", "nan", "-nan": no ".0"
    char buf[8];
    char* end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    out_bytes(out, buf, (size_t)(end - buf));
    return;
  }
  // Rounded to 15 digits, the finite decimals above this one (the largest
  // that rounds down) would read back as infinity ("1.79769313486232e+308"):
  // they keep their exact digits.
  if (exact || std::fabs(d) > 1.797693134862315e308) {
    mold_decimal_exact(out, d);
    return;
  }
  char* w = out_reserve(out, 40);
  char* start = w;
  w = std::to_chars(w, w + 32, d, std::chars_format::general, 15).ptr;
  if (!memchr(start, '.', w - start) && !memchr(start, 'e', w - start)) {
    *w++ = '.';
    *w++ = '0';
  }
  out_commit(out, w);
}

// "." and nine-digit nanoseconds without trailing zeros.
static char* write_fraction(char* w, uint32_t ns) {
  char nine[16];
  int n = snprintf(nine, sizeof nine, "%09u", ns);
  while (n > 1 && nine[n - 1] == '0') n--;
  *w++ = '.';
  memcpy(w, nine, n);
  return w + n;
}

static char* write_2digits(char* w, unsigned v) {
  *w++ = (char)('0' + v / 10 % 10);
  *w++ = (char)('0' + v % 10);
  return w;
}

void mold_time(Series* out, int64_t secs, int32_t ns) {
  char* w = out_reserve(out, 48);
  // A time between -1 and 0 seconds keeps its sign in the nanoseconds alone.
  if (secs < 0 || (secs == 0 && ns < 0)) *w++ = '-';
  uint64_t s = secs < 0 ? 0 - (uint64_t)secs : (uint64_t)secs;
  uint32_t n = ns < 0 ? (uint32_t)(0 - (int64_t)ns) : (uint32_t)ns;
  if (s == 0 && n == 0) {
    memcpy(w, "0:00", 4);
    out_commit(out, w + 4);
    return;
  }
  unsigned m = (unsigned)(s % 3600 / 60), sec = (unsigned)(s % 60);
  w = std::to_chars(w, w + 20, s / 3600).ptr;
  *w++ = ':';
  w = write_2digits(w, m);
  if (n != 0 || sec != 0) {
    *w++ = ':';
    w = write_2digits(w, sec);
  }
  if (n > 0) w = write_fraction(w, n);
  out_commit(out, w);
}

static const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void mold_date(Series* out, const Value* v) {
  const DateVal& dv = v->u.date;
  int64_t y;
  int m, d;
  civil_from_days(v->date_day, &y, &m, &d);
  char buf[128];
  int n = snprintf(buf, sizeof buf, "%d-%s-%04lld", d, (m >= 1 && m <= 12) ? month_names[m - 1] : "Jan", (long long)y);
  if (v->flag) {
    uint64_t t = dv.tod < 0 ? 0 - (uint64_t)dv.tod : (uint64_t)dv.tod;
    unsigned long long h = t / 3600;
    unsigned mi = (unsigned)(t % 3600 / 60), sec = (unsigned)(t % 60);
    uint32_t ns = dv.ns < 0 ? (uint32_t)(0 - (int64_t)dv.ns) : (uint32_t)dv.ns;
    if (sec == 0 && ns == 0) n += snprintf(buf + n, sizeof buf - n, "/%llu:%02u", h, mi);
    else n += snprintf(buf + n, sizeof buf - n, "/%llu:%02u:%02u", h, mi, sec);
    if (ns != 0) n = (int)(write_fraction(buf + n, ns) - buf);
    if (dv.zone != 0) {
      int64_t z = dv.zone < 0 ? -(int64_t)dv.zone : dv.zone;
      n += snprintf(buf + n, sizeof buf - n, "%s%lld:%02lld", dv.zone < 0 ? "-" : "+", (long long)(z / 60),
                    (long long)(z % 60));
    }
  }
  out_bytes(out, buf, (size_t)n);
}

// Whole units and cents; the exact text keeps the third and fourth decimals
// too when they are not zero, so that the amount reads back unchanged.
void mold_money(Series* out, int64_t amount, bool exact) {
  uint64_t a = amount < 0 ? 0 - (uint64_t)amount : (uint64_t)amount;
  char* w = out_reserve(out, 32);
  if (amount < 0) *w++ = '-';
  *w++ = '$';
  w = std::to_chars(w, w + 20, a / 10000).ptr;
  *w++ = '.';
  w = write_2digits(w, (unsigned)(a % 10000 / 100));
  if (exact && a % 100 != 0) {
    *w++ = (char)('0' + a % 100 / 10);
    if (a % 10 != 0) *w++ = (char)('0' + a % 10);
  }
  out_commit(out, w);
}

void mold_tuple(Series* out, const Value* v) {
  int n = v->count < 1 ? 3 : (v->count > 10 ? 10 : v->count);
  char* w = out_reserve(out, 40);
  for (int i = 0; i < n; i++) {
    if (i) *w++ = '.';
    w = std::to_chars(w, w + 3, (unsigned)v->u.tup[i]).ptr;
  }
  out_commit(out, w);
}

// One character as a caret escape where it needs one; at most five bytes
// (escaped_size counts them). Byte 30 would be "^^" by the plus-64 rule,
// which reads back as a caret, so it is written in hexadecimal.
static inline char* escape_char(char* w, uint8_t c) {
  if (c == '^') {
    *w++ = '^';
    *w++ = '^';
  } else if (c == '\n') {
    *w++ = '^';
    *w++ = '/';
  } else if (c == '\t') {
    *w++ = '^';
    *w++ = '-';
  } else if (c == 30) {
    memcpy(w, "^(1E)", 5);
    w += 5;
  } else if (c < 32) {
    *w++ = '^';
    *w++ = (char)(c + 64);
  } else if (c == 127) {
    *w++ = '^';
    *w++ = '~';
  } else *w++ = (char)c;
  return w;
}

void mold_char(Series* out, uint8_t c, bool mold) {
  if (!mold) {
    out_byte(out, (char)c);
    return;
  }
  char* w = out_reserve(out, 8);
  *w++ = '#';
  *w++ = '"';
  if (c == '"') {
    *w++ = '^';
    *w++ = '"';
  } else w = escape_char(w, c);
  *w++ = '"';
  out_commit(out, w);
}

// Room for n characters escaped: two bytes each, five for byte 30.
static size_t escaped_size(const char* p, size_t n) {
  size_t size = n * 2;
  for (const char* q = p; (q = static_cast<const char*>(memchr(q, 30, p + n - q))); q++) size += 3;
  return size;
}

void mold_escaped(Series* out, const char* p, size_t n) {
  char* w = out_reserve(out, escaped_size(p, n));
  for (size_t i = 0; i < n; i++) w = escape_char(w, (uint8_t)p[i]);
  out_commit(out, w);
}

// The plain %name form reads back only when the scanner's file token takes
// the whole name unchanged: not empty, within the token's 510 characters, no
// delimiter and nothing that molds as an escape (the token decodes none).
static bool file_needs_quotes(const char* p, size_t n) {
  if (n == 0 || n > 510) return true;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = (uint8_t)p[i];
    if (lex::delim((char)c) || c < 32 || c == 127 || c == '^') return true;
  }
  return false;
}

void mold_file(Series* out, const char* p, size_t n) {
  if (!file_needs_quotes(p, n)) {  // nothing to escape
    out_byte(out, '%');
    out_bytes(out, p, n);
    return;
  }
  char* w = out_reserve(out, escaped_size(p, n) + 3);
  *w++ = '%';
  *w++ = '"';
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '"') {
      *w++ = '^';
      *w++ = '"';
    } else w = escape_char(w, (uint8_t)p[i]);
  }
  *w++ = '"';
  out_commit(out, w);
}

void mold_string(Series* out, const char* p, size_t n) {
  // Braces may stay unescaped only when they nest: equal counts are not
  // enough, since "}{" would close the braced string early.
  size_t quotes = 0, lines = 0, opens = 0, closes = 0;
  bool nested = true;
  for (size_t i = 0; i < n; i++) {
    switch (p[i]) {
      case '"': quotes++; break;
      case '\n': lines++; break;
      case '{': opens++; break;
      case '}':
        if (++closes > opens) nested = false;
        break;
      default: break;
    }
  }
  char* w = out_reserve(out, (n <= 50 ? escaped_size(p, n) : n * 2) + 2);
  if (n <= 50 && quotes == 0 && lines < 3) {
    *w++ = '"';
    for (size_t i = 0; i < n; i++) w = escape_char(w, (uint8_t)p[i]);
    *w++ = '"';
  } else {
    bool escape_braces = opens != closes || !nested;
    *w++ = '{';
    for (size_t i = 0; i < n; i++) {
      char c = p[i];
      if (c == '^') {
        *w++ = '^';
        *w++ = '^';
      } else if (c == '{' || c == '}') {
        if (escape_braces) *w++ = '^';
        *w++ = c;
      }
      // A raw NUL would end the text for the scanner; its escape reads back.
      else if (c == 0) {
        *w++ = '^';
        *w++ = '@';
      } else *w++ = c;
    }
    *w++ = '}';
  }
  out_commit(out, w);
}

// system/options/binary-base, read at every binary write: 2, 64, or 16.
static int binary_base() {
  static Spelling* s_system = spelling_of(sym::system);
  static Spelling* s_options = spelling_of(sym::options);
  static Spelling* s_base = spelling_of(sym::binary_base);
  if (!root_context) return 16;
  Value* sys = ctx_find_value(root_context, s_system);
  if (!sys || sys->type != T_OBJECT || !sys->u.obj) return 16;
  Value* opts = ctx_find_value(sys->u.obj, s_options);
  if (!opts || opts->type != T_OBJECT || !opts->u.obj) return 16;
  Value* base = ctx_find_value(opts->u.obj, s_base);
  if (!base || base->type != T_INTEGER) return 16;
  return base->u.i == 2 ? 2 : base->u.i == 64 ? 64 : 16;
}

void mold_binary(Series* out, const uint8_t* p, size_t n) {
  int base = binary_base();
  if (base == 2) {
    out_cstr(out, "2#{");
    encode_base2(out, p, n);
    out_byte(out, '}');
    return;
  }
  if (base == 64) {
    Series* enc = series_make(SK_CHARS, (int64_t)((n + 2) / 3 * 4));
    encode_base64(enc, p, n);
    size_t len = (size_t)enc->length;
    const char* e = series_chars(enc);
    if (len <= 64) {
      out_cstr(out, "64#{");
      out_bytes(out, e, len);
      out_byte(out, '}');
      return;
    }
    char* w = out_reserve(out, len + len / 64 + 8);
    memcpy(w, "64#{\n", 5);
    w += 5;
    for (size_t i = 0; i < len; i += 64) {
      size_t k = len - i < 64 ? len - i : 64;
      memcpy(w, e + i, k);
      w += k;
      if (k == 64) *w++ = '\n';
    }
    if (len % 64) *w++ = '\n';
    *w++ = '}';
    out_commit(out, w);
    return;
  }
  char* w = out_reserve(out, n * 2 + n / 32 + 6);
  *w++ = '#';
  *w++ = '{';
  bool rows = n >= 32;
  for (size_t i = 0; i < n; i++) {
    if (rows && i % 32 == 0) *w++ = '\n';
    *w++ = hex_digits[p[i] >> 4];
    *w++ = hex_digits[p[i] & 15];
  }
  if (rows) *w++ = '\n';
  *w++ = '}';
  out_commit(out, w);
}

void mold_bitset(Series* out, const Value* v) {
  Series* s = v->u.ser;
  size_t n = s ? (size_t)(s->length < 32 ? s->length : 32) : 0;
  char* w = out_reserve(out, 20 + n * 2);
  memcpy(w, "make bitset! #{\n", 16);
  w += 16;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = series_bytes(s)[i];
    *w++ = hex_digits[b >> 4];
    *w++ = hex_digits[b & 15];
  }
  if (n == 32) *w++ = '\n';
  *w++ = '}';
  out_commit(out, w);
}

void mold_image(Series* out, const Value* v) {
  const ImageRec* img = v->u.img;
  if (!img || !img->pixels || img->width < 1 || img->height < 1) {
    out_cstr(out, "make image! []");
    return;
  }
  size_t count = (size_t)img->width * (size_t)img->height;
  char head[64];
  int hn = snprintf(head, sizeof head, "make image! [%dx%d #{", img->width, img->height);
  out_bytes(out, head, (size_t)hn);
  const uint8_t* px = img->pixels;
  bool any_alpha = false;
  char* w = out_reserve(out, count * 6 + count / 10 + 4);
  for (size_t i = 0; i < count; i++) {
    if (i % 10 == 0) *w++ = '\n';
    for (int k = 0; k < 3; k++) {
      *w++ = hex_digits[px[i * 4 + k] >> 4];
      *w++ = hex_digits[px[i * 4 + k] & 15];
    }
    any_alpha |= px[i * 4 + 3] != 0;
  }
  *w++ = '\n';
  *w++ = '}';
  out_commit(out, w);
  if (any_alpha) {
    w = out_reserve(out, count * 2 + count / 10 + 8);
    *w++ = ' ';
    *w++ = '#';
    *w++ = '{';
    for (size_t i = 0; i < count; i++) {
      if (i % 10 == 0) *w++ = '\n';
      *w++ = hex_digits[px[i * 4 + 3] >> 4];
      *w++ = hex_digits[px[i * 4 + 3] & 15];
    }
    *w++ = '\n';
    *w++ = '}';
    out_commit(out, w);
  }
  out_byte(out, ']');
}

}  // namespace zorva
