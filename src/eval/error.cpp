// Raising errors. The full trap machinery (try, attempt, catch, the console)
// catches ScriptError and reads error_state.
#include "eval/error.h"
#include <cstring>
#include "core/gc.h"

namespace zorva {

ErrorState error_state;
Value thrown_value;
int catch_depth = 0;

static const char* keep(const char* t) {
  if (!t) return nullptr;
  size_t n = strlen(t);
  char* p = static_cast<char*>(gc_alloc_atomic(n + 1));
  memcpy(p, t, n + 1);
  return p;
}

void raise_error(const char* id, const char* arg1, const char* arg2) {
  error_state.code = 1;
  error_state.id = keep(id);
  error_state.arg1 = keep(arg1);
  error_state.arg2 = keep(arg2);
  throw ScriptError{};
}

void raise_expect_arg(const char* arg1, const char* arg2, const char* expected_types) {
  error_state.expected = keep(expected_types);
  raise_error("expect-arg", arg1, arg2);
}

}  // namespace zorva
