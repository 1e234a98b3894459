// The evaluator: a direct walk over the cells of a block. Words are resolved
// by name when met; infix operators apply strictly left to right.
#pragma once
#include <cstdint>
#include "core/context.h"
#include "core/series.h"
#include "core/value.h"
#include "core/depth.h"
#include "core/interp.h"
#include "eval/function.h"
#include "eval/value_stack.h"

namespace zorva {

// Values of throw_kind (core/interp.h): the pending break or return.
enum ThrowKind { TK_NONE = 0, TK_BREAK = 1, TK_RETURN = 2 };

// Evaluates from pos to the tail with current_context set to ctx (restored
// afterwards). The result is the last expression's value, unset if none.
void do_block(Value* out, Series* s, int32_t pos, Context* ctx);
// Evaluates the block value from its head in the current context.
void do_block_value(Value* out, const Value* block);
// One expression with the infix operators that follow it; returns the new pos.
int32_t do_next(Value* out, Series* s, int32_t pos);
// Runs blocks round after round in the current context (loop conditions and
// bodies): the caller's place (context, block, position) is saved once for
// all rounds instead of at every run, and is as it was when the runner
// ends, also when an error unwinds through it. run(out, s) gives what
// do_block(out, s, 0, current_context) gives.
class BlockRounds {
 public:
  BlockRounds();
  ~BlockRounds();
  BlockRounds(const BlockRounds&) = delete;
  BlockRounds& operator=(const BlockRounds&) = delete;
  void run(Value* out, Series* s);

 private:
  Context* context;
  Series* series;
  int32_t pos;
};
// The expressions of s from pos in the current context, each value in out,
// until one whose truth is `truth` (1), a pending break or return (-1) or
// the tail (0): the walk of any and all, without a call per expression.
int do_until_truth(Value* out, Series* s, int32_t pos, bool truth);
// One expression without infix lookahead.
int32_t eval_one(Value* out, Series* s, int32_t pos);
// A single item without calling functions.
void eval_quiet(Value* out, const Value* v);
// True for the types that are their own value when evaluated: all but the
// word forms (refinements excepted), parens and the three evaluated paths.
inline bool evaluates_to_itself(int type) {
  constexpr uint64_t active = (1ull << T_WORD) | (1ull << T_SET_WORD) | (1ull << T_GET_WORD) | (1ull << T_LIT_WORD) |
                              (1ull << T_PAREN) | (1ull << T_PATH) | (1ull << T_SET_PATH) | (1ull << T_GET_PATH);
  return !((active >> type) & 1);
}
// Calls a function!, native! or routine! value with a prepared argument array.
void call_function(Value* out, FuncRec* f, Value* args, int count);
// Calls a callable value with the given positional arguments (refinements off).
void call_value(Value* out, const Value* fn, const Value* args, int nargs);

// Loop limit from Z2_LOOP_LIMIT (0: none). Loops stop after that many rounds.
int64_t loop_limit();

// --- Evaluator internals shared with the natives ---------------------------

// Switches current_context for the lifetime of the guard.
struct ContextSwitch {
  explicit ContextSwitch(Context* c) : saved(current_context) { current_context = c; }
  ~ContextSwitch() { current_context = saved; }
  ContextSwitch(const ContextSwitch&) = delete;
  ContextSwitch& operator=(const ContextSwitch&) = delete;
  Context* saved;
};

// The resolution rule: a bound word along its context's chain, an unbound one
// along current_context's. The slot, or null when no context holds the name.
// Every word the evaluator meets is resolved here.
Value* resolve_word(const Value* word);

// Collects f's arguments from s at pos and calls it; path_refs are the
// refinements named by a path (compared exactly). Returns the position after
// the arguments.
int32_t collect_and_call(Value* out, FuncRec* f, Series* s, int32_t pos, Spelling* const* path_refs = nullptr,
                         int path_ref_count = 0);

// Calls without refinements whose arguments are all evaluated (most calls)
// take a shorter path than collect_and_call's: is_plain_call tells them,
// call_plain collects the arguments and calls. FuncShape::plain caches the
// answer; work_out_plain fills it in.
bool work_out_plain(FuncRec* f);
inline bool is_plain_call(FuncRec* f) {
  const uint8_t p = f->shape->plain;
  return __builtin_expect(p != 0, 1) ? p == 1 : work_out_plain(f);
}
int32_t call_plain(Value* out, FuncRec* f, Series* s, int32_t pos);

// A block or paren is done from the head of its series with ctx current;
// anything else is its own result.
void do_body(Value* out, const Value* body, Context* ctx);

// Assignment by a set-word (attaches natives and names functions on the way).
void assign_set_word(const Value* set_word, const Value* value);

// The three path forms; pos is the position after the path item in s.
int32_t eval_path(Value* out, const Value* path, Series* s, int32_t pos);
int32_t eval_set_path(Value* out, const Value* path, Series* s, int32_t pos);
void eval_get_path(Value* out, const Value* path);

// Field access of struct! values in paths, set by install_ffi
// (ffi/ffi_natives.cpp); should they be null, struct fields read as none and
// are not stored. The
// reader returns false for a name the struct has no field of (a path then
// raises "no-field", a get-path leaves the struct); the writer raises.
extern bool (*struct_path_get)(Value* out, const Value* st, const Spelling* field);
extern bool (*struct_path_set)(Value* st, const Spelling* field, const Value* v);

}  // namespace zorva
