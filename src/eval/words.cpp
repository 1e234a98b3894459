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

static Spelling* self_name() {
  static Spelling* s = spelling_of(sym::self);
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
  const Value* words = &args[0];
  const Value* where = &args[1];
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

ZNATIVE(unbind) { *result = *&args[0]; }

ZNATIVE(bound_q) { init_logic(result, true); }

ZNATIVE(in) {
  const Value* obj = &args[0];
  const Value* word = &args[1];
  if (obj->type != T_OBJECT || !obj->u.obj || word->type != T_WORD) return;
  init_word(result, T_WORD, word->u.sym);
  result->ctx = obj->u.obj;
}

ZNATIVE(use) {
  const Value* vars = &args[0];
  Value body = *&args[1];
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
  const Value* target = &args[0];
  Value value = *&args[1];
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
  const Value* w = &args[0];
  if (!is_word_type(w->type)) return;
  if (Value* slot = resolve_word(w)) *result = *slot;
}

ZNATIVE(unset) {
  const Value* w = &args[0];
  if (is_word_type(w->type))
    if (Value* slot = resolve_word(w)) init_unset(slot);
  init_unset(result);
}

ZNATIVE(value_q) {
  const Value* w = &args[0];
  Value* slot = is_word_type(w->type) ? resolve_word(w) : nullptr;
  init_logic(result, slot && slot->type != T_UNSET);
}

// --- reflection ----------------------------------------------------------------

ZNATIVE(words_of) {
  const Value* v = &args[0];
  if (v->type == T_FUNCTION && v->u.fn) {
    *result = v->u.fn->shape->spec;
    return;
  }
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  if (c == root_context) ctx_complete_root();  // modules waiting to run add names to it
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value w;
    init_word(&w, T_WORD, c->names[i]);
    series_append_value(result->u.ser, &w);
  }
}

ZNATIVE(values_of) {
  const Value* v = &args[0];
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  if (c == root_context) ctx_complete_root();  // modules waiting to run add names to it
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value field = c->slots[i];
    series_append_value(result->u.ser, &field);
  }
}

ZNATIVE(body_of) {
  const Value* v = &args[0];
  if (v->type == T_FUNCTION && v->u.fn) {
    *result = *function_body(v->u.fn);
    return;
  }
  init_block(result);
  if (v->type != T_OBJECT || !v->u.obj) return;
  Context* c = v->u.obj;
  if (c == root_context) ctx_complete_root();  // modules waiting to run add names to it
  for (int32_t i = 0; i < c->count; i++) {
    if (c->names[i] == self_name()) continue;
    Value w, field = c->slots[i];
    init_word(&w, T_SET_WORD, c->names[i]);
    series_append_value(result->u.ser, &w);
    series_append_value(result->u.ser, &field);
  }
}

ZNATIVE(spec_of) {
  const Value* v = &args[0];
  if (v->type == T_FUNCTION && v->u.fn) *result = v->u.fn->shape->spec;
  else init_block(result);
}

// Protection and aliases do not exist in this system: the argument is the
// result.
ZNATIVE(alias) { *result = *&args[0]; }
ZNATIVE(protect) { *result = *&args[0]; }
ZNATIVE(unprotect) { *result = *&args[0]; }

}  // namespace zorva
