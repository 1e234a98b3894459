// The part-count rule and the size limits of series. The rule lives here
// because copy, change, remove, reverse, the case converters, find and sort
// all read /part ranges the same way.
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
    if (same_storage(s, range)) k = (int64_t)range->index - s->index;
    else k = series_length(range) - range->index;
  } else {
    return remaining;
  }
  if (k < 0) k = 0;
  return k < remaining ? k : remaining;
}

int64_t series_limit(int32_t kind) {
  // Keep one value series below 4 GiB of cells so that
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

}  // namespace zorva
