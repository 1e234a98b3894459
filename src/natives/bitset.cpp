// Bitsets and the charset native. A range a - b in a charset block sets every
// character from a through b, whether the ends are written as words (their
// first letters) or as chars.
#include "natives/bitset.h"
#include <cstring>
#include "core/spelling.h"
#include "eval/function.h"

namespace zorva {

Series* bitset_make() {
  Series* s = series_make(SK_BYTES, BITSET_BYTES);
  memset(series_bytes(s), 0, BITSET_BYTES);
  s->length = BITSET_BYTES;
  return s;
}

void init_bitset(Value* out, Series* bits) { init_series(out, T_BITSET, bits, 0); }

bool bitset_test(const Series* bits, int64_t n) {
  if (!bits || n < 0 || n > 255 || n / 8 >= bits->length) return false;
  return (static_cast<const uint8_t*>(bits->data)[n / 8] >> (n % 8)) & 1;
}

void bitset_set(Series* bits, int64_t n) {
  if (!bits || n < 0 || n > 255 || n / 8 >= bits->length) return;
  series_bytes(bits)[n / 8] |= (uint8_t)(1u << (n % 8));
}

namespace {

// The character a range end stands for: a char itself, or a word's first letter.
bool range_end(const Value* v, int* c) {
  if (v->type == T_CHAR) {
    *c = v->u.c;
    return true;
  }
  if (v->type == T_WORD && v->u.sym->len > 0) {
    *c = (uint8_t)v->u.sym->text[0];
    return true;
  }
  return false;
}

bool is_dash(const Value* v) { return v->type == T_WORD && v->u.sym->len == 1 && v->u.sym->text[0] == '-'; }

void add_element(Series* bits, const Value* e) {
  switch (e->type) {
    case T_CHAR: bitset_set(bits, e->u.c); break;
    case T_STRING: {
      int64_t n = series_remaining(e);
      const uint8_t* p = n ? text_bytes(e) : nullptr;
      for (int64_t i = 0; i < n; i++)
        if (p[i] < 128) bitset_set(bits, p[i]);
      break;
    }
    case T_BINARY: {
      const uint8_t* p = series_bytes(e->u.ser);
      for (int32_t i = 0; i < e->u.ser->length; i++) bitset_set(bits, p[i]);
      break;
    }
    case T_BITSET: {
      int32_t n = e->u.ser->length < BITSET_BYTES ? e->u.ser->length : BITSET_BYTES;
      for (int32_t i = 0; i < n; i++) series_bytes(bits)[i] |= series_bytes(e->u.ser)[i];
      break;
    }
    default: break;
  }
}

}  // namespace

void bitset_from_spec(Value* out, const Value* spec) {
  Series* bits = bitset_make();
  init_bitset(out, bits);
  if (spec->type != T_BLOCK) {
    add_element(bits, spec);
    return;
  }
  Series* s = spec->u.ser;
  for (int64_t i = spec->index; i < s->length; i++) {
    const Value* e = series_at(s, i);
    int lo, hi;
    if (i + 2 < s->length && is_dash(series_at(s, i + 1)) && range_end(e, &lo) && range_end(series_at(s, i + 2), &hi)) {
      for (int c = lo; c <= hi; c++) bitset_set(bits, c);
      i += 2;
      continue;
    }
    add_element(bits, e);
  }
}

ZNATIVE(charset) { bitset_from_spec(result, &args[0]); }

}  // namespace zorva
