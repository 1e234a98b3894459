// Deep copies of value series. Nested blocks, parens and paths are copied
// whole, from the head of their series, and keep their own positions, so a
// copy evaluates and navigates exactly like the original. Strings and
// binaries inside are copied only when asked (object cloning).
#include "core/copy.h"
#include "core/depth.h"

namespace zorva {

static void copy_nested(Series* c, bool copy_strings) {
  if (c->kind != SK_VALUES) return;
  for (int32_t i = 0; i < c->length; i++) {
    Value* v = series_at(c, i);
    if (!v->u.ser) continue;
    if (is_block_type(v->type)) {
      Series* copy = copy_deep(v->u.ser, 0, v->u.ser->length, copy_strings);
      series_at(c, i)->u.ser = copy;  // c does not move: copying never grows it
    } else if (copy_strings && (v->type == T_STRING || v->type == T_BINARY)) {
      v->u.ser = series_copy(v->u.ser, 0, v->u.ser->length);
    }
  }
}

Series* copy_deep(Series* s, int32_t from, int32_t n, bool copy_strings) {
  DepthGuard depth;  // a block that holds itself ends in "stack-overflow"
  Series* c = series_copy(s, from, n);
  copy_nested(c, copy_strings);
  return c;
}

void copy_value_deep(Value* v, bool copy_strings) {
  if (!has_series(v->type) || !v->u.ser) return;
  if (is_block_type(v->type)) v->u.ser = copy_deep(v->u.ser, 0, v->u.ser->length, copy_strings);
  else v->u.ser = series_copy(v->u.ser, 0, v->u.ser->length);
}

}  // namespace zorva
