// Traps, error! values and `throw`. Errors are raised below (core/error.h)
// and unwind as C++ exceptions to the innermost trap (try, attempt, catch,
// the console, the module runner); the exception object carries nothing the
// collector must see. break/return/exit do not use exceptions: they set
// throw_kind.
#pragma once
#include "core/error.h"
#include "core/value.h"

namespace zorva {

struct ThrowSignal {};  // thrown by `throw`; the value is in thrown_value

// Builds the error! value that `try` returns from the current ErrorState.
void make_error_value(Value* out, Series* near_block);

// Registers an error trap for its lifetime (try, attempt, the console, the
// module runner, engine callbacks). Catch it as:
//   ErrorTrap trap;  try { ... } catch (ScriptError&) { trap.restore(); ... }
// The place of evaluation (interp.at: context, block and position, running
// native) is saved as one unit when the trap is set; restore() and the
// destructor put it back, and the destructor also ends the trap. An
// isolating trap also hides enclosing `catch`es, so that no `throw` unwinds
// across it (a throw inside it without its own catch becomes "no-catch").
struct ErrorTrap {
  explicit ErrorTrap(bool isolate_catch = false);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  void restore() { interp.at = saved_place; }
  EvalPlace saved_place;
  int saved_catch_depth;
};

// Evaluates a block from its head in current_context. On an error writes
// "** Script error: ..." to the error stream; the result is none. Returns false
// when an error was reported.
bool run_trapped(Value* out, const Value* block);
// Like run_trapped, but reports "** module NAME stopped: ..." and always
// clears the pending break/return and restores current_context.
bool run_module(const Value* block, const char* name);

// Writes " %s" for each molded element of s from pos - 6 through pos + 5 to
// the error stream ("?" for an element that cannot be molded).
void write_near_listing(Series* s, int32_t pos);

}  // namespace zorva
