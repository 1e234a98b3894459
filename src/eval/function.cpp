// Function records: spec parsing, user functions, native records and the
// natives that make callables (func, does, native/action/op/routine, infix,
// apply). A user function owns one context, made with the function and reused
// by every call; the argument array's positions are mapped to that context's
// slots once, when the function is made, so a call copies arguments without
// looking names up.
#include <cstring>
#include "core/copy.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/object.h"
#include "text/scan.h"

namespace zorva {

FuncRec* current_native = nullptr;

static constexpr int MAX_ARGS = 255;
static constexpr int MAX_REFS = 64;
static constexpr int MAX_REFARGS = 256;
static constexpr int MAX_LOCALS = 255;

int arg_slot_count(const FuncRec* f) { return f->argc + f->refc + f->refarg_total; }

int ref_slot(const char* name) {
  const FuncRec* f = current_native;
  if (!f) return -1;
  int slot = f->argc;
  for (int r = 0; r < f->refc; r++) {
    if (name_is(f->ref_names[r], name)) return slot;
    slot += 1 + f->ref_argc[r];
  }
  return -1;
}

bool ref_given(Value* args, int count, const char* name, Value** arg) {
  static Value none_cell;
  int slot = ref_slot(name);
  bool given = slot >= 0 && slot < count && is_truthy(&args[slot]);
  if (arg) {
    if (slot >= 0 && slot + 1 < count) {
      *arg = &args[slot + 1];
    } else {
      init_none(&none_cell);
      *arg = &none_cell;
    }
  }
  return given;
}

// --- spec parsing ----------------------------------------------------------

static uint8_t kind_of(int type) {
  return type == T_LIT_WORD ? ARG_QUOTED : type == T_GET_WORD ? ARG_LITERAL : ARG_EVAL;
}

// Two passes over the spec: the first counts, the second fills arrays of
// exactly that size.
static void walk_spec(FuncRec* f, Series* s, int32_t from, bool fill) {
  f->argc = f->refc = f->refarg_total = f->localc = 0;
  // -1: no current refinement; -2: a refinement past the limit, whose
  // arguments are dropped with it.
  int current = -1;
  bool locals = false;
  for (int32_t i = from; i < s->length; i++) {
    const Value* v = series_at(s, i);
    if (v->type == T_REFINEMENT) {
      if (name_is(v->u.sym, "local")) {
        locals = true;
        current = -1;
        continue;
      }
      locals = false;
      if (f->refc < MAX_REFS) {
        current = f->refc;
        if (fill) {
          f->ref_names[f->refc] = v->u.sym;
          f->ref_argc[f->refc] = 0;
        }
        f->refc++;
      } else {
        current = -2;
      }
    } else if (v->type == T_WORD || v->type == T_LIT_WORD || v->type == T_GET_WORD) {
      if (locals) {
        if (f->localc < MAX_LOCALS) {
          if (fill) f->local_names[f->localc] = v->u.sym;
          f->localc++;
        }
      } else if (current == -1) {
        if (f->argc < MAX_ARGS) {
          if (fill) {
            f->arg_kinds[f->argc] = kind_of(v->type);
            f->arg_names[f->argc] = v->u.sym;
          }
          f->argc++;
        }
      } else if (current >= 0 && f->refarg_total < MAX_REFARGS) {
        if (fill) {
          f->refarg_kinds[f->refarg_total] = kind_of(v->type);
          f->refarg_names[f->refarg_total] = v->u.sym;
          f->ref_argc[current]++;
        }
        f->refarg_total++;
      }
    }
  }
}

void parse_spec(FuncRec* f, const Value* spec) {
  f->argc = f->refc = f->refarg_total = f->localc = 0;
  f->slot_map = nullptr;
  if (spec->type != T_BLOCK || !spec->u.ser) return;
  Series* s = spec->u.ser;
  int32_t from = spec->index < 0 ? 0 : spec->index;
  walk_spec(f, s, from, false);
  auto names = [](int n) { return gc_new_array<Spelling*>(n ? n : 1); };
  auto bytes = [](int n) { return static_cast<uint8_t*>(gc_alloc_atomic(n ? n : 1)); };
  f->arg_names = names(f->argc);
  f->arg_kinds = bytes(f->argc);
  f->ref_names = names(f->refc);
  f->ref_argc = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (f->refc ? f->refc : 1)));
  f->refarg_names = names(f->refarg_total);
  f->refarg_kinds = bytes(f->refarg_total);
  f->local_names = names(f->localc);
  walk_spec(f, s, from, true);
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
  int n = arg_slot_count(f);
  int32_t* map = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (n ? n : 1)));
  int p = 0;
  for (int i = 0; i < f->argc; i++) map[p++] = ctx_find(f->fn_ctx, f->arg_names[i]);
  int a = 0;
  for (int r = 0; r < f->refc; r++) {
    map[p++] = ctx_find(f->fn_ctx, f->ref_names[r]);
    for (int j = 0; j < f->ref_argc[r]; j++) map[p++] = ctx_find(f->fn_ctx, f->refarg_names[a++]);
  }
  f->slot_map = map;
}

FuncRec* make_function(const Value* spec, const Value* body) {
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  f->spec = *spec;
  copy_whole_deep(&f->spec);
  if ((body->type == T_BLOCK || body->type == T_PAREN) && body->u.ser) {
    f->body = *body;
    copy_whole_deep(&f->body);
  } else {
    // A body that is not a block is the function's value: does 5 gives 5.
    init_block(&f->body);
    series_append_value(f->body.u.ser, body);
  }
  Context* def = first_binding(f->body.u.ser, 0);
  if (!def && is_block_type(f->spec.type)) def = first_binding(f->spec.u.ser, 0);
  if (!def) def = current_context;
  f->def_ctx = def;
  parse_spec(f, &f->spec);
  Context* c = ctx_make_sized(def, f->argc + f->refc + f->refarg_total + f->localc);
  Value none;
  init_none(&none);
  for (int i = 0; i < f->argc; i++) ctx_append(c, f->arg_names[i], &none);
  for (int r = 0; r < f->refc; r++) ctx_append(c, f->ref_names[r], &none);
  for (int i = 0; i < f->refarg_total; i++) ctx_append(c, f->refarg_names[i], &none);
  for (int i = 0; i < f->localc; i++) ctx_append(c, f->local_names[i], &none);
  f->fn_ctx = c;
  bind_by_context(f->body.u.ser, c);
  f->native_index = -1;
  build_slot_map(f);
  return f;
}

// --- native records ----------------------------------------------------------

FuncRec* make_native_record(const char* name, const char* argspec) {
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  f->is_native = 1;
  f->name = intern(name);
  f->native_index = native_index(name);
  load_text(&f->spec, argspec ? argspec : "");
  parse_spec(f, &f->spec);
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

static const Value* arg_at(Value* args, int count, int i) {
  static Value none_cell;
  if (i < count) return &args[i];
  init_none(&none_cell);
  return &none_cell;
}

ZNATIVE(func) {
  FuncRec* f = make_function(arg_at(args, count, 0), arg_at(args, count, 1));
  init_function(result, f);
}

ZNATIVE(does) {
  Value spec;
  init_block(&spec);
  init_function(result, make_function(&spec, arg_at(args, count, 0)));
}

// native, action, op and routine: an unattached native record with the spec
// parsed; the set-word that receives it attaches it to its table row.
static void make_unattached(Value* result, Value* args, int count) {
  FuncRec* f = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
  f->is_native = 1;
  f->native_index = -1;
  f->spec = *arg_at(args, count, 0);
  parse_spec(f, &f->spec);
  init_native(result, f);
}
ZNATIVE_NAMED(native_decl, "native") { make_unattached(result, args, count); }
ZNATIVE_NAMED(action_decl, "action") { make_unattached(result, args, count); }
ZNATIVE_NAMED(op_decl, "op") { make_unattached(result, args, count); }
ZNATIVE_NAMED(routine_decl, "routine") { make_unattached(result, args, count); }

// infix "==" 'strict-equal?: the operator word gets an infix copy of a native;
// a function is used unchanged and stays prefix.
ZNATIVE(infix) {
  const Value* op = arg_at(args, count, 0);
  const Value* target = arg_at(args, count, 1);
  if (!is_word_type(target->type)) return;
  Value* slot = lookup_chain(current_context, target->u.sym);
  if (!slot || op->type != T_STRING || !op->u.ser) return;
  const char* text = series_chars(op->u.ser) + (op->index < op->u.ser->length ? op->index : op->u.ser->length);
  Spelling* name = intern(text);
  Value v;
  if (slot->type == T_NATIVE && slot->u.fn) {
    FuncRec* copy = static_cast<FuncRec*>(gc_alloc(sizeof(FuncRec)));
    *copy = *slot->u.fn;
    copy->infix = 1;
    copy->name = name;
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
  const Value* fn = arg_at(args, count, 0);
  const Value* blk = arg_at(args, count, 1);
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
