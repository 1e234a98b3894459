// Raising errors: record, report or throw. Nothing here needs the evaluator,
// so every layer can fail through it.
#include "core/error.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/gc.h"

namespace zorva {

void (*error_trace)() = nullptr;

// Copies the text into pointer-free collector memory, so the recorded error outlives the caller's
// buffer; a null text stays null.
static const char* keep(const char* t) {
  if (!t) return nullptr;
  size_t n = strlen(t);
  char* p = static_cast<char*>(gc_alloc_atomic(n + 1));
  memcpy(p, t, n + 1);
  return p;
}

static const char* or_empty(const char* t) { return t ? t : ""; }

void exit_process(int code) {
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

void report_script_error() {
  fflush(stdout);
  fprintf(stderr, "** Script error: %s %s %s\n", or_empty(error_state.id), or_empty(error_state.arg1),
          or_empty(error_state.arg2));
  fflush(stderr);
}

static bool trace_wanted() {
  // -1 means the environment has not been read yet; the first call reads Z2_TRACE once and every
  // later call reuses that answer.
  static int enabled = -1;
  if (enabled < 0) enabled = getenv("Z2_TRACE") != nullptr;
  return enabled;
}

// Reports or throws the error recorded in error_state.
[[noreturn]] static void raise_recorded() {
  if (error_trace && trace_wanted()) error_trace();
  // With no trap to unwind to, the error is printed and the process exits with code 1 instead of
  // throwing.
  if (trap_depth <= 0) {
    report_script_error();
    exit_process(1);
  }
  throw ScriptError{};
}

void raise_error(const char* id, const char* arg1, const char* arg2) {
  error_state.code = 1;
  error_state.id = keep(id);
  error_state.arg1 = keep(arg1);
  error_state.arg2 = keep(arg2);
  raise_recorded();
}

void raise_error_literal(const char* id) {
  error_state.code = 1;
  error_state.id = id;
  // Clears both arguments so the previous error's texts are not printed with this id; nothing is
  // allocated on this path.
  error_state.arg1 = error_state.arg2 = nullptr;
  raise_recorded();
}

void raise_expect_arg(const char* arg1, const char* arg2, const char* expected_types) {
  // Set first, since raise_error leaves expected untouched and never returns.
  error_state.expected = keep(expected_types);
  raise_error("expect-arg", arg1, arg2);
}

}  // namespace zorva
