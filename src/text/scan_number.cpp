// Number literals: integers, decimals, money, times, dates, tuples and pairs.
//
// A token that starts with a digit (after an optional sign) is told apart by
// the character right after its first run of digits: ':' a time, '-' or '/' a
// date, '.' a decimal or tuple, 'e' a decimal, 'x' a pair, anything else an
// integer. Every reader works straight on the text, stops where its literal
// ends, and never looks past the terminating NUL (each test of a following
// character is made only after the one before it matched, and NUL matches
// nothing). Integer parts saturate and every product is formed in 64 bits
// from 32-bit parts, so no literal can overflow.
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include "core/calendar.h"
#include "core/arith.h"
#include "core/compare.h"
#include "text/scan.h"
#include "text/scan_lex.h"

namespace zorva {

using namespace lex;

// ---------------------------------------------------------------------------
// Conversions

static uint64_t read_digits(const char** cursor, uint64_t limit) {
  const char* p = *cursor;
  uint64_t v = 0;
  while (digit(*p)) {
    uint64_t d = (uint64_t)(*p++ - '0');
    v = v > (limit - d) / 10 ? limit : v * 10 + d;
  }
  *cursor = p;
  return v;
}

int64_t scan_int64(const char** cursor) {
  const char* p = *cursor;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (!digit(*p)) return 0;
  uint64_t v = read_digits(&p, neg ? 9223372036854775808ull : 9223372036854775807ull);
  *cursor = p;
  return neg ? (int64_t)(0 - v) : (int64_t)v;
}

int32_t scan_int32(const char** cursor) {
  const char* p = *cursor;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (!digit(*p)) return 0;
  uint64_t v = read_digits(&p, neg ? 2147483648ull : 2147483647ull);
  *cursor = p;
  return neg ? (int32_t)(0 - (int64_t)v) : (int32_t)v;
}

bool scan_decimal(const char** cursor, double* out) {
  const char* p = *cursor;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  const char* mant = p;
  bool any = false;
  while (digit(*p)) p++, any = true;
  if (*p == '.') {
    const char* f = p + 1;
    while (digit(*f)) f++;
    if (any || f > p + 1) p = f, any = true;
  }
  if (!any) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (digit(*e)) {
      while (digit(*e)) e++;
      p = e;
    }
  }
  double v = 0;
  auto r = std::from_chars(mant, p, v);
  if (r.ec != std::errc() || r.ptr != p) {
    // Overflow to infinity or underflow to zero: let the C library decide,
    // in the C locale so that the decimal point stays '.'.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    v = strtod_l(mant, nullptr, c_locale);
  }
  *out = neg ? -v : v;
  *cursor = p;
  return true;
}

// ---------------------------------------------------------------------------
// Fractions of a second

// Nanoseconds from a run of fraction digits, truncated: exact, unlike a trip
// through a double (".3" must give 300000000, not 299999999).
static int32_t digits_to_ns(const char** cursor) {
  const char* p = *cursor;
  int32_t ns = 0;
  int n = 0;
  for (; digit(*p); p++)
    if (n < 9) ns = ns * 10 + (*p - '0'), n++;
  for (; n < 9; n++) ns *= 10;
  *cursor = p;
  return ns;
}

// A fraction read by the decimal conversion from the '.' itself. An exponent
// can make it a second or more; whole seconds go to *carry so that the
// nanoseconds stay within one second.
static int32_t fraction_ns(const char** cursor, int64_t* carry) {
  const char* p = *cursor;
  double d;
  if (!scan_decimal(&p, &d)) return 0;
  const char* q = *cursor + 1;
  while (digit(*q)) q++;
  if (q == p) {  // plain digits
    q = *cursor + 1;
    *cursor = p;
    return digits_to_ns(&q);
  }
  *cursor = p;
  if (!(d < 9.0e15)) {  // infinite or beyond any useful time
    *carry = 9000000000000000;
    return 0;
  }
  double whole = std::trunc(d);
  *carry = (int64_t)whole;
  return (int32_t)((d - whole) * 1e9);
}

// ---------------------------------------------------------------------------
// Times and dates

// "h:m", "h:m:s", with a fraction and AM/PM. The sign of the token applies to
// the whole time, so that "-1:30" reads back the time that molds as "-1:30".
static void scan_time(const char** cursor, Value* out) {
  const char* p = *cursor;
  bool neg = *p == '-';
  int64_t hours = scan_int32(&p);
  if (hours < 0) hours = -hours;
  p++;  // the colon
  int64_t minutes = scan_int32(&p);
  int64_t seconds = 0;
  bool neg_seconds = false;
  if (*p == ':') {
    p++;
    neg_seconds = *p == '-';
    seconds = scan_int32(&p);
  }
  int64_t carry = 0;
  int64_t ns = 0;
  if (*p == '.') ns = fraction_ns(&p, &carry);
  if (neg_seconds) ns = -ns, carry = -carry;  // "-01.5" is minus one and a half seconds
  char a = (char)(*p | 0x20);
  if ((a == 'a' || a == 'p') && (p[1] | 0x20) == 'm') {
    if (a == 'a' && hours == 12) hours = 0;
    if (a == 'p' && hours < 12) hours += 12;
    p += 2;
  }
  int64_t total = hours * 3600 + minutes * 60 + seconds + carry;
  // Seconds and nanoseconds of one sign, as arithmetic makes them.
  if (total > 0 && ns < 0) total--, ns += 1000000000;
  if (total < 0 && ns > 0) total++, ns -= 1000000000;
  if (neg) total = -total, ns = -ns;
  init_time(out, total, (int32_t)ns);
  *cursor = p;
}

static int32_t clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v; }

// Month number of three letters (any case), 0 when they name no month.
static int month_of(const char* p) {
  static const char names[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  char a = (char)(p[0] | 0x20);
  char b = p[1] ? (char)(p[1] | 0x20) : 0;
  char c = b ? (char)(p[2] | 0x20) : 0;
  for (int m = 0; m < 12; m++)
    if (names[m * 3] == a && names[m * 3 + 1] == b && names[m * 3 + 2] == c) return m + 1;
  return 0;
}

// The parts after year, month and day: "/h:m:s.f" or "Th:m", then a zone
// "+h:m" or a 'Z'.
static void scan_date_rest(const char** cursor, Value* out, int64_t year, int64_t month, int64_t day) {
  const char* p = *cursor;
  int64_t tod = 0;
  int32_t ns = 0;
  int32_t zone = 0;
  bool has_time = false;
  if ((*p == '/' || *p == 'T') && digit(p[1])) {
    p++;
    int64_t h = scan_int32(&p), m = 0, s = 0;
    if (*p == ':') {
      p++;
      m = scan_int32(&p);
      if (*p == ':') {
        p++;
        s = scan_int32(&p);
      }
    }
    if (*p == '.' && digit(p[1])) {
      p++;
      ns = digits_to_ns(&p);
    }
    tod = h * 3600 + m * 60 + s;
    has_time = true;
  }
  if ((*p == '+' || *p == '-') && digit(p[1])) {
    int64_t sign = *p == '-' ? -1 : 1;
    p++;
    int64_t zh = scan_int32(&p), zm = 0;
    if (*p == ':') {
      p++;
      zm = scan_int32(&p);
    }
    zone = clamp32(sign * (zh * 60 + zm));
  } else if (*p == 'Z' || *p == 'z') {
    p++;
  }
  init_date_parts(out, days_from_civil(year, month, day), tod, ns, zone, has_time);
  *cursor = p;
}

// "15-Jan-2024", "15/jan/2024", "15-Jan" (year 0). f is the '-' or '/'.
static bool scan_named_date(const char** cursor, const char* f, Value* out) {
  int month = month_of(f + 1);
  if (!month) return false;
  const char* p = *cursor;
  int64_t day = scan_int32(&p);
  p = f + 4;
  int64_t year = 0;
  if (*p == '-' || *p == '/') {
    p++;
    year = scan_int32(&p);
  }
  scan_date_rest(&p, out, year, month, day);
  *cursor = p;
  return true;
}

// "2024-1-15", "2024/1-15".
static bool scan_numeric_date(const char** cursor, const char* f, Value* out) {
  const char* p = *cursor;
  int64_t year = scan_int32(&p);
  p = f + 1;
  int64_t month = scan_int32(&p);
  if (*p != '-') return false;
  p++;
  int64_t day = scan_int32(&p);
  scan_date_rest(&p, out, year, month, day);
  *cursor = p;
  return true;
}

// ---------------------------------------------------------------------------
// Tuples and pairs

static void scan_tuple(const char** cursor, Value* out) {
  const char* p = *cursor;
  uint8_t bytes[10] = {0};
  int n = 0;
  for (;;) {
    int32_t v = scan_int32(&p);
    if (n < 10) bytes[n++] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    if (*p != '.') break;
    p++;
    bool more = digit(*p) || *p == '.' || ((*p == '+' || *p == '-') && digit(p[1]));
    if (!more) break;
  }
  init_none(out);
  out->type = T_TUPLE;
  out->count = (uint8_t)n;
  memcpy(out->u.tup, bytes, 10);
  if (n <= 3) out->u.tup[3] = 255;
  *cursor = p;
}

// "2x3", "2x-3", "2x3.7" (y rounded). a is the character after the 'x'.
static bool scan_pair(const char** cursor, const char* a, Value* out) {
  double sign = 1;
  if (*a == '+' || *a == '-') {
    if (!(digit(a[1]) || a[1] == '.')) return false;
    sign = *a == '-' ? -1 : 1;
    a++;
  } else if (!(digit(*a) || *a == '.')) {
    return false;
  }
  const char* p = *cursor;
  int64_t x = scan_int64(&p);
  double y = 0;
  p = a;
  scan_decimal(&p, &y);
  init_pair(out, x, round64(sign * y));
  *cursor = p;
  return true;
}

// ---------------------------------------------------------------------------
// Entry points

static void scan_decimal_value(const char** cursor, Value* out) {
  double d = 0;
  scan_decimal(cursor, &d);
  init_decimal(out, d);
}

bool lex::scan_number(const char** cursor, Value* out) {
  const char* s = *cursor;
  const char* p = s;
  if (*p == '+' || *p == '-') p++;
  if (!digit(*p)) {
    if (*p == '.' && digit(p[1])) {
      scan_decimal_value(cursor, out);
      return true;
    }
    return false;
  }
  while (digit(*p)) p++;
  const char* f = p;  // the character after the first run of digits
  switch (*f) {
    case ':': scan_time(cursor, out); return true;
    case '-':
    case '/':
      if (letter(f[1])) {
        if (scan_named_date(cursor, f, out)) return true;
      } else if (digit(f[1])) {
        if (scan_numeric_date(cursor, f, out)) return true;
      }
      break;
    case '.': {
      const char* g = f + 1;
      while (digit(*g)) g++;
      if (*g == '.') scan_tuple(cursor, out);
      else scan_decimal_value(cursor, out);
      return true;
    }
    case 'e':
    case 'E':
      if (digit(f[1]) || ((f[1] == '+' || f[1] == '-') && digit(f[2]))) {
        scan_decimal_value(cursor, out);
        return true;
      }
      break;
    case 'x':
    case 'X':
      if (scan_pair(cursor, f + 1, out)) return true;
      break;
    default: break;
  }
  init_integer(out, scan_int64(cursor));
  return true;
}

// An amount written as digits with an optional fraction, in ten-thousandths,
// computed exactly (a double holds only 15 to 17 digits, and large amounts
// would not read back as they were written); false for other forms.
static bool exact_money(const char* p, const char* end, int64_t* out) {
  constexpr uint64_t kMax = (uint64_t)INT64_MAX;
  uint64_t whole = 0, frac = 0;
  int places = 0;
  bool saturated = false, seen_point = false, round_up = false;
  for (; p < end; p++) {
    if (*p == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!digit(*p)) return false;
    int d = *p - '0';
    if (!seen_point) {
      if (whole > (kMax - (uint64_t)d) / 10) saturated = true;
      else whole = whole * 10 + (uint64_t)d;
    } else if (places < 4) {
      frac = frac * 10 + (uint64_t)d;
      places++;
    } else if (places == 4) {
      round_up = d >= 5;  // halves away from zero
      places++;
    }
  }
  for (int i = places; i < 4; i++) frac *= 10;
  if (saturated || whole > (kMax - 10000) / 10000) {
    *out = INT64_MAX;
    return true;
  }
  *out = (int64_t)(whole * 10000 + frac + (round_up ? 1 : 0));
  return true;
}

bool lex::scan_money(const char** cursor, Value* out) {
  const char* p = *cursor;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  p++;  // the '$'
  const char* digits = p;
  double d;
  if (!scan_decimal(&p, &d)) return false;
  int64_t m;
  if (!exact_money(digits, p, &m)) m = round64(d * 10000);
  init_money(out, neg ? -m : m);
  *cursor = p;
  return true;
}

}  // namespace zorva
