// Shared helpers of the series natives. The part-count rule lives here because
// copy, change, remove, reverse, the case converters, find and sort all read
// /part ranges the same way.
#include "natives/part.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "core/context.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/arith.h"
#include "core/compare.h"

namespace zorva {

PortSeriesHook port_series_hook = nullptr;

int64_t series_length(const Value* v) {
  if (v->type == T_IMAGE) return v->u.img ? (int64_t)v->u.img->width * v->u.img->height : 0;
  if (!has_series(v->type) || !v->u.ser) return 0;
  return v->u.ser->length;
}

int64_t series_remaining(const Value* v) {
  int64_t n = series_length(v) - v->index;
  return n < 0 ? 0 : n;
}

static bool same_storage(const Value* a, const Value* b) {
  if (a->type == T_IMAGE || b->type == T_IMAGE) return a->type == b->type && a->u.img == b->u.img;
  return a->u.ser == b->u.ser;
}

int64_t part_count(const Value* s, const Value* range) {
  int64_t remaining = series_remaining(s);
  int64_t k;
  if (range->type == T_INTEGER) {
    k = range->u.i;
  } else if (range->type == T_DECIMAL) {
    k = truncate64(range->u.d);
  } else if ((has_series(range->type) && range->type != T_BITSET) || range->type == T_IMAGE) {
    if (same_storage(s, range))
      k = (int64_t)range->index - s->index;
    else
      k = series_length(range) - range->index;
  } else {
    return remaining;
  }
  if (k < 0) k = 0;
  return k < remaining ? k : remaining;
}

int64_t series_limit(int32_t kind) {
  // A value cell is 40 bytes: keep one value series below 4 GiB of cells so that
  // a request the machine cannot hold is refused before allocation.
  if (kind == SK_VALUES) return ((int64_t)1 << 32) / (int64_t)sizeof(Value);
  return SERIES_MAX;
}

void check_series_growth(const Series* s, int64_t add, const char* who) {
  if (add <= 0) return;
  int64_t limit = series_limit(s->kind);
  if (add > limit - s->length) {
    char n[32];
    snprintf(n, sizeof n, "%lld", (long long)add);
    raise_error("out-of-range", who, n);
  }
}

bool port_action(PortAction action, Value* result, NativeArgs& args) {
  if (!port_series_hook || !is_port_object(&args[0])) return false;
  return port_series_hook(action, result, args);
}


const uint8_t* text_bytes(const Value* v) { return series_bytes(v->u.ser) + v->index; }

static bool fold_equal_span(const uint8_t* a, const uint8_t* b, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  return true;
}

bool equal_cased(const Value* a, const Value* b, bool cased) {
  if (cased || a->type != b->type) return values_equal(a, b, false);
  if (a->type == T_CHAR) return fold_ascii(a->u.c) == fold_ascii(b->u.c);
  if (is_string_type(a->type)) {
    int64_t n = series_remaining(a);
    if (n != series_remaining(b)) return false;
    return n == 0 || fold_equal_span(text_bytes(a), text_bytes(b), n);
  }
  if (a->type == T_BLOCK || a->type == T_PAREN) {
    int64_t n = series_remaining(a);
    if (n != series_remaining(b)) return false;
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
  if (d == 0) d = 0;  // -0.0 equals 0.0
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return fmix(bits);
}

static uint64_t hash_raw(const Value* v, int depth);

static uint64_t hash_at(const Value* v, int depth) {
  uint64_t h = hash_raw(v, depth);
  return v->type == T_INTEGER || v->type == T_DECIMAL ? h : fmix(h);
}

uint64_t hash_uncased(const Value* v) { return hash_at(v, 0); }

static uint64_t hash_raw(const Value* v, int depth) {
  uint64_t h = v->type;
  switch (v->type) {
    case T_NONE: case T_UNSET: return h;
    case T_INTEGER: return hash_double((double)v->u.i);   // integers equal decimals
    case T_DECIMAL: return hash_double(v->u.d);
    case T_MONEY: return mix(h, (uint64_t)v->u.i);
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
    case T_DATE:
      return mix(h, (uint64_t)(v->u.date.day * 86400 + v->u.date.tod - (int64_t)v->u.date.zone * 60));
    case T_WORD: case T_SET_WORD: case T_GET_WORD: case T_LIT_WORD: case T_REFINEMENT:
      return mix(h, (uint64_t)(uintptr_t)v->u.sym->canon);
    case T_BINARY: {
      int64_t n = series_remaining(v);
      const uint8_t* p = n ? text_bytes(v) : nullptr;
      h = mix(h, (uint64_t)n);
      for (int64_t i = 0; i < n; i++) h = h * 31 + p[i];
      return h;
    }
    case T_BLOCK: case T_PAREN: {
      // Length and the first few elements, two levels deep: enough to spread
      // real data, and bounded so that hashing stays cheap even for blocks
      // that hold the same block many times over at every level.
      int64_t n = series_remaining(v);
      h = mix(h, (uint64_t)n);
      if (depth >= 2) return h;
      const Value* x = n ? series_at(v->u.ser, v->index) : nullptr;
      for (int64_t i = 0; i < n && i < 4; i++) h = mix(h, hash_at(x + i, depth + 1));
      return h;
    }
    default: break;
  }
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
