// sort: a stable O(n log n) sort of blocks and parens in place, over single
// values or over records of /skip values. The ordering is the language's:
// equal elements keep their order, a comparator's true or positive answer puts
// its first argument (the earlier element) after the second, and /reverse
// turns the order around without disturbing equal elements.
//
// The records are sorted as a permutation of a snapshot taken before any
// comparison runs, and written back at the end: a comparator that fails or
// changes the block cannot leave it half sorted or read freed cells. Blocks
// of plain integers or of numbers are sorted on extracted keys, which is what
// makes sorting hundreds of thousands of values fast; as no script code runs
// while they sort, they need no snapshot and are permuted in place.
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/gc.h"
#include "core/series.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/arith.h"
#include "core/compare.h"
#include "natives/part.h"

namespace zorva {

namespace {

inline bool sort_text_type(int t) { return is_string_type(t) || t == T_BINARY; }

int compare_text(const Value* a, const Value* b, bool cased) {
  int64_t na = series_remaining(a), nb = series_remaining(b);
  int64_t n = na < nb ? na : nb;
  const uint8_t* p = n ? text_bytes(a) : nullptr;
  const uint8_t* q = n ? text_bytes(b) : nullptr;
  for (int64_t i = 0; i < n; i++) {
    uint8_t x = cased ? p[i] : fold_ascii(p[i]);
    uint8_t y = cased ? q[i] : fold_ascii(q[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

struct SortSpec {
  bool cased = false;
  bool all = false;
  bool reverse = false;
  const Value* comparator = nullptr;  // a function or native, or null
};

// Order of a (earlier) against b (later): positive when a belongs after b.
int order_of(const Value* a, const Value* b, const SortSpec& s) {
  int r;
  if (s.comparator) {
    Value pair[2] = {*a, *b};
    Value out;
    call_value(&out, s.comparator, pair, 2);
    if (out.type == T_LOGIC) r = out.u.logic ? 1 : -1;
    else if (out.type == T_INTEGER) r = out.u.i > 0 ? 1 : (out.u.i < 0 ? -1 : 0);
    else if (out.type == T_DECIMAL) r = out.u.d > 0 ? 1 : (out.u.d < 0 ? -1 : 0);
    else r = 0;
  } else if (s.all && a->type != b->type) {
    r = a->type < b->type ? -1 : 1;
  } else if (a->type == b->type && sort_text_type(a->type)) {
    r = compare_text(a, b, s.cased);
  } else {
    r = compare_values(a, b);
  }
  return s.reverse ? -r : r;
}

// Stable merge sort of a permutation. `after(i, j)` is true when record i
// (which precedes j in the input) belongs after record j. Robust against
// comparators that are not consistent: it never reads outside its arrays.
template <class After>
void merge_sort(std::vector<int32_t>& perm, After after) {
  size_t n = perm.size();
  const size_t run = 16;
  for (size_t lo = 0; lo < n; lo += run) {  // insertion sort of short runs
    size_t hi = std::min(n, lo + run);
    for (size_t i = lo + 1; i < hi; i++) {
      int32_t x = perm[i];
      size_t j = i;
      while (j > lo && after(perm[j - 1], x)) {
        perm[j] = perm[j - 1];
        j--;
      }
      perm[j] = x;
    }
  }
  std::vector<int32_t> tmp(n);
  for (size_t width = run; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      if (mid >= hi || !after(perm[mid - 1], perm[mid])) {  // already in order
        std::copy(perm.begin() + lo, perm.begin() + hi, tmp.begin() + lo);
        continue;
      }
      while (i < mid && j < hi) tmp[k++] = after(perm[i], perm[j]) ? perm[j++] : perm[i++];
      while (i < mid) tmp[k++] = perm[i++];
      while (j < hi) tmp[k++] = perm[j++];
    }
    perm.swap(tmp);
  }
}

// Puts record perm[r] at position r, in place, one cycle of the permutation
// at a time. The record a cycle starts with waits in collector memory; no
// allocation happens while records move.
void permute_records(Value* base, const std::vector<int32_t>& perm, int64_t size) {
  int64_t n = (int64_t)perm.size();
  std::vector<bool> placed(n, false);
  Value* hold = gc_new_array<Value>(size);
  size_t bytes = (size_t)size * sizeof(Value);
  for (int64_t start = 0; start < n; start++) {
    if (placed[start]) continue;
    placed[start] = true;
    if (perm[start] == start) continue;
    memcpy(hold, base + start * size, bytes);
    int64_t j = start;
    for (;;) {
      int64_t k = perm[j];
      placed[j] = true;
      if (k == start) {
        memcpy(base + j * size, hold, bytes);
        break;
      }
      memcpy(base + j * size, base + k * size, bytes);
      j = k;
    }
  }
}

// Sorts records by keys extracted as K; ties keep their input order. Sorting
// (key, position) pairs keeps the comparisons in cache.
template <class K>
void sort_by_key(std::vector<int32_t>& perm, const std::vector<K>& key, bool reverse) {
  struct Item {
    K k;
    int32_t i;
  };
  std::vector<Item> items(perm.size());
  for (size_t r = 0; r < perm.size(); r++) items[r] = Item{key[r], (int32_t)r};
  if (reverse)
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.k > b.k || (a.k == b.k && a.i < b.i); });
  else
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.k < b.k || (a.k == b.k && a.i < b.i); });
  for (size_t r = 0; r < perm.size(); r++) perm[r] = items[r].i;
}

}  // namespace

ZNATIVE(sort) {
  const Value* v = &args[0];
  *result = *v;
  if (v->type != T_BLOCK && v->type != T_PAREN) return;
  Series* ser = v->u.ser;
  if (v->index < 0 || v->index >= ser->length) return;
  int64_t pos = v->index;
  Value* arg;
  int64_t n = args.ref(REF(part), &arg) ? part_count(v, arg) : ser->length - pos;

  int64_t size = 1;
  if (args.ref(REF(skip), &arg)) {
    if (arg->type == T_INTEGER) size = arg->u.i;
    else if (arg->type == T_DECIMAL) size = truncate64(arg->u.d);
    if (size < 1) size = 1;
  }
  SortSpec spec;
  spec.cased = args.ref(REF(case));
  spec.all = args.ref(REF(all));
  spec.reverse = args.ref(REF(reverse));
  int64_t field = 0;
  if (args.ref(REF(compare), &arg)) {
    if (arg->type == T_FUNCTION || arg->type == T_NATIVE) spec.comparator = arg;
    else if (arg->type == T_INTEGER && size > 1) field = std::clamp<int64_t>(arg->u.i - 1, 0, size - 1);
  }
  int64_t records = n / size;
  if (records < 2) return;

  // Blocks of numbers are sorted on keys read from the block itself: no
  // script code runs while they sort, so the block cannot change under it,
  // and the records are then permuted in place (no copy of the block).
  int64_t cells = records * size;
  Value* live = series_at(ser, pos);
  auto live_key = [&](int64_t r) { return live + r * size + field; };
  std::vector<int32_t> perm(records);
  for (int64_t i = 0; i < records; i++) perm[i] = (int32_t)i;

  bool all_int = !spec.comparator, all_num = !spec.comparator, has_int = false, has_dec = false;
  for (int64_t r = 0; r < records && (all_int || all_num); r++) {
    const Value* k = live_key(r);
    has_int |= k->type == T_INTEGER;
    has_dec |= k->type == T_DECIMAL;
    if (k->type != T_INTEGER) all_int = false;
    if (!(k->type == T_INTEGER || (k->type == T_DECIMAL && k->u.d == k->u.d))) all_num = false;
  }
  if (spec.all && has_int && has_dec) all_num = false;  // /all orders by type first
  if (all_int) {
    std::vector<int64_t> keys(records);
    for (int64_t r = 0; r < records; r++) keys[r] = live_key(r)->u.i;
    sort_by_key(perm, keys, spec.reverse);
    series_written(ser, pos, cells);
    permute_records(live, perm, size);
    return;
  }
  if (all_num) {
    std::vector<long double> keys(records);
    for (int64_t r = 0; r < records; r++) {
      const Value* k = live_key(r);
      keys[r] = k->type == T_INTEGER ? (long double)k->u.i : (long double)k->u.d;
    }
    sort_by_key(perm, keys, spec.reverse);
    series_written(ser, pos, cells);
    permute_records(live, perm, size);
    return;
  }

  // Snapshot of the records: comparisons read it, never the live block.
  Value* snap = gc_new_array<Value>(cells);
  memcpy(snap, live, cells * sizeof(Value));
  auto key = [&](int32_t r) { return snap + (int64_t)r * size + field; };
  bool stopped = false;
  merge_sort(perm, [&](int32_t i, int32_t j) {
    if (stopped) return false;
    int r = order_of(key(i), key(j), spec);
    if (throw_kind != TK_NONE) stopped = true;  // break or return inside a comparator
    return r > 0;
  });
  if (stopped) return;

  // A comparator that shortened the block leaves it as it made it.
  if (ser->length - pos < cells) return;
  series_written(ser, pos, cells);
  for (int64_t r = 0; r < records; r++)
    memcpy(series_at(ser, pos + r * size), snap + (int64_t)perm[r] * size, size * sizeof(Value));
}

}  // namespace zorva
