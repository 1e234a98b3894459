// Helpers shared by the control natives (conditionals, loops, evaluation,
// output, type tests) and the routines other natives reuse: reducing a block
// and composing one.
#pragma once
#include <cstdint>
#include "core/series.h"
#include "core/value.h"
#include "eval/eval.h"

namespace zorva {

// Blocks and parens are what conditionals and loops evaluate.
inline bool is_code_block(const Value* v) { return (v->type == T_BLOCK || v->type == T_PAREN) && v->u.ser != nullptr; }

// The value of a branch: a block or paren is done from its head in the current
// context; anything else is its own value.
inline void run_branch(Value* out, const Value* branch) {
  if (is_code_block(branch)) do_block(out, branch->u.ser, 0, current_context);
  else *out = *branch;
}

// A new block! of the values of the expressions of s from pos, each carrying
// the new-line mark of the element its expression started at. Stops early
// when a break or return is pending.
void reduce_series(Value* out, Series* s, int32_t pos);

// A new block! built from s (from its head): parens are evaluated and their
// results spliced (blocks, unless only) or appended; with deep, nested blocks
// are composed too.
void compose_series(Value* out, Series* s, bool deep, bool only);

// Releases a library! value; set by install_ffi (ffi/ffi_natives.cpp).
// Should it be null, `free` does nothing.
extern void (*library_release)(const Value* library);

// An integer count from a loop argument: integer! as it is, decimal!
// truncated, anything else 0.
int64_t loop_count_of(const Value* v);

}  // namespace zorva
