// The evaluator: a direct walk over the cells of a block, with no compile
// step. do_block loops over expressions, do_next evaluates one expression and
// then applies the infix operators that follow it (strictly left to right, no
// precedence), and eval_one dispatches on the type of one item. Words are
// resolved by name each time they are met; resolve_word is the one place that
// does it, so a per-cell resolution cache can later be added there alone.
#include "eval/eval.h"
#include <cstdio>
#include <cstdlib>
#include "core/spelling.h"
#include "eval/error.h"

namespace zorva {

int throw_kind = TK_NONE;
Value return_value;
Series* eval_series = nullptr;
int32_t eval_pos = 0;

// Lookup along a chain, inline because every word met goes through it. It
// is ctx_find's search, newest name first: contexts with a hash index (the
// root context) are probed the way ctx_find probes them, small ones scanned.
static inline Value* find_in(Context* c, const Spelling* canon) {
  if (const int32_t* index = c->index) {
    uint32_t mask = (uint32_t)c->index_cap - 1;
    for (uint32_t j = canon->hash & mask; int32_t e = index[j]; j = (j + 1) & mask)
      if (c->names[e - 1]->canon == canon) return c->slots + e - 1;
    return nullptr;
  }
  for (int32_t i = c->count - 1; i >= 0; i--)
    if (c->names[i]->canon == canon) return c->slots + i;
  return nullptr;
}

static inline Value* lookup(Context* c, const Spelling* s) {
  const Spelling* canon = s->canon;
  for (; c; c = c->parent)
    if (Value* v = find_in(c, canon)) return v;
  return nullptr;
}

static inline Value* resolve(const Value* w) { return lookup(w->ctx ? w->ctx : current_context, w->u.sym); }

Value* resolve_word(const Value* w) { return resolve(w); }

// Before "not-defined" is raised for a word item, the evaluator lists where it
// happened, even when a trap catches the error afterwards.
static void not_defined_listing(const Spelling* sym, Series* s, int32_t pos) {
  fflush(stdout);
  fprintf(stderr, "** not-defined '%s' idx=%d len=%d root?=%d near:", sym->text, pos, s->length,
          ctx_find(root_context, sym) >= 0 ? 1 : 0);
  write_near_listing(s, pos);
  fputc('\n', stderr);
  fflush(stderr);
}

void do_block(Value* out, Series* s, int32_t pos, Context* ctx) {
  check_stack();
  ContextSwitch sw(ctx);
  Series* saved_series = eval_series;
  int32_t saved_pos = eval_pos;
  init_unset(out);
  while (pos < s->length && !throw_kind) pos = do_next(out, s, pos);
  eval_series = saved_series;
  eval_pos = saved_pos;
}

void do_body(Value* out, const Value* body, Context* ctx) {
  if ((body->type == T_BLOCK || body->type == T_PAREN) && body->u.ser) {
    Series* s = body->u.ser;  // body may point into a series the block changes
    do_block(out, s, 0, ctx);
  } else {
    *out = *body;
  }
}

void do_block_value(Value* out, const Value* block) { do_body(out, block, current_context); }

int32_t do_next(Value* out, Series* s, int32_t pos) {
  pos = eval_one(out, s, pos);
  while (pos < s->length) {
    const Value* next = series_at(s, pos);
    if (next->type != T_WORD) break;
    // Operators are found along the current context's chain, whatever the
    // operator word is bound to.
    Value* slot = lookup(current_context, next->u.sym);
    if (!slot || slot->type != T_NATIVE || !slot->u.fn || !slot->u.fn->infix) break;
    FuncRec* op = slot->u.fn;
    int n = op->argc + op->refc + op->refarg_total;
    if (n < 2) n = 2;
    ArgFrame frame(n);
    frame.cells[0] = *out;
    pos = eval_one(&frame.cells[1], s, pos + 1);
    call_function(out, op, frame.cells, n);
  }
  return pos;
}

int32_t eval_one(Value* out, Series* s, int32_t pos) {
  if (pos >= s->length) {
    init_unset(out);
    return pos;
  }
  check_stack();
  eval_series = s;
  eval_pos = pos;
  const Value* item = series_at(s, pos++);
  switch (item->type) {
    case T_WORD: {
      Value* slot = resolve(item);
      if (!slot) {
        Spelling* sym = item->u.sym;
        not_defined_listing(sym, s, pos);
        raise_error("not-defined", sym->text);
      }
      if (is_callable(slot->type) && slot->u.fn) return collect_and_call(out, slot->u.fn, s, pos);
      *out = *slot;
      return pos;
    }
    case T_SET_WORD: {
      Value target = *item;  // the block may change while the value is evaluated
      pos = do_next(out, s, pos);
      assign_set_word(&target, out);
      return pos;
    }
    case T_GET_WORD: {
      Value* slot = resolve(item);
      if (!slot) raise_error("not-defined", item->u.sym->text);
      *out = *slot;
      return pos;
    }
    case T_LIT_WORD:
      *out = *item;
      out->type = T_WORD;
      return pos;
    case T_PAREN: {
      Series* body = item->u.ser;
      if (body) do_block(out, body, 0, current_context);
      else init_unset(out);
      return pos;
    }
    case T_PATH: {
      Value path = *item;
      return eval_path(out, &path, s, pos);
    }
    case T_SET_PATH: {
      Value path = *item;
      return eval_set_path(out, &path, s, pos);
    }
    case T_GET_PATH: {
      Value path = *item;
      eval_get_path(out, &path);
      return pos;
    }
    default:
      *out = *item;
      return pos;
  }
}

void eval_quiet(Value* out, const Value* v) {
  switch (v->type) {
    case T_WORD:
    case T_GET_WORD: {
      Value* slot = resolve_word(v);
      if (!slot) raise_error("not-defined", v->u.sym->text);
      *out = *slot;
      return;
    }
    case T_LIT_WORD:
      *out = *v;
      out->type = T_WORD;
      return;
    case T_PAREN: {
      Series* body = v->u.ser;
      if (body) do_block(out, body, 0, current_context);
      else init_unset(out);
      return;
    }
    default:
      *out = *v;
  }
}

// Z2_SETTRACE names three words whose assignments are traced.
static int settrace_enabled = -1;
static Spelling* settrace_watched[3];

static bool settrace_wanted(const Spelling* sym) {
  int& enabled = settrace_enabled;
  Spelling** watched = settrace_watched;
  if (enabled < 0) {
    enabled = getenv("Z2_SETTRACE") != nullptr;
    if (enabled) {
      watched[0] = intern("facet-words");
      watched[1] = intern("vid-words");
      watched[2] = intern("track");
    }
  }
  return enabled && (sym == watched[0] || sym == watched[1] || sym == watched[2]);
}

void assign_set_word(const Value* sw, const Value* value) {
  Spelling* sym = sw->u.sym;
  if (settrace_wanted(sym)) {
    fflush(stdout);
    fprintf(stderr, "SET %s wc=%p Current=%p Root=%p\n", sym->text, (void*)sw->ctx, (void*)current_context,
            (void*)root_context);
  }
  // name: native [spec] attaches the new record to the table row of that name.
  if (value->type == T_NATIVE && value->u.fn && value->u.fn->native_index < 0 && !value->u.fn->is_routine) {
    value->u.fn->native_index = native_index(sym->text);
    value->u.fn->name = sym;
  } else if (value->type == T_FUNCTION && value->u.fn && !value->u.fn->name) {
    value->u.fn->name = sym;
  }
  if (sw->ctx) {
    ctx_set(sw->ctx, sym, value);
    return;
  }
  if (Value* slot = lookup(current_context, sym)) *slot = *value;
  else ctx_append(root_context, sym, value);
}

}  // namespace zorva
