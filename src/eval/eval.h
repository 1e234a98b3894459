// The evaluator: a direct walk over the cells of a block. Words are resolved
// by name when met; infix operators apply strictly left to right.
#pragma once
#include <cstdint>
#include "core/context.h"
#include "core/series.h"
#include "core/value.h"
#include "eval/function.h"

namespace zorva {

enum ThrowKind { TK_NONE = 0, TK_BREAK = 1, TK_RETURN = 2 };
extern int throw_kind;
extern Value return_value;

// Evaluates from pos to the tail with current_context set to ctx (restored
// afterwards). The result is the last expression's value, unset if none.
void do_block(Value* out, Series* s, int32_t pos, Context* ctx);
// Evaluates the block value from its head in the current context.
void do_block_value(Value* out, const Value* block);
// One expression with the infix operators that follow it; returns the new pos.
int32_t do_next(Value* out, Series* s, int32_t pos);
// One expression without infix lookahead.
int32_t eval_one(Value* out, Series* s, int32_t pos);
// A single item without calling functions.
void eval_quiet(Value* out, const Value* v);
// Calls a function!, native! or routine! value with a prepared argument array.
void call_function(Value* out, FuncRec* f, Value* args, int count);
// Calls a callable value with the given positional arguments (refinements off).
void call_value(Value* out, const Value* fn, const Value* args, int nargs);

// Loop limit from Z2_LOOP_LIMIT (0: none). Loops stop after that many rounds.
int64_t loop_limit();

// Nesting guard: every recursive path (evaluation, scanning, molding, copying,
// parse) holds one while it descends; past the limit it raises "stack-overflow".
struct DepthGuard {
  explicit DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
extern int eval_depth;
// Records the stack base (an address in main's frame) for the guard.
void depth_init(void* base);

}  // namespace zorva
