// The evaluator: a direct walk over the cells of a block, with no compile
// step. do_block loops over expressions, do_next evaluates one expression and
// then applies the infix operators that follow it (strictly left to right, no
// precedence), and eval_one dispatches on the type of one item. Words are
// resolved by name each time they are met, through the resolution cache of
// the context layer (core/context.h).
#include "eval/eval.h"
#include <cstdio>
#include <cstdlib>
#include "core/spelling.h"
#include "eval/error.h"
#include "core/arith.h"
#include "core/compare.h"

namespace zorva {

// Every word met is resolved through the context layer's resolution cache:
// the same answer as a walk along the chain, without the walk when nothing
// the answer depends on has changed since the last time.
static inline Value* lookup(Context* c, const Spelling* s) { return lookup_cached(c, s); }

static inline Value* resolve(const Value* w) { return lookup_cached(w->ctx ? w->ctx : current_context, w->u.sym); }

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

void do_body(Value* out, const Value* body, Context* ctx) {
  if ((body->type == T_BLOCK || body->type == T_PAREN) && body->u.ser) {
    Series* s = body->u.ser;  // body may point into a series the block changes
    do_block(out, s, 0, ctx);
  } else {
    *out = *body;
  }
}

void do_block_value(Value* out, const Value* block) { do_body(out, block, current_context); }

// --- infix operators ---------------------------------------------------------

// The operator natives whose work the evaluator does itself when they stand
// infix: the handler of each would only call arith_op, values_equal or
// compare_values on its two arguments, so calling those directly gives the
// same result without an argument frame. Integer and decimal operands, the
// common case in loops and tests, are handled inline.
namespace {
enum FastKind : uint8_t {
  FK_NONE,
  FK_ADD,
  FK_SUBTRACT,
  FK_MULTIPLY,
  FK_DIVIDE,
  FK_REMAINDER,
  FK_POWER,
  FK_EQUAL,
  FK_NOT_EQUAL,
  FK_LESSER,
  FK_GREATER,
  FK_LESSER_EQUAL,
  FK_GREATER_EQUAL
};
constexpr int FAST_ROWS = 512;
uint8_t fast_kind_of_row[FAST_ROWS];
bool fast_rows_ready = false;

void fast_rows_init() {
  static const struct {
    const char* name;
    FastKind kind;
  } rows[] = {{"add", FK_ADD},
              {"subtract", FK_SUBTRACT},
              {"multiply", FK_MULTIPLY},
              {"divide", FK_DIVIDE},
              {"remainder", FK_REMAINDER},
              {"power", FK_POWER},
              {"equal?", FK_EQUAL},
              {"not-equal?", FK_NOT_EQUAL},
              {"lesser?", FK_LESSER},
              {"greater?", FK_GREATER},
              {"lesser-or-equal?", FK_LESSER_EQUAL},
              {"greater-or-equal?", FK_GREATER_EQUAL}};
  for (const auto& r : rows) {
    int i = native_index(r.name);
    if (i >= 0 && i < FAST_ROWS) fast_kind_of_row[i] = r.kind;
  }
  fast_rows_ready = true;
}

inline int64_t wrap_add(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
inline int64_t wrap_sub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
inline int64_t wrap_mul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// The kind of an infix record, worked out from its row once and kept in its
// infix byte as INFIX_SORTED | kind (attach_native puts back INFIX_UNSORTED),
// so that each operation reads one byte of the record it already holds.
constexpr uint8_t INFIX_SORTED = 0x80;
static_assert(INFIX_UNSORTED != INFIX_SORTED, "an unsorted record is never taken for a sorted one");

__attribute__((noinline)) uint8_t sort_infix(FuncRec* op) {
  if (!fast_rows_ready) fast_rows_init();
  const uint32_t row = (uint32_t)op->native_index;
  const uint8_t k = row < (uint32_t)FAST_ROWS && !op->is_routine ? fast_kind_of_row[row] : (uint8_t)FK_NONE;
  op->infix = INFIX_SORTED | k;
  return op->infix;
}

// left (in *out) op right; false when op is not one of the operators above.
inline __attribute__((always_inline)) bool fast_infix(Value* out, FuncRec* op, const Value* right) {
  // op is an infix native (the caller checked).
  uint8_t tag = op->infix;
  if (__builtin_expect(!(tag & INFIX_SORTED), 0)) tag = sort_infix(op);
  const uint8_t k = tag & (uint8_t)~INFIX_SORTED;
  if (k == FK_NONE) return false;
  const int lt = out->type, rt = right->type;
  if (k <= FK_POWER) {
    if (lt == T_INTEGER && rt == T_INTEGER) {
      int64_t a = out->u.i, b = right->u.i;
      switch (k) {
        case FK_ADD: init_integer(out, wrap_add(a, b)); return true;
        case FK_SUBTRACT: init_integer(out, wrap_sub(a, b)); return true;
        case FK_MULTIPLY: init_integer(out, wrap_mul(a, b)); return true;
        default: break;
      }
    } else if ((lt == T_DECIMAL || lt == T_INTEGER) && (rt == T_DECIMAL || rt == T_INTEGER)) {
      // At least one decimal: both taken as decimals, as arith_op does.
      double a = lt == T_DECIMAL ? out->u.d : (double)out->u.i;
      double b = rt == T_DECIMAL ? right->u.d : (double)right->u.i;
      switch (k) {
        case FK_ADD: init_decimal(out, a + b); return true;
        case FK_SUBTRACT: init_decimal(out, a - b); return true;
        case FK_MULTIPLY: init_decimal(out, a * b); return true;
        case FK_DIVIDE:
          if (b == 0) break;  // arith_op raises the error
          init_decimal(out, a / b);
          return true;
        default: break;
      }
    }
    static const ArithOp ops[] = {OP_ADD, OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE, OP_REMAINDER, OP_POWER};
    arith_op(out, out, right, ops[k]);
    return true;
  }
  bool r;
  if (k == FK_EQUAL || k == FK_NOT_EQUAL) {
    bool eq = lt == T_INTEGER && rt == T_INTEGER ? out->u.i == right->u.i : values_equal(out, right, false);
    r = k == FK_EQUAL ? eq : !eq;
  } else {
    int c;
    if (lt == T_INTEGER && rt == T_INTEGER) {
      c = out->u.i < right->u.i ? -1 : out->u.i > right->u.i ? 1 : 0;
    } else if (lt == T_DECIMAL && rt == T_DECIMAL) {
      double a = out->u.d, b = right->u.d;
      c = a < b ? -1 : a > b ? 1 : 0;  // NaN compares as 0, as compare_values has it
    } else {
      c = compare_values(out, right);
    }
    switch (k) {
      case FK_LESSER: r = c < 0; break;
      case FK_GREATER: r = c > 0; break;
      case FK_LESSER_EQUAL: r = c <= 0; break;
      default: r = c >= 0; break;
    }
  }
  init_logic(out, r);
  return true;
}
}  // namespace

static inline bool is_inert(int type) { return evaluates_to_itself(type); }

// A value that an item gives without running anything: a literal, or a word
// holding something other than a function. Null for every other item (no
// slot is written and nothing is evaluated).
// Words whose answer is not in the resolution cache yet count as other items
// (the general walk looks them up).
static inline __attribute__((always_inline)) const Value* plain_value_at(const Value* item) {
  if (item->type == T_WORD) {
    Value* slot;
    if (!lookup_known(item->ctx ? item->ctx : current_context, item->u.sym, &slot) || !slot ||
        (is_callable(slot->type) && slot->u.fn))
      return nullptr;
    return slot;
  }
  return is_inert(item->type) ? item : nullptr;
}

// The arithmetic and comparisons of fast_infix on two integers or (with
// `decimals`) two decimals, and + - * / on one of each, left in *out exactly
// as fast_infix leaves them; false, with *out untouched, for anything else.
// (do_next leaves decimals to the general walk: the code for them would cost
// its integer case a frame.)
template <bool decimals>
static inline __attribute__((always_inline)) bool numeric_infix(Value* out, uint8_t tag, const Value* right) {
  if (!(tag & INFIX_SORTED)) return false;
  const uint8_t k = tag & (uint8_t)~INFIX_SORTED;
  const int lt = out->type, rt = right->type;
  if (lt == T_INTEGER && rt == T_INTEGER) {
    const int64_t a = out->u.i, b = right->u.i;
    switch (k) {
      case FK_ADD: init_integer(out, wrap_add(a, b)); return true;
      case FK_SUBTRACT: init_integer(out, wrap_sub(a, b)); return true;
      case FK_MULTIPLY: init_integer(out, wrap_mul(a, b)); return true;
      case FK_EQUAL: init_logic(out, a == b); return true;
      case FK_NOT_EQUAL: init_logic(out, a != b); return true;
      case FK_LESSER: init_logic(out, a < b); return true;
      case FK_GREATER: init_logic(out, a > b); return true;
      case FK_LESSER_EQUAL: init_logic(out, a <= b); return true;
      case FK_GREATER_EQUAL: init_logic(out, a >= b); return true;
      default: return false;
    }
  }
  if (!decimals || (lt != T_DECIMAL && lt != T_INTEGER) || (rt != T_DECIMAL && rt != T_INTEGER)) return false;
  const double a = lt == T_DECIMAL ? out->u.d : (double)out->u.i;
  const double b = rt == T_DECIMAL ? right->u.d : (double)right->u.i;
  switch (k) {
    case FK_ADD: init_decimal(out, a + b); return true;
    case FK_SUBTRACT: init_decimal(out, a - b); return true;
    case FK_MULTIPLY: init_decimal(out, a * b); return true;
    case FK_DIVIDE:
      if (b == 0) return false;  // the error is the general path's
      init_decimal(out, a / b);
      return true;
    default: break;
  }
  if (lt != T_DECIMAL || rt != T_DECIMAL) return false;
  // NaN compares as 0, as compare_values has it.
  const int c = a < b ? -1 : a > b ? 1 : 0;
  switch (k) {
    case FK_LESSER: init_logic(out, c < 0); return true;
    case FK_GREATER: init_logic(out, c > 0); return true;
    case FK_LESSER_EQUAL: init_logic(out, c <= 0); return true;
    case FK_GREATER_EQUAL: init_logic(out, c >= 0); return true;
    default: return false;
  }
}

// The operators after a value in *out, from pos, the way lean_expression
// does them (see there for the result and *done).
template <bool decimals>
static inline __attribute__((always_inline)) int32_t lean_operators(Value* out, Series* s, int32_t pos, bool* done) {
  *done = false;
  while (pos < s->length) {
    const Value* next = series_at(s, pos);
    if (next->type != T_WORD) break;
    Value* slot;
    if (!lookup_known(current_context, next->u.sym, &slot)) return pos;
    if (!slot || slot->type != T_NATIVE || !slot->u.fn || !slot->u.fn->infix) break;
    if (pos + 1 >= s->length) return pos;
    const Value* right = plain_value_at(series_at(s, pos + 1));
    if (!right || !numeric_infix<decimals>(out, slot->u.fn->infix, right)) return pos;
    eval_series = s;
    eval_pos = pos + 1;
    pos += 2;
  }
  *done = true;
  return pos;
}

// An expression made of values that items give without running anything,
// and operators numeric_infix does, evaluated from pos into *out. Returns
// the position reached; *done is true when the expression ends there (no
// operator follows), false when the general walk has to go on from there:
// at pos itself (nothing evaluated) or at an operator this could not do (or
// a word whose answer is not cached yet). What is done here (looking up
// words, copying values, recording where evaluation stands) has no effect
// that the general walk would not repeat the same way. Makes no calls.
template <bool decimals>
static inline __attribute__((always_inline)) int32_t lean_expression(Value* out, Series* s, int32_t pos, bool* done) {
  *done = false;
  if (pos >= s->length) return pos;
  const Value* v = plain_value_at(series_at(s, pos));
  if (!v) return pos;
  eval_series = s;
  eval_pos = pos;
  *out = *v;
  return lean_operators<decimals>(out, s, pos + 1, done);
}

// A paren holding one such expression is done in place (see eval_item).
static __attribute__((noinline)) bool paren_in_place(Value* out, Series* ps) {
  bool done;
  return lean_expression<true>(out, ps, 0, &done) == ps->length && done;
}

// Z2_SETTRACE names three words whose assignments are traced; -1 until the
// variable was read.
static int settrace_enabled = -1;
static void assign_slow(Spelling* sym, Context* bound, const Value* value);

// Assignment of value to the word sym bound to `bound` (null: unbound). The
// common case, a value that is no function to be named or attached, stored
// into a slot the word already has, is done here; the rest out of line.
static inline void assign_to(Spelling* sym, Context* bound, const Value* value) {
  if (!bound && settrace_enabled == 0 && value->type != T_NATIVE && value->type != T_FUNCTION) {
    if (Value* slot = lookup(current_context, sym)) {
      *slot = *value;
      return;
    }
  }
  assign_slow(sym, bound, value);
}

[[noreturn]] static __attribute__((noinline)) void word_not_defined(const Value* item, Series* s, int32_t pos) {
  Spelling* sym = item->u.sym;
  not_defined_listing(sym, s, pos);
  raise_error("not-defined", sym->text);
}

// The item kinds met less often than words and literals, out of line so that
// the evaluator's hot path stays small.
static __attribute__((noinline)) int32_t eval_other(Value* out, const Value* item, Series* s, int32_t pos) {
  switch (item->type) {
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
    default: *out = *item; return pos;
  }
}

// One item, without infix lookahead: a word is looked up (and called when it
// holds a function), a literal is its own value, the rest goes out of line.
static inline __attribute__((always_inline)) int32_t eval_item(Value* out, Series* s, int32_t pos) {
  if (pos >= s->length) {
    init_unset(out);
    return pos;
  }
  eval_series = s;
  eval_pos = pos;
  const Value* item = series_at(s, pos++);
  // The machine stack is checked on the branches that go deeper (calls,
  // set-words, the rare kinds); a word's value or a literal does not.
  if (item->type == T_WORD) {
    Value* slot = resolve(item);
    if (!slot) word_not_defined(item, s, pos);
    if (is_callable(slot->type) && slot->u.fn) {
      check_stack();
      FuncRec* f = slot->u.fn;
      return is_plain_call(f) ? call_plain(out, f, s, pos) : collect_and_call(out, f, s, pos);
    }
    *out = *slot;
    return pos;
  }
  if (is_inert(item->type)) {
    *out = *item;
    return pos;
  }
  if (item->type == T_SET_WORD) {
    // The name and binding are read first: the block may change while the
    // value is evaluated.
    Spelling* sym = item->u.sym;
    Context* bound = item->ctx;
    check_stack();
    pos = do_next(out, s, pos);
    assign_to(sym, bound, out);
    return pos;
  }
  check_stack();
  if (item->type == T_PAREN && item->u.ser) {  // grouping in arithmetic: common enough to skip the switch
    // (x * y) and the like: when the paren holds one expression of values
    // and numeric operators (so an odd number of items), it is done without
    // a block walk; the place is then put back as do_block would put it back.
    if ((item->u.ser->length & 1) && !throw_kind && paren_in_place(out, item->u.ser)) {
      eval_series = s;
      eval_pos = pos - 1;
      return pos;
    }
    do_block(out, item->u.ser, 0, current_context);
    return pos;
  }
  return eval_other(out, item, s, pos);
}

// The infix operators that follow a value in *out, applied left to right.
// Operators are found along the current context's chain, whatever the
// operator word is bound to.
static inline __attribute__((always_inline)) int32_t apply_infix(Value* out, Series* s, int32_t pos) {
  while (pos < s->length) {
    const Value* next = series_at(s, pos);
    if (next->type != T_WORD) break;
    Value* slot = lookup(current_context, next->u.sym);
    if (!slot || slot->type != T_NATIVE || !slot->u.fn || !slot->u.fn->infix) break;
    FuncRec* op = slot->u.fn;
    Value right;
    pos = eval_item(&right, s, pos + 1);
    if (fast_infix(out, op, &right)) continue;
    int n = op->shape->argc + op->shape->refc + op->shape->refarg_total;
    if (n < 2) n = 2;
    ArgFrame frame(n);
    frame.cells[0] = *out;
    frame.cells[1] = right;
    call_function(out, op, frame.cells, n);
  }
  return pos;
}

// One expression: an item, then the infix operators that follow it.
static __attribute__((noinline)) int32_t do_next_general(Value* out, Series* s, int32_t pos) {
  return apply_infix(out, s, eval_item(out, s, pos));
}

// The operators from pos on, *out holding the value before them.
static __attribute__((noinline)) int32_t apply_infix_from(Value* out, Series* s, int32_t pos) {
  return apply_infix(out, s, pos);
}

// do_next's common case (see lean_expression) done without the general
// machinery; anything else goes on in the general walk from where it
// stands. Only answers already in the resolution cache are used on the way,
// so that the function makes no calls but tail calls and the common case
// pays for no saved registers and frame.
int32_t do_next(Value* out, Series* s, int32_t pos) {
  bool done;
  const int32_t reached = lean_expression<false>(out, s, pos, &done);
  if (done) return reached;
  return reached == pos ? do_next_general(out, s, pos) : apply_infix_from(out, s, reached);
}

// One expression: its item, then the operators after it, in their common
// case (see lean_operators) first, the general walk for the rest from where
// that stopped.
static inline __attribute__((always_inline)) int32_t expression_value(Value* out, Series* s, int32_t pos) {
  bool done;
  pos = lean_operators<true>(out, s, eval_item(out, s, pos), &done);
  return done ? pos : apply_infix(out, s, pos);
}

// One expression of a block walk, pos before the tail. An expression
// headed by a set-word has its value worked out in the same frame (only a
// second set-word in a row goes through eval_item's nested call), then the
// value is stored and the infix operators after it applied, exactly as
// eval_item and do_next would do.
template <bool lean>
static inline __attribute__((always_inline)) int32_t block_expression(Value* out, Series* s, int32_t pos) {
  const Value* item = series_at(s, pos);
  if (item->type == T_SET_WORD) {
    // The name and binding are read first: the block may change while the
    // value is evaluated.
    Spelling* sym = item->u.sym;
    Context* bound = item->ctx;
    eval_series = s;
    eval_pos = pos;
    pos = lean ? expression_value(out, s, pos + 1) : apply_infix(out, s, eval_item(out, s, pos + 1));
    assign_to(sym, bound, out);
    return apply_infix(out, s, pos);
  }
  return lean ? expression_value(out, s, pos) : apply_infix(out, s, eval_item(out, s, pos));
}

BlockRounds::BlockRounds() : context(current_context), series(eval_series), pos(eval_pos) {}

BlockRounds::~BlockRounds() {
  current_context = context;
  eval_series = series;
  eval_pos = pos;
}

void BlockRounds::run(Value* out, Series* s) {
  // Checked every round all the same: an interrupt (Ctrl-C) is raised by
  // the next check, and a round may hold nothing else that checks.
  check_stack();
  if (s->length <= 0 || throw_kind) {
    init_unset(out);
    return;
  }
  int32_t at = 0;
  do at = block_expression<true>(out, s, at);
  while (at < s->length && !throw_kind);
}

int do_until_truth(Value* out, Series* s, int32_t pos, bool truth) {
  for (; pos < s->length;) {
    pos = block_expression<true>(out, s, pos);
    if (throw_kind) return -1;
    if (is_truthy(out) == truth) return 1;
  }
  return 0;
}

// The context, block and position of the caller, put back when a block ends,
// also when an error unwinds through it (so that the caller's diagnostics
// name the caller's place, not where the error was raised).
namespace {
struct BlockPlace {
  explicit BlockPlace(Context* ctx) : context(current_context), series(eval_series), pos(eval_pos) {
    current_context = ctx;
  }
  ~BlockPlace() {
    current_context = context;
    eval_series = series;
    eval_pos = pos;
  }
  BlockPlace(const BlockPlace&) = delete;
  BlockPlace& operator=(const BlockPlace&) = delete;
  Context* context;
  Series* series;
  int32_t pos;
};
}  // namespace

// The expressions of a block are done here rather than by a call of do_next
// each: most blocks (loop bodies, branches, parens, function bodies) hold one
// to three expressions, so the call would cost as much as a short
// expression.
void do_block(Value* out, Series* s, int32_t pos, Context* ctx) {
  check_stack();
  if (pos >= s->length || throw_kind) {
    init_unset(out);
    return;
  }
  BlockPlace place(ctx);
  // The first expression writes out; until then it is never read.
  do pos = block_expression<false>(out, s, pos);
  while (pos < s->length && !throw_kind);
}

int32_t eval_one(Value* out, Series* s, int32_t pos) { return eval_item(out, s, pos); }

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
    default: *out = *v;
  }
}

static Spelling* settrace_watched[3];

static bool settrace_wanted(const Spelling* sym) {
  int& enabled = settrace_enabled;
  Spelling** watched = settrace_watched;
  if (enabled < 0) {
    enabled = getenv("Z2_SETTRACE") != nullptr;
    if (enabled) {
      watched[0] = spelling_of(sym::facet_words);
      watched[1] = spelling_of(sym::vid_words);
      watched[2] = spelling_of(sym::track);
    }
  }
  return enabled && (sym == watched[0] || sym == watched[1] || sym == watched[2]);
}

void assign_set_word(const Value* sw, const Value* value) { assign_to(sw->u.sym, sw->ctx, value); }

static __attribute__((noinline)) void assign_slow(Spelling* sym, Context* bound, const Value* value) {
  if (settrace_wanted(sym)) {
    fflush(stdout);
    fprintf(stderr, "SET %s wc=%p Current=%p Root=%p\n", sym->text, (void*)bound, (void*)current_context,
            (void*)root_context);
  }
  // name: native [spec] attaches the new record to the table row of that name.
  if (value->type == T_NATIVE && value->u.fn && value->u.fn->native_index < 0 && !value->u.fn->is_routine) {
    attach_native(value->u.fn, native_index(sym->text));
    value->u.fn->shape->name = sym;
  } else if (value->type == T_FUNCTION && value->u.fn && !value->u.fn->shape->name) {
    value->u.fn->shape->name = sym;
  }
  if (bound) {
    ctx_set(bound, sym, value);
    return;
  }
  if (Value* slot = lookup(current_context, sym)) *slot = *value;
  else ctx_append(root_context, sym, value);
}

}  // namespace zorva
