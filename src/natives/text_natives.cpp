// The natives over the text layer: load and save, mold and form, and the
// joins that form a block's elements into one string.
#include "core/series.h"
#include "eval/native.h"
#include "text/load.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

ZNATIVE(load) { load_value(result, &args[0], args.ref(REF(library))); }

ZNATIVE(save) { save_value(result, &args[0], &args[1], args.ref(REF(png)), args.ref(REF(all))); }

ZNATIVE(mold) {
  const Value* v = &args[0];
  ExactNumbers exact(args.ref(REF(all)));
  mold_to_string(result, v, true);
  Series* s = result->u.ser;
  if (args.ref(REF(only)) && (v->type == T_BLOCK || v->type == T_PAREN) && s->length > 1) {
    series_remove(s, s->length - 1, 1);
    series_remove(s, 0, 1);
  }
}

ZNATIVE(form) { mold_to_string(result, &args[0], false); }

// The forms of a block's elements from its head, with a separator between them.
static void form_joined(Value* result, const Value* block, const char* sep) {
  Series* out = series_make(SK_CHARS, 32);
  if (Series* s = block->u.ser) {
    for (int32_t i = 0; i < s->length; i++) {
      if (i && sep) out_cstr(out, sep);
      Value e = *series_at(s, i);
      mold_value(out, &e, false);
    }
  }
  init_series(result, T_STRING, out);
}

// A value that is not a block or paren is formed as it is.
ZNATIVE(reform) {
  const Value* v = &args[0];
  if (v->type == T_BLOCK || v->type == T_PAREN) form_joined(result, v, " ");
  else mold_to_string(result, v, false);
}

ZNATIVE(rejoin) {
  const Value* v = &args[0];
  if (v->type == T_BLOCK || v->type == T_PAREN) form_joined(result, v, nullptr);
  else mold_to_string(result, v, false);
}

ZNATIVE(join) {
  const Value* v = &args[0];
  if (v->type == T_BLOCK) form_joined(result, v, nullptr);
  else init_string(result, "");
}

}  // namespace zorva
