// Objects: made from a spec block (make object!, construct) or from a
// prototype (make proto spec, with). Every object has a `self` field holding
// itself. Cloning a prototype copies its series fields deeply and re-binds
// them to the new object, and clones its functions, so that a clone's methods
// work on the clone's own fields and locals.
#include "eval/object.h"
#include "core/copy.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/eval.h"

namespace zorva {

static Spelling* self_name() {
  static Spelling* s = spelling_of(sym::self);
  return s;
}

// A context for an object made from proto with room for cap fields, whose
// names are read from the prototype's (see Context::names_shared) until it
// adds one of its own. A prototype with an index keeps its names to itself:
// the index would have to be shared too.
static Context* ctx_make_clone(Context* parent, int32_t cap, Context* proto) {
  if (proto->index || cap < proto->count) return ctx_make_sized(parent, cap);
  return ctx_make_reading_names(parent, cap, proto);
}

// Copies every field of the prototype into the new context, in order.
static void clone_fields(Context* c, Context* proto) {
  for (int32_t i = 0; i < proto->count; i++) {
    Value v = proto->slots[i];
    switch (v.type) {
      case T_STRING:
      case T_BINARY: copy_value_deep(&v, true); break;
      case T_BLOCK:
      case T_PAREN:
        copy_value_deep(&v, true);
        if (v.u.ser) bind_rebind(v.u.ser, proto, c);
        break;
      case T_FUNCTION:
        if (v.u.fn && !v.u.fn->is_native) v.u.fn = clone_function(v.u.fn, proto, c);
        break;
      default: break;
    }
    if (c->names_shared) c->slots[c->count++] = v;  // the name is there already
    else ctx_append(c, proto->names[i], &v);
  }
}

// Binding by spec: a word is bound to the object when the object has its name
// (the spec's top-level set-words are added first), or when it is bound there
// already.
static void bind_spec_block(Series* spec, Context* c) {
  Value none;
  init_none(&none);
  for (int32_t i = 0; i < spec->length; i++) {
    const Value* v = series_at(spec, i);
    if (v->type == T_SET_WORD && ctx_find(c, v->u.sym) < 0) ctx_append(c, v->u.sym, &none);
  }
  bind_by_context(spec, c);
}

// Evaluates a spec with the object current: a top-level set-word sets the
// field, anything else is evaluated and dropped.
static void run_spec(Series* spec, Context* c) {
  ContextSwitch sw(c);
  int32_t pos = 0;
  while (pos < spec->length && !throw_kind) {
    const Value* item = series_at(spec, pos);
    Value v;
    if (item->type == T_SET_WORD) {
      Spelling* name = item->u.sym;
      pos = do_next(&v, spec, pos + 1);
      ctx_set(c, name, &v);
    } else {
      pos = do_next(&v, spec, pos);
    }
  }
}

// Room for self, the prototype's fields and the spec's set-words that name no
// field yet, so that objects made in bulk carry no unused slots (the context
// still grows if evaluating the spec adds names).
static int32_t object_capacity(const Value* proto, const Value* spec) {
  const Context* p = proto && proto->type == T_OBJECT ? proto->u.obj : nullptr;
  int32_t n = p ? p->count : 0;
  if (!p || ctx_find(p, self_name()) < 0) n++;
  if (spec && spec->type == T_BLOCK && spec->u.ser) {
    Series* s = spec->u.ser;
    int32_t words = 0;
    for (int32_t i = 0; i < s->length; i++)
      if (series_at(s, i)->type == T_SET_WORD) words++;
    bool dedupe = words <= 32;  // beyond that an estimate will do
    for (int32_t i = 0; i < s->length; i++) {
      const Value* v = series_at(s, i);
      if (v->type != T_SET_WORD) continue;
      if (!dedupe) {
        n++;
        continue;
      }
      if (same_name(v->u.sym, self_name()) || (p && ctx_find(p, v->u.sym) >= 0)) continue;
      bool seen = false;
      for (int32_t j = 0; j < i && !seen; j++) {
        const Value* w = series_at(s, j);
        seen = w->type == T_SET_WORD && same_name(w->u.sym, v->u.sym);
      }
      if (!seen) n++;
    }
  }
  return n;
}

void make_object(Value* out, const Value* proto, const Value* spec) {
  DepthGuard depth;
  const bool cloning = proto && proto->type == T_OBJECT && proto->u.obj;
  const int32_t cap = object_capacity(proto, spec);
  Context* c = cloning ? ctx_make_clone(current_context, cap, proto->u.obj) : ctx_make_sized(current_context, cap);
  Value self;
  init_object(&self, c);
  if (cloning) {
    clone_fields(c, proto->u.obj);
    ctx_set(c, self_name(), &self);
  } else {
    ctx_append(c, self_name(), &self);
  }
  if (spec && spec->type == T_BLOCK && spec->u.ser) {
    Series* s = spec->u.ser;
    bind_spec_block(s, c);
    run_spec(s, c);
  }
  *out = self;
}

ZNATIVE(construct) { make_object(result, nullptr, &args[0]); }

// with proto [size (10x10) text "a"]: the spec is a list of field settings; a
// word takes the next item as it is (a paren is evaluated), a set-word the
// value of the expression after it.
ZNATIVE(with) {
  Value proto = *&args[0];
  Value spec = *&args[1];
  if (proto.type != T_OBJECT || !proto.u.obj || spec.type != T_BLOCK || !spec.u.ser) {
    *result = proto;
    return;
  }
  DepthGuard depth;
  Context* c = ctx_make_clone(current_context, object_capacity(&proto, &spec), proto.u.obj);
  Value self;
  init_object(&self, c);
  clone_fields(c, proto.u.obj);
  ctx_set(c, self_name(), &self);
  Series* s = spec.u.ser;
  // Binding by spec without adding the set-words: the settings add them.
  Context* names = ctx_make(nullptr);
  Value none;
  init_none(&none);
  for (int32_t i = 0; i < c->count; i++) ctx_append(names, c->names[i], &none);
  for (int32_t i = 0; i < s->length; i++) {
    const Value* v = series_at(s, i);
    if (v->type == T_SET_WORD && ctx_find(names, v->u.sym) < 0) ctx_append(names, v->u.sym, &none);
  }
  {
    // Words of the spec whose name is a field or a set-word of the spec.
    struct Walk {
      static void run(Series* s, Context* names, Context* c, int depth) {
        if (!s || depth > 2000) return;
        for (int32_t i = 0; i < s->length; i++) {
          Value* v = series_at(s, i);
          if (v->type == T_WORD || v->type == T_SET_WORD || v->type == T_GET_WORD) {
            if (v->ctx == c || ctx_find(names, v->u.sym) >= 0) v->ctx = c;
          } else if (is_block_type(v->type)) {
            run(v->u.ser, names, c, depth + 1);
          }
        }
      }
    };
    Walk::run(s, names, c, 0);
  }
  {
    ContextSwitch sw(c);
    int32_t pos = 0;
    while (pos < s->length && !throw_kind) {
      const Value* item = series_at(s, pos);
      Value v;
      if (item->type == T_SET_WORD) {
        Spelling* name = item->u.sym;
        pos = do_next(&v, s, pos + 1);
        ctx_set(c, name, &v);
      } else if (item->type == T_WORD) {
        Spelling* name = item->u.sym;
        if (pos + 1 >= s->length) break;
        const Value* next = series_at(s, pos + 1);
        if (next->type == T_PAREN && next->u.ser) {
          Series* body = next->u.ser;
          do_block(&v, body, 0, current_context);
        } else {
          v = *next;
        }
        ctx_set(c, name, &v);
        pos += 2;
      } else {
        pos++;
      }
    }
  }
  *result = self;
}

}  // namespace zorva
