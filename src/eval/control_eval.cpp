// Evaluation natives: do, reduce, compose, comment. reduce and compose build
// new blocks and keep the new-line marks of the source so that molded results
// read like the code they came from.
#include <sys/stat.h>
#include <cstdio>
#include <string>
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/control.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "platform/host_path.h"
#include "text/file_name.h"
#include "text/load.h"
#include "text/mold_out.h"
#include "text/scan.h"

namespace zorva {

// The first values wait in locals (the collector sees the machine stack), so
// that a short result, the usual case, gets a block of exactly its size; the
// expressions of the source are fewer than its items.
void reduce_series(Value* out, Series* s, int32_t pos) {
  if (pos < 0) pos = 0;
  constexpr int FIRST = 8;
  Value first[FIRST];
  uint8_t first_marks[FIRST];
  int n = 0;
  Value block;
  init_none(&block);
  Series* r = nullptr;
  Value v;
  while (pos < s->length) {
    bool new_line = series_get_break(s, pos);
    pos = do_next(&v, s, pos);
    if (throw_kind != TK_NONE) break;
    if (!r && n < FIRST) {
      first[n] = v;
      first_marks[n++] = new_line ? 1 : 0;
      continue;
    }
    if (!r) {
      init_series(&block, T_BLOCK, series_make(SK_VALUES, n + (pos < s->length ? s->length - pos : 0) + 1));
      r = block.u.ser;
      for (int i = 0; i < n; i++) series_append_value(r, &first[i], first_marks[i] != 0);
    }
    series_append_value(r, &v, new_line);
  }
  if (!r) {
    init_series(&block, T_BLOCK, series_make(SK_VALUES, n));
    r = block.u.ser;
    for (int i = 0; i < n; i++) series_append_value(r, &first[i], first_marks[i] != 0);
  }
  *out = block;
}

void compose_series(Value* out, Series* s, bool deep, bool only) {
  DepthGuard guard;
  Value block;
  init_series(&block, T_BLOCK, series_make(SK_VALUES, s->length));
  Series* r = block.u.ser;
  // The source is re-read each step: a paren may change the block it sits in.
  for (int32_t i = 0; i < s->length; i++) {
    Value item = *series_at(s, i);
    bool new_line = series_get_break(s, i);
    if (item.type == T_PAREN && item.u.ser) {
      Value v;
      do_block(&v, item.u.ser, 0, current_context);
      if (throw_kind != TK_NONE) break;
      if (v.type == T_BLOCK && !only && v.u.ser) {
        // The first spliced element takes the paren's mark, the others keep theirs.
        Series* vs = v.u.ser;
        for (int32_t k = v.index < 0 ? 0 : v.index; k < vs->length; k++) {
          Value e = *series_at(vs, k);
          series_append_value(r, &e, k == v.index ? new_line : series_get_break(vs, k));
        }
      } else {
        series_append_value(r, &v, new_line);
      }
    } else if (deep && item.type == T_BLOCK && item.u.ser) {
      Value sub;
      compose_series(&sub, item.u.ser, true, only);
      series_append_value(r, &sub, new_line);
    } else {
      series_append_value(r, &item, new_line);
    }
  }
  r->tail_break = s->tail_break;
  *out = block;
}

ZNATIVE(reduce) {
  Value v = *&args[0];
  if (is_code_block(&v)) reduce_series(result, v.u.ser, v.index);
  else *result = v;
}

ZNATIVE(compose) {
  Value v = *&args[0];
  bool deep = args.ref(REF(deep));
  bool only = args.ref(REF(only));
  if (is_code_block(&v)) compose_series(result, v.u.ser, deep, only);
  else init_block(result);
}

ZNATIVE(comment) {}

// --- do ------------------------------------------------------------------

static void do_file(Value* out, const Value* file) {
  const char* path = resolve_file_path(file);
  if (!path) {
    size_t n;
    const char* name = text_from(file, &n);
    std::string shown(name, n < HOST_PATH_LIMIT ? n : HOST_PATH_LIMIT);
    raise_error("cannot-open", shown.c_str());
  }
  Value header, code;
  load_script_file(&code, path, &header);
  if (code.type == T_BLOCK && code.u.ser) do_block(out, code.u.ser, 0, current_context);
  else init_unset(out);
}

// do value: blocks and parens from their head, text from its position, a
// script file, a function called without arguments; anything else as it is.
ZNATIVE(do) {
  Value v = *&args[0];
  Value out;
  init_unset(&out);
  switch (v.type) {
    case T_BLOCK:
    case T_PAREN:
      if (v.u.ser) do_block(&out, v.u.ser, 0, current_context);
      break;
    case T_STRING: {
      Series* s = v.u.ser;
      if (!s || v.index < 0 || v.index > s->length) break;
      Value code;
      load_text(&code, series_chars(s) + v.index, (size_t)(s->length - v.index), nullptr);
      if (code.type == T_BLOCK && code.u.ser) do_block(&out, code.u.ser, 0, current_context);
      break;
    }
    case T_FILE: do_file(&out, &v); break;
    case T_FUNCTION:
    case T_NATIVE:
    case T_ROUTINE: call_value(&out, &v, nullptr, 0); break;
    default: out = v; break;
  }
  *result = out;
}

}  // namespace zorva
