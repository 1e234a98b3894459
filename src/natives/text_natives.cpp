// The natives over the text layer: load and save, mold and form, and the
// joins that form a block's elements into one string.
#include "core/series.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/native.h"
#include "natives/series_modify.h"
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

// The form of a value at the end of a text series (what appending it to a
// string puts there), strings and integers without the molder.
static void form_onto(Series* out, Value e) {  // a copy: forming may in principle run code
  switch (e.type) {
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:  // formed as they are
      series_append_bytes(out, text_bytes(&e), (size_t)series_remaining(&e));
      break;
    case T_INTEGER: out_int(out, e.u.i); break;
    default: mold_value(out, &e, false);
  }
}

// The copy of a first value that is no text, which the rest is appended
// to: binaries, blocks and parens copied from their position, anything else
// as it is (copy leaves such a value alone).
static void copy_to_join_onto(Value* target, const Value& first) {
  int t = first.type;
  if (t == T_BINARY || t == T_BLOCK || t == T_PAREN) {
    int64_t from = first.index < first.u.ser->length ? first.index : first.u.ser->length;
    init_series(target, static_cast<Type>(t), series_copy(first.u.ser, from, series_remaining(&first)), 0);
  } else {
    *target = first;
  }
}

// What the script definition of rejoin gave for a value that is no block or
// paren (its argument's type was never enforced): the value itself when
// empty (or no series), else the form of its first element joined with the
// form of the rest.
static void rejoin_other(Value* result, const Value* v) {
  int t = v->type;
  if (!(is_string_type(t) || t == T_BINARY) || series_remaining(v) == 0) {
    *result = *v;
    return;
  }
  Value first, rest = *v;
  const uint8_t* p = text_bytes(v);
  if (t == T_BINARY) init_integer(&first, p[0]);
  else init_char(&first, p[0]);
  rest.index = (v->index < 0 ? 0 : v->index) + 1;
  Series* out = series_make(SK_CHARS, series_remaining(v) + 8);
  mold_value(out, &first, false);
  mold_value(out, &rest, false);
  init_series(result, T_STRING, out);
}

// rejoin as scripts know it (the word `rejoin` is set to this row at
// start-up, replacing the script definition it does the work of; the
// `rejoin` row keeps the plain joiner above): the block is
// reduced, and the values after the first are appended to a copy of the
// first (to its form when that is no series); a block that reduces to
// nothing gives that empty block. A script function would pay for a call,
// a reduced block and half a dozen native calls per join; here the values
// wait on the machine stack (where the collector sees them) and text is
// formed straight into a string sized for it.
ZNATIVE(reduced_rejoin) {
  Value block = args[0];
  if (!is_code_block(&block)) {
    rejoin_other(result, &block);
    return;
  }
  constexpr int LOCAL = 24;
  Value local[LOCAL];
  uint8_t local_marks[LOCAL];
  Value spill;  // past LOCAL values: all of them in a block (kept alive by this local)
  init_none(&spill);
  Series* many = nullptr;
  int n = 0;
  Series* src = block.u.ser;
  int32_t pos = block.index < 0 ? 0 : block.index;
  while (pos < src->length) {
    bool new_line = src->breaks && src->breaks[pos];
    Value v;
    pos = do_next(&v, src, pos);
    if (throw_kind != TK_NONE) {
      init_none(result);
      return;
    }
    if (!many && n < LOCAL) {
      local[n] = v;
      local_marks[n++] = new_line ? 1 : 0;
      continue;
    }
    if (!many) {
      many = series_make(SK_VALUES, 2 * LOCAL);
      init_series(&spill, T_BLOCK, many);
      for (int i = 0; i < n; i++) series_append_value(many, &local[i], local_marks[i] != 0);
    }
    series_append_value(many, &v, new_line);
    n++;
  }
  if (n == 0) {
    init_series(result, T_BLOCK, series_make(SK_VALUES, 1));
    return;
  }
  const Value* vals = many ? series_at(many, 0) : local;
  const Value& first = vals[0];
  int t = first.type;
  if (is_string_type(t) || !is_series_type(t)) {
    // Text: one string sized for the whole, the rest formed into it.
    int64_t room = 0;
    for (int i = 0; i < n; i++) {
      int vt = vals[i].type;
      room += is_string_type(vt) ? series_remaining(&vals[i]) : vt == T_CHAR ? 1 : 20;
    }
    Series* out = series_make(SK_CHARS, room + 1);
    Value text;
    init_series(&text, is_string_type(t) ? static_cast<Type>(t) : T_STRING, out);
    int i = 0;
    if (is_string_type(t)) {  // the copy of the first: its characters (a tag's without brackets)
      series_append_bytes(out, text_bytes(&first), (size_t)series_remaining(&first));
      i = 1;
    }
    for (; i < n; i++) form_onto(out, vals[i]);
    *result = text;
    return;
  }
  // A binary, block or other series first: copy it and append the rest as
  // `append` would.
  Value target, rest;
  copy_to_join_onto(&target, first);
  Series* r = series_make_exact(SK_VALUES, n - 1);
  init_series(&rest, T_BLOCK, r);
  for (int i = 1; i < n; i++) {
    bool mark = many ? series_get_break(many, i) : local_marks[i] != 0;
    series_append_value(r, &vals[i], mark);
  }
  append_value(result, &target, &rest, false);
}

// join as scripts know it (the word `join` is set to this row at start-up,
// like rejoin; the `join` row keeps the plain joiner): a
// copy of the first value (its form when it is no series) with the reduced
// second appended, the result at its head. The copy is made before the
// second is reduced, as the script definition did.
ZNATIVE(reduced_join) {
  Value first = args[0], rest = args[1];
  int t = first.type;
  Value target;
  bool text = is_string_type(t) || !is_series_type(t);
  if (text) {
    Series* out;
    if (is_string_type(t)) {
      int64_t n = series_remaining(&first);
      out = series_make(SK_CHARS, n + 24);
      series_append_bytes(out, text_bytes(&first), (size_t)n);
    } else {
      out = series_make(SK_CHARS, 32);
      mold_value(out, &first, false);
    }
    init_series(&target, is_string_type(t) ? static_cast<Type>(t) : T_STRING, out);
  } else {
    copy_to_join_onto(&target, first);
  }
  Value more = rest;
  if (is_code_block(&rest)) {
    reduce_series(&more, rest.u.ser, rest.index);
    if (throw_kind != TK_NONE) {
      init_none(result);
      return;
    }
  }
  if (text) {
    // Appending to text forms the value, a block's elements one by one.
    Series* out = target.u.ser;
    if (more.type == T_BLOCK) {
      for (int64_t i = more.index < 0 ? 0 : more.index; i < more.u.ser->length; i++)
        form_onto(out, *series_at(more.u.ser, i));
    } else if (more.type == T_CHAR) {
      series_append_byte(out, more.u.c);
    } else {
      form_onto(out, more);
    }
    *result = target;
    return;
  }
  append_value(result, &target, &more, false);
  if (result->type == target.type && has_series(result->type)) result->index = 0;  // as `head` gives it
}

}  // namespace zorva
