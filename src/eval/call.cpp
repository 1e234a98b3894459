// Calls: argument collection from a block and the call protocol.
//
// Arguments are collected onto the evaluator's value stack, a list of
// collector-allocated chunks used strictly last-in first-out. A frame never
// spans two chunks and chunks never move, so a handler may keep its argument
// pointer while it evaluates more code. A user function's context is shared by
// all its activations: each call saves the context's slots on the same stack,
// writes its arguments, runs the body and copies the slots back, so that a
// recursive call leaves its caller's arguments and locals as they were. When
// an error unwinds through a call, the frames are released but the function
// context keeps the aborted call's values (the language's rule).
//
// Calls are the evaluator's commonest step, so they stay lean: argument cells
// are written by their collection rather than cleared first, a literal
// argument that no operator can follow is copied without a trip through
// do_next, and a user call maps arguments to slots with the map made when
// the function was made.
#include <cstring>
#include <optional>
#include "core/gc.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/object.h"

namespace zorva {

void (*routine_caller)(Value* out, FuncRec* f, Value* args, int count) = nullptr;

// --- the value stack -----------------------------------------------------

// The chunks live in the interpreter state (a global), so the collector
// scans them.
static constexpr int32_t FIRST_CHUNK = 8192;

Value* value_stack_next_chunk(int32_t n) {
  ValueStack& vs = value_stack;
  int next = vs.chunk + 1;
  if (next >= STACK_CHUNKS || n > (FIRST_CHUNK << (STACK_CHUNKS - 1))) raise_error("stack-overflow");
  if (!vs.chunks[next] || vs.chunk_caps[next] < n) {
    int32_t cap = FIRST_CHUNK << next;
    while (cap < n) cap *= 2;
    vs.chunks[next] = static_cast<Value*>(gc_alloc(sizeof(Value) * (size_t)cap));
    vs.chunk_caps[next] = cap;
  }
  vs.chunk = next;
  vs.base = vs.chunks[next];
  vs.cap = vs.chunk_caps[next];
  vs.top = n;
  return vs.chunks[next];
}

void value_stack_back_to(int32_t chunk) {
  ValueStack& vs = value_stack;
  vs.chunk = chunk;
  vs.base = chunk >= 0 ? vs.chunks[chunk] : nullptr;
  vs.cap = chunk >= 0 ? vs.chunk_caps[chunk] : 0;
}

// --- argument collection ---------------------------------------------------

static int find_refinement_exact(const FuncRec* f, const Spelling* s) {
  for (int r = 0; r < f->shape->refc; r++)
    if (f->shape->ref_names[r] == s) return r;
  return -1;
}

// Position of refinement r's flag slot and of its first argument among all
// refinement arguments.
static void refinement_layout(const FuncRec* f, int r, int* slot, int* first_arg) {
  int s = f->shape->argc, a = 0;
  for (int j = 0; j < r; j++) {
    s += 1 + f->shape->ref_argc[j];
    a += f->shape->ref_argc[j];
  }
  *slot = s;
  *first_arg = a;
}

// An evaluated argument. A literal not followed by a word (so that no infix
// operator can follow it) is its own value: taken without a trip through
// do_next, with the same record of where evaluation stands.
static inline int32_t collect_evaluated(Value* out, Series* s, int32_t pos) {
  if (pos < s->length) {
    const Value* item = series_at(s, pos);
    if (evaluates_to_itself(item->type) && (pos + 1 >= s->length || series_at(s, pos + 1)->type != T_WORD)) {
      eval_series = s;
      eval_pos = pos;
      *out = *item;
      return pos + 1;
    }
  }
  return do_next(out, s, pos);
}

// One argument by its kind: evaluated, quoted ('word) or literal (:word).
static int32_t collect_one(Value* out, uint8_t kind, Series* s, int32_t pos) {
  if (kind == ARG_EVAL) return do_next(out, s, pos);
  if (pos >= s->length) {
    init_unset(out);
    return pos;
  }
  const Value* item = series_at(s, pos);
  if (kind == ARG_QUOTED) {
    switch (item->type) {
      case T_WORD:
      case T_SET_WORD:
      case T_LIT_WORD:
        *out = *item;
        out->type = T_WORD;
        break;
      case T_GET_WORD: {
        Value* slot = resolve_word(item);
        if (slot) *out = *slot;
        else init_unset(out);
        break;
      }
      default: *out = *item;
    }
  } else {
    *out = *item;
  }
  return pos + 1;
}

static int special_index(const char* name) {
  int i = native_index(name);
  return i < 0 ? -2 : i;  // never equal to an unattached record's -1
}

// do: a function value that follows takes its own arguments from the block.
static int32_t collect_do(Value* out, FuncRec* f, Series* s, int32_t pos) {
  Value v;
  pos = do_next(&v, s, pos);
  if ((v.type == T_FUNCTION || v.type == T_NATIVE) && v.u.fn) return collect_and_call(out, v.u.fn, s, pos);
  int n = arg_slot_count(f);
  if (n < 1) n = 1;
  ArgFrame frame(n);
  frame.cells[0] = v;
  call_function(out, f, frame.cells, n);
  return pos;
}

static bool next_is(Series* s, int32_t pos, sym::Word word) {
  if (pos >= s->length) return false;
  const Value* v = series_at(s, pos);
  return v->type == T_WORD && name_is(v->u.sym, word);
}

// make: how many arguments follow depends on the datatype being made.
static int32_t collect_make(Value* out, FuncRec* f, Series* s, int32_t pos) {
  ArgFrame frame(arg_slot_count(f) > 4 ? arg_slot_count(f) : 4);
  Value* a = frame.cells;
  pos = do_next(&a[0], s, pos);
  int n = 2;
  uint32_t code = a[0].type == T_DATATYPE ? a[0].u.dtype : (uint32_t)T_NONE;
  if (a[0].type == T_DATATYPE && code == T_FUNCTION) {
    pos = do_next(&a[1], s, pos);
    pos = do_next(&a[2], s, pos);
    n = 3;
    if (next_is(s, pos, sym::make) || (pos < s->length && series_at(s, pos)->type == T_PAREN)) {
      pos = do_next(&a[3], s, pos);
      n = 4;
    }
  } else if (a[0].type == T_DATATYPE && code == T_ROUTINE) {
    for (int i = 1; i <= 3; i++) pos = do_next(&a[i], s, pos);
    n = 4;
  } else if (a[0].type == T_DATATYPE && code == T_STRUCT) {
    pos = do_next(&a[1], s, pos);
    if (pos < s->length) pos = do_next(&a[2], s, pos);
    n = 3;
  } else {
    pos = do_next(&a[1], s, pos);
  }
  call_function(out, f, a, n);
  return pos;
}

// Works out FuncShape::plain for f's shape (the record-level conditions of
// user functions are tested at each call).
static bool plain_shape(const FuncRec* f) {
  const FuncShape* sh = f->shape;
  if (sh->refc != 0 || sh->refarg_total != 0 || f->is_routine) return false;
  for (int i = 0; i < sh->argc; i++)
    if (sh->arg_kinds[i] != ARG_EVAL) return false;
  if (!f->is_native) return sh->slot_map != nullptr;
  static const int do_row = special_index("do");
  static const int make_row = special_index("make");
  const int row = f->native_index;
  if (row < 0 || row >= native_table_size || row == do_row || row == make_row) return false;
  return sh->native_refs && native_table[row].slots == sh->argc;
}

static int32_t collect_general(Value* out, FuncRec* f, Series* s, int32_t pos, Spelling* const* path_refs,
                               int path_ref_count);

int32_t collect_and_call(Value* out, FuncRec* f, Series* s, int32_t pos, Spelling* const* path_refs,
                         int path_ref_count) {
  // The commonest calls, a function or native without refinements whose
  // arguments are all evaluated, go straight from the block to the call.
  if (!path_ref_count && is_plain_call(f)) return call_plain(out, f, s, pos);
  return collect_general(out, f, s, pos, path_refs, path_ref_count);
}

bool work_out_plain(FuncRec* f) {
  f->shape->plain = plain_shape(f) ? 1 : 2;
  return f->shape->plain == 1;
}

static int32_t collect_general(Value* out, FuncRec* f, Series* s, int32_t pos, Spelling* const* path_refs,
                               int path_ref_count) {
  if (f->is_native && f->native_index >= 0 && !f->is_routine) {
    static const int do_row = special_index("do");
    static const int make_row = special_index("make");
    if (f->native_index == do_row) return collect_do(out, f, s, pos);
    if (f->native_index == make_row) return collect_make(out, f, s, pos);
  }
  const int argc = f->shape->argc;
  const int n = argc + f->shape->refc + f->shape->refarg_total;
  // Every cell is written below before the call: ordinary arguments by their
  // collection, refinement cells cleared first.
  ArgFrame frame(n, false);
  Value* a = frame.cells;
  if (n == 0) init_none(a);
  const uint8_t* kinds = f->shape->arg_kinds;
  for (int i = 0; i < argc; i++)
    pos = kinds[i] == ARG_EVAL ? collect_evaluated(&a[i], s, pos) : collect_one(&a[i], kinds[i], s, pos);
  if (f->shape->refc > 0) {
    for (int i = argc; i < n; i++) init_none(&a[i]);
    uint64_t given = 0;
    int slot, first;
    // Refinements named by the path: their arguments are always evaluated.
    for (int k = 0; k < path_ref_count; k++) {
      int r = find_refinement_exact(f, path_refs[k]);
      if (r < 0) continue;
      given |= 1ull << r;
      refinement_layout(f, r, &slot, &first);
      for (int j = 0; j < f->shape->ref_argc[r]; j++) pos = do_next(&a[slot + 1 + j], s, pos);
    }
    // Refinement values following the arguments: f 1 /only 2.
    while (pos < s->length) {
      const Value* item = series_at(s, pos);
      if (item->type != T_REFINEMENT) break;
      int r = find_refinement_exact(f, item->u.sym);
      if (r < 0 || (given >> r & 1)) break;
      pos++;
      given |= 1ull << r;
      refinement_layout(f, r, &slot, &first);
      for (int j = 0; j < f->shape->ref_argc[r]; j++)
        pos = collect_one(&a[slot + 1 + j], f->shape->refarg_kinds[first + j], s, pos);
    }
    if (given) {
      slot = argc;
      for (int r = 0; r < f->shape->refc; r++) {
        if (given >> r & 1) init_logic(&a[slot], true);
        slot += 1 + f->shape->ref_argc[r];
      }
    }
  }
  call_function(out, f, a, n);
  return pos;
}

// --- the call protocol -------------------------------------------------------

namespace {
struct NativeScope {
  explicit NativeScope(FuncRec* f) : saved(current_native) { current_native = f; }
  ~NativeScope() { current_native = saved; }
  FuncRec* saved;
};
}  // namespace

static void not_implemented(FuncRec* f) {
  raise_error("native-not-implemented", f->shape->name ? f->shape->name->text : "?");
}

// Context slot of argument-array position p.
static inline int32_t slot_of(const FuncRec* f, Context* c, int p) {
  if (f->shape->slot_map && c == f->fn_ctx) return f->shape->slot_map[p];
  const Spelling* name;
  if (p < f->shape->argc) {
    name = f->shape->arg_names[p];
  } else {
    int q = p - f->shape->argc, a = 0;
    name = nullptr;
    for (int r = 0; r < f->shape->refc; r++) {
      if (q == 0) {
        name = f->shape->ref_names[r];
        break;
      }
      if (q <= f->shape->ref_argc[r]) {
        name = f->shape->refarg_names[a + q - 1];
        break;
      }
      q -= 1 + f->shape->ref_argc[r];
      a += f->shape->ref_argc[r];
    }
    if (!name) return -1;
  }
  return ctx_find(c, name);
}

// Copies n cells; the few cells of a typical function context inline.
static inline void copy_cells(Value* dst, const Value* src, int32_t n) {
  void* d = static_cast<void*>(dst);
  switch (n) {
    case 0: return;
    case 1: __builtin_memcpy(d, src, sizeof(Value)); return;
    case 2: __builtin_memcpy(d, src, 2 * sizeof(Value)); return;
    case 3: __builtin_memcpy(d, src, 3 * sizeof(Value)); return;
    case 4: __builtin_memcpy(d, src, 4 * sizeof(Value)); return;
    default: memcpy(d, src, sizeof(Value) * (size_t)n);
  }
}

// Puts a function context back as the call found it: the caller's values come
// back and names the call appended are dropped. Also when an error unwinds
// the call, so that an outer activation of the same function that traps the
// error reads its own arguments and locals again.
namespace {
struct ContextRestore {
  ContextRestore(Context* c_, int32_t count_, const Value* cells_) : c(c_), count(count_), cells(cells_) {}
  ~ContextRestore() {
    if (c->count > count) ctx_truncate(c, count);
    copy_cells(c->slots, cells, count);
  }
  ContextRestore(const ContextRestore&) = delete;
  ContextRestore& operator=(const ContextRestore&) = delete;
  Context* c;
  int32_t count;
  const Value* cells;
};
}  // namespace

// Copies the arguments into the slots of the function context c.
static inline void put_arguments(const FuncRec* f, Context* c, const Value* args, int count) {
  const int slots = f->shape->argc + f->shape->refc + f->shape->refarg_total;
  const int ordinary = count < f->shape->argc ? count : f->shape->argc;
  if (f->shape->slot_map && c == f->fn_ctx) {
    // The usual case: positions were mapped to slots when the function was made.
    const int32_t* map = f->shape->slot_map;
    Value* cs = c->slots;
    for (int p = 0; p < ordinary; p++)
      if (map[p] >= 0) cs[map[p]] = args[p];
    for (int p = f->shape->argc; p < slots; p++) {
      if (map[p] < 0) continue;
      if (p < count) cs[map[p]] = args[p];
      else init_none(&cs[map[p]]);
    }
    return;
  }
  for (int p = 0; p < ordinary; p++) {
    int32_t i = slot_of(f, c, p);
    if (i >= 0) c->slots[i] = args[p];
  }
  for (int p = f->shape->argc; p < slots; p++) {
    int32_t i = slot_of(f, c, p);
    if (i < 0) continue;
    if (p < count) c->slots[i] = args[p];
    else init_none(&c->slots[i]);
  }
}

static void call_user(Value* out, FuncRec* f, Value* args, int count) {
  check_stack();
  std::optional<BorrowedRun> borrowed;
  Context* c;
  if (f->body_state == BODY_BORROWED) {
    borrowed.emplace(f);
    c = borrowed->ctx;
  } else {
    c = f->fn_ctx ? f->fn_ctx : ctx_make(current_context);
  }
  const int32_t saved_count = c->count;
  ArgFrame saved(saved_count, false);
  copy_cells(saved.cells, c->slots, saved_count);
  {
    ContextRestore restore(c, saved_count, saved.cells);
    put_arguments(f, c, args, count);
    if (borrowed) do_block(out, borrowed->series, 0, c);
    else if ((f->body.type == T_BLOCK || f->body.type == T_PAREN) && f->body.u.ser) do_block(out, f->body.u.ser, 0, c);
    else *out = f->body;
  }
  if (throw_kind == TK_RETURN) {
    throw_kind = TK_NONE;
    *out = return_value;
    init_none(&return_value);
  }
}

// Runs a plain call's body in c, its arguments in a: c's count cells are
// saved at saved first and put back afterwards (also when an error unwinds
// the call).
static inline __attribute__((always_inline)) void run_plain_body(Value* out, FuncRec* f, Context* c, const Value* a,
                                                                 Value* saved, int32_t saved_count) {
  copy_cells(saved, c->slots, saved_count);
  {
    ContextRestore restore(c, saved_count, saved);
    const int32_t* map = f->shape->slot_map;
    Value* cs = c->slots;
    for (int p = 0; p < f->shape->argc; p++)
      if (map[p] >= 0) cs[map[p]] = a[p];
    do_block(out, f->body.u.ser, 0, c);
  }
  if (throw_kind == TK_RETURN) {
    throw_kind = TK_NONE;
    *out = return_value;
    init_none(&return_value);
  }
}

static __attribute__((noinline)) void run_plain_body_grown(Value* out, FuncRec* f, Context* c, const Value* a,
                                                           int32_t saved_count) {
  ArgFrame saved(saved_count, false);
  run_plain_body(out, f, c, a, saved.cells, saved_count);
}

// A user function without refinements, whose body is its own and whose
// context has its argument slots mapped: the arguments are collected, the
// context's cells saved behind them on the value stack, the arguments
// written into their slots and the body done, the cells put back afterwards.
// One frame holds both the arguments and the saved cells; only when the
// arguments' evaluation gave the context more names than it had (rare) do
// the saved cells need a frame of their own.
static int32_t call_plain_user(Value* out, FuncRec* f, Series* s, int32_t pos) {
  if (f->body_state == BODY_BORROWED || !f->fn_ctx || !f->body.u.ser ||
      (f->body.type != T_BLOCK && f->body.type != T_PAREN))
    return collect_general(out, f, s, pos, nullptr, 0);
  const int argc = f->shape->argc;
  Context* c = f->fn_ctx;
  const int32_t reserved = c->count;
  ArgFrame frame(argc + reserved, false);
  Value* a = frame.cells;
  for (int i = 0; i < argc; i++) pos = collect_evaluated(&a[i], s, pos);
  check_stack();
  const int32_t saved_count = c->count;
  if (__builtin_expect(saved_count <= reserved, 1)) {
    run_plain_body(out, f, c, a, a + argc, saved_count);
  } else {
    run_plain_body_grown(out, f, c, a, saved_count);
  }
  return pos;
}

// True when the item at pos is a block that collect_evaluated would take as
// its own value: a literal block not followed by a word (no operator can
// apply to it).
static inline bool literal_block_at(Series* s, int32_t pos) {
  if (pos >= s->length) return false;
  const Value* item = series_at(s, pos);
  return item->type == T_BLOCK && item->u.ser && (pos + 1 >= s->length || series_at(s, pos + 1)->type != T_WORD);
}

// either with literal blocks as branches, the way nearly every script
// writes it: the condition is collected as any argument, and the branch
// chosen is done where it stands, without an argument frame for the blocks
// and a trip through the handler. The result is the handler's own (a block
// branch is done from its head). (if has a refinement, so its calls never
// come this way.)
static inline bool either_in_place(Value* out, FuncRec* f, Series* s, int32_t* pos_io) {
  static const int either_row = native_index("either");
  if (f->native_index != either_row) return false;
  int32_t pos = *pos_io;
  // Whether the branches are literal blocks is known only after the
  // condition (whose evaluation may change the block); the condition is
  // then already taken, so the handler is called from here if they are not.
  Value cond;
  pos = collect_evaluated(&cond, s, pos);
  if (literal_block_at(s, pos) && literal_block_at(s, pos + 1)) {
    eval_series = s;
    eval_pos = pos + 1;
    *pos_io = pos + 2;
    do_block(out, series_at(s, is_truthy(&cond) ? pos : pos + 1)->u.ser, 0, current_context);
    return true;
  }
  ArgFrame frame(3, false);
  Value* a = frame.cells;
  a[0] = cond;
  pos = collect_evaluated(&a[1], s, pos);
  pos = collect_evaluated(&a[2], s, pos);
  *pos_io = pos;
  NativeScope scope(f);
  init_none(out);
  NativeArgs na{a, 3, f->shape->native_refs};
  native_table[either_row].handler(out, na);
  return true;
}

// any and all of a literal block, the way loop conditions write them: the
// block's expressions are walked where the block stands, without an
// argument frame and the handler; the result is the handlers' own.
static inline bool any_all_in_place(Value* out, FuncRec* f, Series* s, int32_t* pos_io) {
  static const int any_row = native_index("any");
  static const int all_row = native_index("all");
  const int row = f->native_index;
  if ((row != all_row && row != any_row) || !literal_block_at(s, *pos_io)) return false;
  const Value* block = series_at(s, *pos_io);
  Series* body = block->u.ser;
  const int32_t from = block->index < 0 ? 0 : block->index;
  eval_series = s;
  eval_pos = *pos_io;
  *pos_io += 1;
  Value v;
  init_none(&v);
  const bool all = row == all_row;
  const int stop = do_until_truth(&v, body, from, !all);
  // all: the last value when no expression failed; any: the first true one.
  if (stop == (all ? 0 : 1)) *out = v;
  else init_none(out);
  return true;
}

// A native without refinements whose arguments are all evaluated, with the
// row's own number of slots: the arguments are collected and the handler
// run.
static int32_t call_plain_native(Value* out, FuncRec* f, Series* s, int32_t pos) {
  if (either_in_place(out, f, s, &pos) || any_all_in_place(out, f, s, &pos)) return pos;
  const int n = f->shape->argc;
  ArgFrame frame(n, false);
  Value* a = frame.cells;
  if (n == 0) init_none(a);
  for (int i = 0; i < n; i++) pos = collect_evaluated(&a[i], s, pos);
  const NativeEntry& e = native_table[f->native_index];
  NativeScope scope(f);
  init_none(out);
  NativeArgs na{a, n, f->shape->native_refs};
  e.handler(out, na);
  return pos;
}

int32_t call_plain(Value* out, FuncRec* f, Series* s, int32_t pos) {
  return f->is_native ? call_plain_native(out, f, s, pos) : call_plain_user(out, f, s, pos);
}

void call_function(Value* out, FuncRec* f, Value* args, int count) {
  if (f->is_native && !f->is_routine) {
    uint32_t row = (uint32_t)f->native_index;
    if (row >= (uint32_t)native_table_size) not_implemented(f);
    const NativeEntry& e = native_table[row];
    if (!f->shape->native_refs) attach_native(f, (int)row);
    NativeScope scope(f);
    init_none(out);
    if (count < e.slots) {
      // A short call (apply with few values): the handler still gets every
      // slot of its row, the missing ones none.
      ArgFrame padded(e.slots);
      copy_cells(padded.cells, args, count);
      NativeArgs a{padded.cells, e.slots, f->shape->native_refs};
      e.handler(out, a);
      return;
    }
    NativeArgs a{args, count, f->shape->native_refs};
    e.handler(out, a);
    return;
  }
  if (f->is_routine) {
    if (!routine_caller) not_implemented(f);
    init_none(out);
    routine_caller(out, f, args, count);
    return;
  }
  call_user(out, f, args, count);
}

void call_value(Value* out, const Value* fn, const Value* args, int nargs) {
  if (!is_callable(fn->type) || !fn->u.fn) {
    *out = *fn;
    return;
  }
  FuncRec* f = fn->u.fn;
  int n = arg_slot_count(f);
  ArgFrame frame(n);
  int k = nargs < f->shape->argc ? nargs : f->shape->argc;
  for (int i = 0; i < k; i++) frame.cells[i] = args[i];
  call_function(out, f, frame.cells, n);
}

}  // namespace zorva
