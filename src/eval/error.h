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
[[noreturn]] void raise_expect_arg(const char* arg1, const char* arg2, const char* expected_types);

// Builds the error! value that `try` returns from the current ErrorState.
void make_error_value(Value* out, Series* near_block);

}  // namespace zorva
