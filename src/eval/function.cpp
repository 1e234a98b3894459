// Function records: spec parsing, user functions, native records and the
// natives that make callables (func, does, native/action/op/routine, infix,
// apply). A user function owns one context, made with the function and reused
// by every call; the argument array's positions are mapped to that context's
// slots once, when the function is made, so a call copies arguments without
// looking names up.
#include <cstring>
#include <string>
#include "core/copy.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/object.h"
#include "text/scan.h"

namespace zorva {

static constexpr int MAX_ARGS = 255;
static constexpr int MAX_REFS = 64;
static constexpr int MAX_REFARGS = 256;
static constexpr int MAX_LOCALS = 255;

int arg_slot_count(const FuncRec* f) { return f->shape->argc + f->shape->refc + f->shape->refarg_total; }

// The row's refinements, read from its spec text, are found in the record's
// own spec by name (any case).
void attach_native(FuncRec* f, int row) {
  f->native_index = row;
  if (f->infix) f->infix = INFIX_UNSORTED;  // its operator kind is worked out again
  f->shape->plain = 0;
  if (row < 0 || row >= native_table_size) return;
  const NativeEntry& e = native_table[row];
  FuncShape* sh = f->shape;
  int16_t* map = static_cast<int16_t*>(gc_alloc_atomic(sizeof(int16_t) * (e.refc > 0 ? e.refc : 1)));
  int k = 0;
  for (const char* p = e.argspec; *p;) {
    while (*p == ' ') p++;
    const char* start = p;
    while (*p && *p != ' ') p++;
    if (*start != '/') continue;
    std::string name(start + 1, p);
    int slot = sh->argc, found = -1;
    for (int r = 0; r < sh->refc; r++) {
      if (name_is_text(sh->ref_names[r], name.c_str())) {
        found = slot;
        break;
      }
      slot += 1 + sh->ref_argc[r];
    }
    map[k++] = (int16_t)found;
  }
  sh->native_refs = map;
}

// --- spec parsing ----------------------------------------------------------

static uint8_t kind_of(int type) {
  return type == T_LIT_WORD ? ARG_QUOTED : type == T_GET_WORD ? ARG_LITERAL : ARG_EVAL;
}

// Two passes over the spec: the first counts, the second fills arrays of
// exactly that size.
static void walk_spec(FuncShape* sh, Series* s, int32_t from, bool fill) {
  sh->argc = sh->refc = sh->refarg_total = sh->localc = 0;
  // -1: no current refinement; -2: a refinement past the limit, whose
  // arguments are dropped with it.
  int current = -1;
  bool locals = false;
  for (int32_t i = from; i < s->length; i++) {
    const Value* v = series_at(s, i);
    if (v->type == T_REFINEMENT) {
      if (name_is(v->u.sym, sym::local)) {
        locals = true;
        current = -1;
        continue;
      }
      locals = false;
      if (sh->refc < MAX_REFS) {
        current = sh->refc;
        if (fill) {
          sh->ref_names[sh->refc] = v->u.sym;
          sh->ref_argc[sh->refc] = 0;
        }
        sh->refc++;
      } else {
        current = -2;
      }
    } else if (v->type == T_WORD || v->type == T_LIT_WORD || v->type == T_GET_WORD) {
      if (locals) {
        if (sh->localc < MAX_LOCALS) {
          if (fill) sh->local_names[sh->localc] = v->u.sym;
          sh->localc++;
        }
      } else if (current == -1) {
        if (sh->argc < MAX_ARGS) {
          if (fill) {
            sh->arg_kinds[sh->argc] = kind_of(v->type);
            sh->arg_names[sh->argc] = v->u.sym;
          }
          sh->argc++;
        }
      } else if (current >= 0 && sh->refarg_total < MAX_REFARGS) {
        if (fill) {
          sh->refarg_kinds[sh->refarg_total] = kind_of(v->type);
          sh->refarg_names[sh->refarg_total] = v->u.sym;
          sh->ref_argc[current]++;
        }
        sh->refarg_total++;
      }
    }
  }
}

void parse_spec(FuncShape* sh, const Value* spec) {
  sh->argc = sh->refc = sh->refarg_total = sh->localc = 0;
  sh->slot_map = nullptr;
  sh->plain = 0;
  if (spec->type != T_BLOCK || !spec->u.ser) return;
  Series* s = spec->u.ser;
  int32_t from = spec->index < 0 ? 0 : spec->index;
  walk_spec(sh, s, from, false);
  auto names = [](int n) { return gc_new_array<Spelling*>(n ? n : 1); };
  auto bytes = [](int n) { return static_cast<uint8_t*>(gc_alloc_atomic(n ? n : 1)); };
  sh->arg_names = names(sh->argc);
  sh->arg_kinds = bytes(sh->argc);
  sh->ref_names = names(sh->refc);
  sh->ref_argc = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (sh->refc ? sh->refc : 1)));
  sh->refarg_names = names(sh->refarg_total);
  sh->refarg_kinds = bytes(sh->refarg_total);
  sh->local_names = names(sh->localc);
  walk_spec(sh, s, from, true);
}

// --- user functions --------------------------------------------------------

// The context of the first bound word met depth first, or null.
static Context* first_binding(Series* s, int depth) {
  if (!s || depth > 2000) return nullptr;
  for (int32_t i = 0; i < s->length; i++) {
    const Value* v = series_at(s, i);
    if ((v->type == T_WORD || v->type == T_SET_WORD || v->type == T_GET_WORD) && v->ctx) return v->ctx;
    if (is_block_type(v->type))
      if (Context* c = first_binding(v->u.ser, depth + 1)) return c;
  }
  return nullptr;
}

static void copy_whole_deep(Value* v) {
  if (is_block_type(v->type) && v->u.ser) v->u.ser = copy_deep(v->u.ser, 0, v->u.ser->length, false);
}

// Maps every argument-array position to the function context's slot holding
// that name (the newest of equal names, as a lookup would find).
static void build_slot_map(FuncRec* f) {
  FuncShape* sh = f->shape;
  int n = arg_slot_count(f);
  int32_t* map = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (n ? n : 1)));
  int p = 0;
  for (int i = 0; i < sh->argc; i++) map[p++] = ctx_find(f->fn_ctx, sh->arg_names[i]);
  int a = 0;
  for (int r = 0; r < sh->refc; r++) {
    map[p++] = ctx_find(f->fn_ctx, sh->ref_names[r]);
    for (int j = 0; j < sh->ref_argc[r]; j++) map[p++] = ctx_find(f->fn_ctx, sh->refarg_names[a++]);
  }
  sh->slot_map = map;
  sh->plain = 0;
}

FuncRec* new_func_record() {
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  f->shape = static_cast<FuncShape*>(gc_alloc(sizeof(FuncShape)));
  return f;
}

FuncRec* copy_func_record(const FuncRec* src, Spelling* name) {
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  *f = *src;
  f->shape = static_cast<FuncShape*>(gc_alloc(sizeof(FuncShape)));
  *f->shape = *src->shape;
  f->shape->name = name;
  f->shape->plain = 0;
  return f;
}

FuncRec* make_function(const Value* spec, const Value* body) {
  FuncRec* f = new_func_record();
  f->shape->spec = *spec;
  copy_whole_deep(&f->shape->spec);
  if ((body->type == T_BLOCK || body->type == T_PAREN) && body->u.ser) {
    f->body = *body;
    copy_whole_deep(&f->body);
  } else {
    // A body that is not a block is the function's value: does 5 gives 5.
    init_block(&f->body);
    series_append_value(f->body.u.ser, body);
  }
  Context* def = first_binding(f->body.u.ser, 0);
  if (!def && is_block_type(f->shape->spec.type)) def = first_binding(f->shape->spec.u.ser, 0);
  if (!def) def = current_context;
  f->def_ctx = def;
  parse_spec(f->shape, &f->shape->spec);
  Context* c = ctx_make_sized(def, f->shape->argc + f->shape->refc + f->shape->refarg_total + f->shape->localc);
  Value none;
  init_none(&none);
  for (int i = 0; i < f->shape->argc; i++) ctx_append(c, f->shape->arg_names[i], &none);
  for (int r = 0; r < f->shape->refc; r++) ctx_append(c, f->shape->ref_names[r], &none);
  for (int i = 0; i < f->shape->refarg_total; i++) ctx_append(c, f->shape->refarg_names[i], &none);
  for (int i = 0; i < f->shape->localc; i++) ctx_append(c, f->shape->local_names[i], &none);
  f->fn_ctx = c;
  bind_by_context(f->body.u.ser, c);
  f->native_index = -1;
  build_slot_map(f);
  return f;
}

// --- clones: functions of objects made from a prototype -------------------
//
// A clone behaves as a record of its own whose body is a deep copy bound to
// the new object and function context. Most methods run that copy and
// nothing else sees it; when the body holds no block, paren or path (only
// words and single values), the clone borrows the original's series instead
// and each call runs a shallow copy re-bound for that call (BorrowedRun),
// which is the same words bound the same way, since nothing inside is shared.
// An object then costs no body copy per method. The copy is made for real
// when anything else asks for the body (function_body).

// Words bound to the old function context move to the new one; words bound
// to the prototype move to the object.
static void rebind_clone_body(Series* s, Context* old_fn, Context* new_fn, Context* proto, Context* obj) {
  if (old_fn && new_fn) bind_rebind(s, old_fn, new_fn);
  bind_rebind(s, proto, obj);
}

static bool flat_body(const Value* body) {
  if (!is_block_type(body->type) || !body->u.ser) return false;
  Series* s = body->u.ser;
  for (int32_t i = 0; i < s->length; i++)
    if (is_block_type(series_at(s, i)->type)) return false;
  return true;
}

// A new function context under obj with the names and current values of old.
static Context* clone_fn_ctx(const Context* old, Context* obj) {
  Context* fc = ctx_make_sized(obj, old ? old->count : 0);
  if (old)
    for (int32_t i = 0; i < old->count; i++) ctx_append(fc, old->names[i], &old->slots[i]);
  return fc;
}

static void materialize(FuncRec* f) {
  Context* proto = f->body.ctx;
  FuncRec* lender = f->lender;
  f->body.ctx = nullptr;
  f->lender = nullptr;
  f->body_state = BODY_OWN;
  if (!f->fn_ctx) f->fn_ctx = clone_fn_ctx(lender->fn_ctx, f->def_ctx);
  copy_value_deep(&f->body, false);
  if (is_block_type(f->body.type) && f->body.u.ser)
    rebind_clone_body(f->body.u.ser, lender->fn_ctx, f->fn_ctx, proto, f->def_ctx);
}

Value* function_body(FuncRec* f) {
  if (f->body_state == BODY_BORROWED) {
    materialize(f);
  } else if (f->body_state == BODY_LENT) {
    // The clones keep the series they run; ours may now be changed.
    copy_value_deep(&f->body, false);
    f->body_state = BODY_OWN;
  }
  return &f->body;
}

FuncRec* clone_function(FuncRec* old, Context* proto, Context* obj) {
  if (old->body_state == BODY_BORROWED) materialize(old);
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  *f = *old;
  f->def_ctx = obj;
  // A function context without names holds nothing between calls: a
  // borrowing clone borrows one for each call (BorrowedRun).
  f->fn_ctx = old->fn_ctx && old->fn_ctx->count ? clone_fn_ctx(old->fn_ctx, obj) : nullptr;
  f->body_state = BODY_BORROWED;
  f->body.ctx = proto;
  f->lender = old;
  if (!flat_body(&old->body)) {
    materialize(f);  // a body with blocks is copied at once
    return f;
  }
  if (old->body_state == BODY_OWN) old->body_state = BODY_LENT;
  return f;
}

// What calls run: for each nesting level of such calls, one series and one
// function context, reused call after call, so that calling a method makes
// no garbage. Nothing can keep hold of the series a call ran (it holds no
// series to hand out, and the evaluator's note of where it stands is put
// back), so the next call at that level may overwrite it. The context is
// only lent while nothing kept it: it holds no names between calls, and one
// that gained a name, took part in a cached lookup or became the parent of a
// new context (a function or object made during the call) stays with what
// holds it, and the level gets a fresh one.
// (RunPool and POOLED_LEVELS are in core/interp.h.)
static constexpr RunPool (&run_pool)[POOLED_LEVELS] = interp.run_pool;
static constexpr int& run_level = interp.run_level;

BorrowedRun::BorrowedRun(FuncRec* f) : ctx(f->fn_ctx), level(run_level), saved_eval(eval_series) {
  Series* body = f->body.u.ser;
  RunPool* pool = level < POOLED_LEVELS ? &run_pool[level] : nullptr;
  if (!ctx) {
    if (pool && pool->ctx) {
      ctx = pool->ctx;
      ctx->parent = f->def_ctx;
    } else {
      ctx = ctx_make_sized(f->def_ctx, 0);
      if (pool) pool->ctx = ctx;
    }
    if (pool) ctx->pooled = 1;
  }
  if (pool) {
    if (!pool->series) pool->series = series_make(SK_VALUES, body->length);
    series = pool->series;
    series_reserve(series, body->length);
    memcpy(static_cast<void*>(series->data), body->data, sizeof(Value) * (size_t)body->length);
    series->length = body->length;
  } else {
    series = series_copy(body, 0, body->length);
  }
  rebind_clone_body(series, f->lender->fn_ctx, ctx, f->body.ctx, f->def_ctx);
  run_level++;  // last: the destructor runs only for a finished constructor
}

BorrowedRun::~BorrowedRun() {
  run_level--;
  if (eval_series == series) eval_series = saved_eval;
  if (level >= POOLED_LEVELS) return;
  // Drop the references, so that the pool keeps nothing alive.
  memset(static_cast<void*>(series->data), 0, sizeof(Value) * (size_t)series->length);
  series->length = 0;
  if (ctx->pooled) {
    // A context that ever had a name has room for one.
    bool kept = ctx->pooled != 1 || ctx->capacity > 0 || ctx->count > 0 || ctx->watched;
    ctx->pooled = 0;
    if (kept) run_pool[level].ctx = nullptr;
  }
}

// --- native records ----------------------------------------------------------

FuncRec* make_native_record(const char* name, const char* argspec) {
  FuncRec* f = new_func_record();
  f->is_native = 1;
  f->shape->name = intern(name);
  load_text(&f->shape->spec, argspec ? argspec : "");
  parse_spec(f->shape, &f->shape->spec);
  attach_native(f, native_index(name));
  return f;
}

void reregister_native(const char* name) {
  int i = native_index(name);
  if (i < 0) return;
  Value v;
  init_native(&v, make_native_record(name, native_table[i].argspec));
  ctx_set(root_context, intern(name), &v);
}

// --- natives -------------------------------------------------------------------

ZNATIVE(func) {
  FuncRec* f = make_function(&args[0], &args[1]);
  init_function(result, f);
}

ZNATIVE(does) {
  Value spec;
  init_block(&spec);
  init_function(result, make_function(&spec, &args[0]));
}

// native, action, op and routine: an unattached native record with the spec
// parsed; the set-word that receives it attaches it to its table row.
static void make_unattached(Value* result, NativeArgs& args) {
  FuncRec* f = new_func_record();
  f->is_native = 1;
  f->native_index = -1;
  f->shape->spec = *&args[0];
  parse_spec(f->shape, &f->shape->spec);
  init_native(result, f);
}
ZNATIVE(native) { make_unattached(result, args); }
ZNATIVE(action) { make_unattached(result, args); }
ZNATIVE(op) { make_unattached(result, args); }
ZNATIVE(routine) { make_unattached(result, args); }

// infix "==" 'strict-equal?: the operator word gets an infix copy of a native;
// a function is used unchanged and stays prefix.
ZNATIVE(infix) {
  const Value* op = &args[0];
  const Value* target = &args[1];
  if (!is_word_type(target->type)) return;
  Value* slot = lookup_chain(current_context, target->u.sym);
  if (!slot || op->type != T_STRING || !op->u.ser) return;
  const char* text = series_chars(op->u.ser) + (op->index < op->u.ser->length ? op->index : op->u.ser->length);
  Spelling* name = intern(text);
  Value v;
  if (slot->type == T_NATIVE && slot->u.fn) {
    FuncRec* copy = copy_func_record(slot->u.fn, name);
    copy->infix = INFIX_UNSORTED;
    init_native(&v, copy);
  } else if (slot->type == T_FUNCTION) {
    v = *slot;
  } else {
    return;
  }
  ctx_set(current_context, name, &v);
}

// apply f [args]: the block's values, as they are, are the argument array.
ZNATIVE(apply) {
  const Value* fn = &args[0];
  const Value* blk = &args[1];
  if ((fn->type != T_FUNCTION && fn->type != T_NATIVE) || !fn->u.fn) return;
  if (blk->type != T_BLOCK || !blk->u.ser) return;
  FuncRec* f = fn->u.fn;
  Series* s = blk->u.ser;
  int32_t from = blk->index < 0 ? 0 : blk->index;
  int n = from < s->length ? s->length - from : 0;
  if (n > 64) n = 64;
  int slots = arg_slot_count(f);
  ArgFrame frame(n > slots ? n : slots);
  for (int i = 0; i < n; i++) frame.cells[i] = *series_at(s, from + i);
  call_function(result, f, frame.cells, n);
}

}  // namespace zorva
