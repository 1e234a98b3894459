// Equality and ordering of values, shared by the operators, the loops, sort,
// find, switch and parse. Both open with an integer fast path; instants of
// dates are computed in 128 bits so that no overflow is undefined.
#include "core/compare.h"
#include <cmath>
#include <cstring>
#include "core/arith.h"
#include "core/depth.h"
#include "core/error.h"
#include "core/series.h"
#include "core/spelling.h"

namespace zorva {

static inline bool is_number(int t) { return t == T_INTEGER || t == T_DECIMAL; }

// ---------------------------------------------------------------------------
// Equality

static inline __int128 date_instant(const Value* v) {
  // Seconds of the moment in UTC: the day times 86400, plus the time of day, minus the zone in
  // minutes times 60. For example, day 1 with tod 3600 and zone 60 gives 86400 + 3600 - 3600 =
  // 86400, the same instant as day 1 at 00:00 in zone 0. Working in 128 bits keeps day * 86400
  // from overflowing for any 64-bit day.
  return (__int128)v->date_day * 86400 + v->u.date.tod - (__int128)v->u.date.zone * 60;
}

// The span of a series value from its position to its tail (position clamped).
static inline int64_t span_from(const Value* v, int64_t* start) {
  // A value without a series counts as empty. The position is clamped into [0, len], so index 7 on
  // a length-5 series gives start 5 and span 0, and a negative index starts at 0.
  int64_t len = v->u.ser ? v->u.ser->length : 0;
  int64_t i = v->index < 0 ? 0 : v->index;
  if (i > len) i = len;
  *start = i;
  return len - i;
}

// With strict, the types must match exactly. Otherwise the only pair of different types that can
// be equal is integer and decimal, compared as doubles. Above 2^53 that conversion rounds, so the
// integer 2^53 + 1 equals the decimal 2^53.
bool values_equal(const Value* a, const Value* b, bool strict) {
  int t = a->type;
  if (t != b->type) {
    if (strict) return false;
    if (t == T_INTEGER && b->type == T_DECIMAL) return (double)a->u.i == b->u.d;
    if (t == T_DECIMAL && b->type == T_INTEGER) return a->u.d == (double)b->u.i;
    return false;
  }
  switch (t) {
    case T_INTEGER:
    case T_MONEY: return a->u.i == b->u.i;
    case T_NONE:
    case T_UNSET: return true;
    case T_DECIMAL: return a->u.d == b->u.d;
    case T_CHAR: return a->u.c == b->u.c;
    case T_LOGIC: return a->u.logic == b->u.logic;
    case T_DATATYPE: return a->u.dtype == b->u.dtype;
    // The counts must match, and at most the first 10 bytes of the tuples are compared.
    case T_TUPLE: return a->count == b->count && memcmp(a->u.tup, b->u.tup, a->count > 10 ? 10 : a->count) == 0;
    case T_PAIR: return a->u.pair.x == b->u.pair.x && a->u.pair.y == b->u.pair.y;
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT: return a->u.sym == b->u.sym || same_name(a->u.sym, b->u.sym);
    case T_TIME: return a->u.time.secs == b->u.time.secs && a->u.time.ns == b->u.time.ns;
    // Dates are equal by instant, so the same moment written with different zones is equal.
    case T_DATE: return date_instant(a) == date_instant(b);
    case T_STRING:
    case T_BINARY:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:
    case T_TAG: {
      int64_t ia, ib;
      int64_t na = span_from(a, &ia), nb = span_from(b, &ib);
      // Texts are compared byte for byte from each position to the tail, so case matters here. Two
      // empty spans are equal without touching their bytes, whatever their positions.
      if (na != nb) return false;
      if (na == 0) return true;
      return memcmp(series_bytes(a->u.ser) + ia, series_bytes(b->u.ser) + ib, na) == 0;
    }
    case T_BLOCK:
    case T_PAREN: {
      int64_t ia, ib;
      int64_t na = span_from(a, &ia), nb = span_from(b, &ib);
      if (na != nb) return false;
      // The same elements: equal without a walk (a block that holds one
      // block many times over at every level would take exponential time).
      if (a->u.ser == b->u.ser && ia == ib) return true;
      DepthGuard guard;
      const Value* pa = series_values(a->u.ser) + ia;
      const Value* pb = series_values(b->u.ser) + ib;
      for (int64_t i = 0; i < na; i++)
        if (!values_equal(pa + i, pb + i, strict)) return false;
      return true;
    }
    case T_ERROR: return a->u.err == b->u.err;
    case T_OBJECT: return a->u.obj == b->u.obj;
    case T_FUNCTION:
    case T_NATIVE: return a->u.fn == b->u.fn;
    case T_IMAGE: return a->u.img == b->u.img;
    default:
      // Paths, bitsets and foreign records: the very same underlying record.
      return a->u.ptr == b->u.ptr;
  }
}

// ---------------------------------------------------------------------------
// Ordering

template <class T>
static inline int cmp3(T x, T y) {
  return x < y ? -1 : x > y ? 1 : 0;
}

static int compare_long_double(long double x, long double y) {
  if (std::isnan(x) || std::isnan(y)) return 0;
  return cmp3(x, y);
}

static inline long double time_seconds(const Value* v) {
  return (long double)v->u.time.secs + (long double)v->u.time.ns / 1e9L;
}

static inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The result is -1, 0 or 1. Zero also covers pairs that have no order: different types other than
// number with number or word with word, a NaN on either side, and the types the switch does not
// list. So a 0 does not mean the two are equal.
int compare_values(const Value* a, const Value* b) {
  int ta = a->type, tb = b->type;
  if (ta == T_INTEGER && tb == T_INTEGER) return cmp3(a->u.i, b->u.i);
  if (is_number(ta) && is_number(tb)) {
    // Integers and decimals are ordered by their numeric value once both are widened to long
    // double.
    long double x = ta == T_INTEGER ? (long double)a->u.i : (long double)a->u.d;
    long double y = tb == T_INTEGER ? (long double)b->u.i : (long double)b->u.d;
    return compare_long_double(x, y);
  }
  // Any two word types are ordered by spelling, with ASCII upper case folded to lower. The same
  // canon counts as equal. For example, "apple" against "Apricot" matches 'a' and 'p', then 'p' <
  // 'r' gives -1. A spelling that is a prefix of the other sorts first, because its terminating 0
  // is below every letter.
  if (is_word_type(ta)) {
    if (!is_word_type(tb)) return 0;
    const Spelling* x = a->u.sym;
    const Spelling* y = b->u.sym;
    if (x->canon == y->canon) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(x->text);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(y->text);
    for (;; p++, q++) {
      unsigned char c = fold(*p), d = fold(*q);
      if (c != d) return c < d ? -1 : 1;
      if (!c) return 0;
    }
  }
  if (ta != tb) return 0;
  switch (ta) {
    case T_CHAR: return cmp3(a->u.c, b->u.c);
    case T_PAIR: return a->u.pair.x != b->u.pair.x ? cmp3(a->u.pair.x, b->u.pair.x) : cmp3(a->u.pair.y, b->u.pair.y);
    case T_TUPLE: {
      // The comparison runs up to the longer of the two counts, with a cap of 10.
      int n = a->count > b->count ? a->count : b->count;
      if (n > 10) n = 10;
      for (int i = 0; i < n; i++)
        if (a->u.tup[i] != b->u.tup[i]) return a->u.tup[i] < b->u.tup[i] ? -1 : 1;
      return 0;
    }
    case T_DATE: return cmp3(date_instant(a), date_instant(b));
    case T_TIME: return compare_long_double(time_seconds(a), time_seconds(b));
    // Money is ordered by its raw integer, the same field that equality uses.
    case T_MONEY: return cmp3(a->u.i, b->u.i);
    // Every text type and binary orders by its bytes, so that lists of files,
    // urls or tags sort like strings.
    case T_STRING:
    case T_BINARY:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:
    case T_TAG: {
      int64_t ia, ib;
      int64_t na = span_from(a, &ia), nb = span_from(b, &ib);
      // The shared prefix is compared with memcmp, and the length breaks ties. So "ab" < "abc",
      // while "abd" > "abc" is decided by the bytes alone.
      int64_t n = na < nb ? na : nb;
      if (n > 0) {
        int c = memcmp(series_bytes(a->u.ser) + ia, series_bytes(b->u.ser) + ib, n);
        if (c) return c < 0 ? -1 : 1;
      }
      return cmp3(na, nb);
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Equality without regard to case, and hashing consistent with it

static bool fold_equal_span(const uint8_t* a, const uint8_t* b, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  return true;
}

bool equal_cased(const Value* a, const Value* b, bool cased) {
  // When cased, or when the types differ, this falls back to non-strict equality. So integer 1
  // equals decimal 1.0 whether cased or not.
  if (cased || a->type != b->type) return values_equal(a, b, false);
  // Chars are folded as ASCII only. Bytes outside A-Z compare exactly.
  if (a->type == T_CHAR) return fold_ascii(a->u.c) == fold_ascii(b->u.c);
  if (is_string_type(a->type)) {
    int64_t n = series_remaining(a);
    if (n != series_remaining(b)) return false;
    return n == 0 || fold_equal_span(text_bytes(a), text_bytes(b), n);
  }
  if (a->type == T_BLOCK || a->type == T_PAREN) {
    int64_t n = series_remaining(a);
    if (n != series_remaining(b)) return false;
    // The same series at the same position is equal without a walk.
    if (a->u.ser == b->u.ser && a->index == b->index) return true;  // as values_equal
    DepthGuard g;
    const Value* x = series_at(a->u.ser, a->index);
    const Value* y = series_at(b->u.ser, b->index);
    for (int64_t i = 0; i < n; i++)
      if (!equal_cased(x + i, y + i, false)) return false;
    return true;
  }
  return values_equal(a, b, false);
}

static inline uint64_t mix(uint64_t h, uint64_t x) {
  h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Spreads every input bit over the low bits that hash tables index with.
static inline uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

static uint64_t hash_double(double d) {
  // Zero is normalised so that -0.0 and 0.0, which are equal, give the same bits and the same
  // hash.
  if (d == 0) d = 0;  // -0.0 equals 0.0
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return fmix(bits);
}

static uint64_t hash_raw(const Value* v, int depth);

static uint64_t hash_at(const Value* v, int depth) {
  uint64_t h = hash_raw(v, depth);
  // Numbers are already mixed once by fmix in hash_double. Every other type gets fmix applied once
  // here on top of its raw hash, so that all hashes are spread the same way.
  return v->type == T_INTEGER || v->type == T_DECIMAL ? h : fmix(h);
}

uint64_t hash_uncased(const Value* v) { return hash_at(v, 0); }

static uint64_t hash_raw(const Value* v, int depth) {
  uint64_t h = v->type;
  switch (v->type) {
    case T_NONE:
    case T_UNSET: return h;
    // An integer is hashed as the double it converts to. Then 3 and 3.0, equal under non-strict
    // equality, hash alike.
    case T_INTEGER: return hash_double((double)v->u.i);  // integers equal decimals
    case T_DECIMAL: return hash_double(v->u.d);
    case T_MONEY: return mix(h, (uint64_t)v->u.i);
    // The char is folded, as it is in equal_cased, so 'A' and 'a' hash alike.
    case T_CHAR: return mix(h, fold_ascii(v->u.c));
    case T_LOGIC: return mix(h, v->u.logic);
    case T_DATATYPE: return mix(h, v->u.dtype);
    case T_PAIR: return mix(mix(h, (uint64_t)v->u.pair.x), (uint64_t)v->u.pair.y);
    case T_TUPLE: {
      h = mix(h, v->count);
      for (int i = 0; i < v->count && i < 10; i++) h = mix(h, v->u.tup[i]);
      return h;
    }
    case T_TIME: return mix(mix(h, (uint64_t)v->u.time.secs), (uint64_t)v->u.time.ns);
    // The same instant that equality compares is hashed here, so equal dates in different zones
    // hash alike.
    case T_DATE: return mix(h, (uint64_t)(v->date_day * 86400 + v->u.date.tod - (int64_t)v->u.date.zone * 60));
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT: return mix(h, (uint64_t)(uintptr_t)v->u.sym->canon);
    // Binary bytes are hashed unfolded, with the length mixed in first and each byte then added by
    // h * 31 + byte.
    case T_BINARY: {
      int64_t n = series_remaining(v);
      const uint8_t* p = n ? text_bytes(v) : nullptr;
      h = mix(h, (uint64_t)n);
      for (int64_t i = 0; i < n; i++) h = h * 31 + p[i];
      return h;
    }
    case T_BLOCK:
    case T_PAREN: {
      // Length and the first few elements, two levels deep: enough to spread
      // real data, and bounded so that hashing stays cheap even for blocks
      // that hold the same block many times over at every level.
      int64_t n = series_remaining(v);
      h = mix(h, (uint64_t)n);
      // At depth 2 only the length counts. A block nested three levels down therefore adds just
      // its element count to the hash.
      if (depth >= 2) return h;
      const Value* x = n ? series_at(v->u.ser, v->index) : nullptr;
      // Elements are hashed through hash_at, so each nested element gets the same final mixing as
      // a top-level value.
      for (int64_t i = 0; i < n && i < 4; i++) h = mix(h, hash_at(x + i, depth + 1));
      return h;
    }
    default: break;
  }
  // The remaining texts fold every byte as ASCII before hashing. Texts that equal_cased treats as
  // equal, such as "ABC" and "abc", therefore get the same hash.
  if (is_string_type(v->type)) {
    int64_t n = series_remaining(v);
    const uint8_t* p = n ? text_bytes(v) : nullptr;
    h = mix(h, (uint64_t)n);
    for (int64_t i = 0; i < n; i++) h = h * 31 + fold_ascii(p[i]);
    return h;
  }
  // Every other type is equal only to the very same record.
  return mix(h, (uint64_t)(uintptr_t)v->u.ptr);
}

}  // namespace zorva
