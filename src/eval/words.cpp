// Natives that read, set and bind words and reflect on objects and functions.
// Reading follows the resolution rule (a bound word along its context's
// chain, an unbound one along the current context's); `set` defines a missing
// name in the word's own context, or in the root context for an unbound word.
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/loop_frame.h"

namespace zorva {

static const Value* arg_at(Value* args, int count, int i) {
  static Value none_cell;
  if (i < count) return &args[i];
  init_none(&none_cell);
  return &none_cell;
}

static Spelling* self_name() {
  static Spelling* s = intern("self");
  return s;
}

// --- bind, unbind, bound?, in, use -----------------------------------------

// Fields of an object: blocks and parens are bound, function bodies too, and
// nested objects in turn. `seen` stops at objects already visited (every
// object reaches itself through `self`).
static void bind_object(Context* obj, Context* target, gvec<Context*>& seen) {
  for (Context* c : seen)
    if (c == obj) return;
  seen.push_back(obj);
  for (int32_t i = 0; i < obj->count; i++) {
    Value* v = &obj->slots[i];
    if ((v->type == T_BLOCK || v->type == T_PAREN) && v->u.ser) {
      bind_force(v->u.ser, target);
    } else if (v->type == T_FUNCTION && v->u.fn && !v->u.fn->is_native) {
      const Value* body = function_body(v->u.fn);
      if (is_block_type(body->type) && body->u.ser) bind_force(body->u.ser, target);
    } else if (v->type == T_OBJECT && v->u.obj) {
      bind_object(v->u.obj, target, seen);
    }
  }
}

ZNATIVE(bind) {
  const Value* words = arg_at(args, count, 0);
  const Value* where = arg_at(args, count, 1);
  *result = *words;
  Context* target = nullptr;
  if (is_word_type(where->type)) target = where->ctx;
  else if (where->type == T_OBJECT) target = where->u.obj;
  if (!target) return;
  if ((words->type == T_BLOCK || words->type == T_PAREN) && words->u.ser) {
    bind_force(words->u.ser, target);
  } else if (words->type == T_OBJECT && words->u.obj) {
    gvec<Context*> seen;
    bind_object(words->u.obj, target, seen);
  }
}

ZNATIVE(unbind) { *result = *arg_at(args, count, 0); }

ZNATIVE_NAMED(bound_q, "bound?") { init_logic(result, true); }

ZNATIVE(in) {
  const Value* obj = arg_at(args, count, 0);
  const Value* word = arg_at(args, count, 1);
  if (obj->type != T_OBJECT || !obj->u.obj || word->type != T_WORD) return;
  init_word(result, T_WORD, word->u.sym);
  result->ctx = obj->u.obj;
}

ZNATIVE(use) {
  const Value* vars = arg_at(args, count, 0);
  Value body = *arg_at(args, count, 1);
  gvec<Spelling*> names;
  if (vars->type == T_BLOCK && vars->u.ser)
    for (int32_t i = 0; i < vars->u.ser->length; i++) {
      const Value* v = series_at(vars->u.ser, i);
      if (v->type == T_WORD) names.push_back(v->u.sym);
    }
  bool code = (body.type == T_BLOCK || body.type == T_PAREN) && body.u.ser;
  LoopFrame locals(names.data(), (int)names.size(), code ? body.u.ser : nullptr);
  do_body(result, &body, locals.ctx);
}

// --- set, get, unset, value? -------------------------------------------------

static void set_word(const Value* w, const Value* v) {
  Context* found = nullptr;
  if (Value* slot = lookup_chain(w->ctx ? w->ctx : current_context, w->u.sym, &found)) *slot = *v;
  else ctx_append(w->ctx ? w->ctx : root_context, w->u.sym, v);
}

ZNATIVE(set) {
  const Value* target = arg_at(args, count, 0);
  Value value = *arg_at(args, count, 1);
  *result = value;
  if (is_word_type(target->type)) {
    set_word(target, &value);
  } else if (target->type == T_BLOCK && target->u.ser && value.type == T_BLOCK && value.u.ser) {
    Series* ws = target->u.ser;
    Series* vs = value.u.ser;
    int32_t wi = target->index < 0 ? 0 : target->index;
    int32_t vi = value.index < 0 ? 0 : value.index;
    for (; wi < ws->length && vi < vs->length; wi++, vi++) {
      Value w = *series_at(ws, wi);
      Value v = *series_at(vs, vi);
      if (is_word_type(w.type)) set_word(&w, &v);
    }
  }
}

ZNATIVE(get) {
  const Value* w = arg_at(args, count, 0);
  if (!is_word_type(w->type)) return;
  if (Value* slot = resolve_word(w)) *result = *slot;
}

ZNATIVE(unset) {
  const Value* w = arg_at(args, count, 0);
  if (is_word_type(w->type))
    if (Value* slot = resolve_word(w)) init_unset(slot);
  init_unset(result);
}

ZNATIVE_NAMED(value_q, "value?") {
  const Value* w = arg_at(args, count, 0);
  Value* slot = is_word_type(w->type) ? resolve_word(w) : nullptr;
  init_logic(result, slot && slot->type != T_UNSET);
}

// --- reflection ----------------------------------------------------------------

ZNATIVE_NAMED(words_of, "words-of") {
  const Value* v = arg_at(args, count, 0);
  if (v->type == T_FUNCTION && v->u.fn) {
    *result = v->u.fn->shape->spec;
    return;
  }
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value w;
    init_word(&w, T_WORD, c->names[i]);
    series_append_value(result->u.ser, &w);
  }
}

ZNATIVE_NAMED(values_of, "values-of") {
  const Value* v = arg_at(args, count, 0);
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value field = c->slots[i];
    series_append_value(result->u.ser, &field);
  }
}

ZNATIVE_NAMED(body_of, "body-of") {
  const Value* v = arg_at(args, count, 0);
  if (v->type == T_FUNCTION && v->u.fn) {
    *result = *function_body(v->u.fn);
    return;
  }
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value w, field = c->slots[i];
    init_word(&w, T_SET_WORD, c->names[i]);
    series_append_value(result->u.ser, &w);
    series_append_value(result->u.ser, &field);
  }
}

ZNATIVE_NAMED(spec_of, "spec-of") {
  const Value* v = arg_at(args, count, 0);
  if (v->type == T_FUNCTION && v->u.fn) *result = v->u.fn->shape->spec;
  else init_block(result);
}

// Protection and aliases do not exist in this system: the argument is the
// result.
ZNATIVE(alias) { *result = *arg_at(args, count, 0); }
ZNATIVE(protect) { *result = *arg_at(args, count, 0); }
ZNATIVE(unprotect) { *result = *arg_at(args, count, 0); }

}  // namespace zorva
