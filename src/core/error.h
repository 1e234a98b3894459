// Raising errors, below everything that can fail. An error is recorded in
// the interpreter's error_state and unwinds as a C++ exception (ScriptError)
// to the innermost trap; with no trap registered it is reported and the
// process ends with exit code 1. The traps themselves, error! values and
// `throw` live with the evaluator (eval/error.h).
#pragma once
#include "core/interp.h"

namespace zorva {

// error_state and trap_depth are fields of the interpreter state
// (core/interp.h). With no trap active, raise_error reports the error and
// ends the process with exit code 1 instead of unwinding.
struct ScriptError {};  // thrown by raise_error; read error_state

// Records the error and unwinds to the innermost trap. Texts are copied.
[[noreturn]] void raise_error(const char* id, const char* arg1 = nullptr, const char* arg2 = nullptr);
// The same for an id that lives as long as the program (a literal), without
// copying it: raising needs no memory then.
[[noreturn]] void raise_error_literal(const char* id);
[[noreturn]] void raise_expect_arg(const char* arg1, const char* arg2, const char* expected_types);

// Writes the "** Script error: id arg1 arg2" line of the recorded error to
// the error stream: what the console and every uncaught error print.
void report_script_error();

// Called with the recorded error just before it is raised, when Z2_TRACE is
// set; install_eval (eval/error.cpp, called by app/subsystems.cpp) sets a
// routine that lists where evaluation stands.
extern void (*error_trace)();

// Flushes the output streams and ends the process.
[[noreturn]] void exit_process(int code);

}  // namespace zorva
