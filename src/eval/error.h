// Errors unwind as C++ exceptions to the innermost trap (try, attempt, catch,
// the console, the module runner). The error itself is recorded in the
// process-wide ErrorState; the exception object carries nothing the collector
// must see. break/return/exit do not use exceptions: they set throw_kind.
#pragma once
#include "core/value.h"

namespace zorva {

struct ErrorState {
  int code;
  const char* id;
  const char* arg1;
  const char* arg2;
  const char* expected;  // datatype names for "expect-arg", cleared by try
};
extern ErrorState error_state;

struct ScriptError {};            // thrown by raise_error; read error_state
struct ThrowSignal {};            // thrown by `throw`; the value is in thrown_value
extern Value thrown_value;
extern int catch_depth;           // number of active `catch` traps

// Records the error and unwinds to the innermost trap. Texts are copied.
[[noreturn]] void raise_error(const char* id, const char* arg1 = nullptr, const char* arg2 = nullptr);
// The same for an id that lives as long as the program (a literal), without
// copying it: raising needs no memory then.
[[noreturn]] void raise_error_literal(const char* id);
[[noreturn]] void raise_expect_arg(const char* arg1, const char* arg2, const char* expected_types);

// Builds the error! value that `try` returns from the current ErrorState.
void make_error_value(Value* out, Series* near_block);

// Active error traps. With none, raise_error reports the error and ends the
// process with exit code 1 instead of unwinding.
extern int trap_depth;

// Registers an error trap for its lifetime (try, attempt, the console, the
// module runner, engine callbacks). Catch it as:
//   ErrorTrap trap;  try { ... } catch (ScriptError&) { trap.restore(); ... }
// The destructor restores current_context and the trap state. An isolating
// trap also hides enclosing `catch`es, so that no `throw` unwinds across it
// (a throw inside it without its own catch becomes "no-catch").
struct ErrorTrap {
  explicit ErrorTrap(bool isolate_catch = false);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  void restore();   // current_context back to what it was at the trap
  Context* saved_context;
  int saved_catch_depth;
};

// Writes " %s" for each molded element of s from pos - 6 through pos + 5 to
// the error stream ("?" for an element that cannot be molded).
void write_near_listing(Series* s, int32_t pos);
// Flushes the output streams and ends the process.
[[noreturn]] void exit_process(int code);

}  // namespace zorva
