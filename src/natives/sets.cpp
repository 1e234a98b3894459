// unique, union, intersect, difference, exclude and complement. Membership is
// the equality without case flag (texts and chars ignore ASCII case); it is
// answered by a hash table over element positions, so every operation is
// linear in the sizes of its blocks while keeping the element order the
// natives promise.
#include <cstring>
#include <vector>
#include "core/series.h"
#include "eval/function.h"
#include "natives/bitset.h"
#include "natives/dates.h"
#include "core/compare.h"

namespace zorva {

namespace {

// A set of positions of a value series, keyed by the values found there. The
// series may grow while the set is in use (the result block): positions are
// stored, never cell addresses.
class ValueSet {
 public:
  explicit ValueSet(Series* s, int64_t expected) : ser_(s) {
    size_t cap = 16;
    while (cap < (size_t)expected * 2) cap <<= 1;
    slots_.assign(cap, 0);
    hashes_.assign(cap, 0);
  }

  bool contains(const Value* v) const { return find(v, hash_uncased(v)) >= 0; }

  // Adds the element at pos of the set's series.
  void add(int64_t pos) {
    const Value* v = series_at(ser_, pos);
    uint64_t h = hash_uncased(v);
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place(pos, h);
    used_++;
  }

 private:
  Series* ser_;
  std::vector<int64_t> slots_;  // position + 1; 0 is empty
  std::vector<uint64_t> hashes_;
  size_t used_ = 0;

  int64_t find(const Value* v, uint64_t h) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (!slots_[i]) return -1;
      if (hashes_[i] == h && equal_cased(series_at(ser_, slots_[i] - 1), v, false)) return slots_[i] - 1;
    }
  }

  void place(int64_t pos, uint64_t h) {
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = pos + 1;
    hashes_[i] = h;
  }

  void grow() {
    std::vector<int64_t> old_slots = std::move(slots_);
    std::vector<uint64_t> old_hashes = std::move(hashes_);
    slots_.assign(old_slots.size() * 2, 0);
    hashes_.assign(old_slots.size() * 2, 0);
    for (size_t i = 0; i < old_slots.size(); i++)
      if (old_slots[i]) place(old_slots[i] - 1, old_hashes[i]);
  }
};

// Appends v to the result unless an equal value is already there.
void add_new(Value* result, ValueSet& seen, const Value* v) {
  if (seen.contains(v)) return;
  int32_t n = series_append_value(result->u.ser, v);
  seen.add(n - 1);
}

// A whole-block view: the set natives read blocks from their first element.
struct Elements {
  Series* ser;
  int64_t n;
  const Value* at(int64_t i) const { return series_at(ser, i); }
};

Elements whole(const Value* b) { return Elements{b->u.ser, b->u.ser->length}; }

void new_block(Value* out, int64_t capacity) {
  init_series(out, T_BLOCK, series_make(SK_VALUES, capacity < 8 ? 8 : capacity), 0);
}

// Only membership is asked of these sets: an element equal to one already
// held is left out, so that many equal values (a block of nones) do not pile
// up in one probe chain and make the build quadratic.
ValueSet set_of(const Value* b) {
  ValueSet s(b->u.ser, b->u.ser->length);
  for (int64_t i = 0; i < b->u.ser->length; i++)
    if (!s.contains(series_at(b->u.ser, i))) s.add(i);
  return s;
}

enum SetOp { S_UNION, S_INTERSECT, S_DIFFERENCE, S_EXCLUDE };

void bitset_op(Value* result, const Value* a, const Value* b, SetOp op) {
  Series* out = bitset_make();
  uint8_t* d = series_bytes(out);
  for (int i = 0; i < BITSET_BYTES; i++) {
    uint8_t x = i < a->u.ser->length ? series_bytes(a->u.ser)[i] : 0;
    uint8_t y = i < b->u.ser->length ? series_bytes(b->u.ser)[i] : 0;
    d[i] = op == S_UNION ? (x | y) : op == S_INTERSECT ? (x & y) : (uint8_t)(x & ~y);
  }
  init_bitset(result, out);
}

void set_op(Value* result, NativeArgs& args, SetOp op) {
  const Value* a = &args[0];
  const Value* b = &args[1];
  if (a->type == T_BITSET && b->type == T_BITSET) {
    bitset_op(result, a, b, op);
    return;
  }
  if (a->type != T_BLOCK || b->type != T_BLOCK) {
    *result = *a;
    return;
  }
  Elements x = whole(a), y = whole(b);
  Value out;
  switch (op) {
    case S_UNION: {
      new_block(&out, x.n + y.n);
      ValueSet seen(out.u.ser, x.n + y.n);
      for (int64_t i = 0; i < x.n; i++) add_new(&out, seen, x.at(i));
      for (int64_t i = 0; i < y.n; i++) add_new(&out, seen, y.at(i));
      break;
    }
    case S_INTERSECT:
    case S_EXCLUDE: {
      new_block(&out, x.n);
      ValueSet in_b = set_of(b);
      bool keep_found = op == S_INTERSECT;
      for (int64_t i = 0; i < x.n; i++)
        if (in_b.contains(x.at(i)) == keep_found) series_append_value(out.u.ser, x.at(i));
      break;
    }
    case S_DIFFERENCE: {
      new_block(&out, x.n + y.n);
      ValueSet in_a = set_of(a), in_b = set_of(b);
      ValueSet seen(out.u.ser, x.n + y.n);
      for (int64_t i = 0; i < x.n; i++)
        if (!in_b.contains(x.at(i))) add_new(&out, seen, x.at(i));
      for (int64_t i = 0; i < y.n; i++)
        if (!in_a.contains(y.at(i))) add_new(&out, seen, y.at(i));
      break;
    }
  }
  *result = out;
}

}  // namespace

ZNATIVE(unique) {
  const Value* v = &args[0];
  if (v->type != T_BLOCK) {
    *result = *v;
    return;
  }
  int64_t n = series_remaining(v);
  Value out;
  new_block(&out, n);
  ValueSet seen(out.u.ser, n);
  for (int64_t i = 0; i < n; i++) add_new(&out, seen, series_at(v->u.ser, v->index + i));
  *result = out;
}

ZNATIVE(union) { set_op(result, args, S_UNION); }
ZNATIVE(intersect) { set_op(result, args, S_INTERSECT); }
// Of two dates: the time between them, which scripts use to time themselves.
ZNATIVE(difference) {
  if (args[0].type == T_DATE && args[1].type == T_DATE) date_difference(result, &args[0], &args[1]);
  else set_op(result, args, S_DIFFERENCE);
}
ZNATIVE(exclude) { set_op(result, args, S_EXCLUDE); }

ZNATIVE(complement) {
  const Value* v = &args[0];
  switch (v->type) {
    case T_INTEGER: init_integer(result, ~v->u.i); return;
    case T_LOGIC: init_logic(result, !v->u.logic); return;
    case T_BITSET: {
      Series* out = bitset_make();
      for (int i = 0; i < BITSET_BYTES; i++)
        series_bytes(out)[i] = (uint8_t) ~(i < v->u.ser->length ? series_bytes(v->u.ser)[i] : 0);
      init_bitset(result, out);
      return;
    }
    default: *result = *v; return;
  }
}

}  // namespace zorva
