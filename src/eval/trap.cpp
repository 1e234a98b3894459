// The console's and the module runner's error traps. Both hide enclosing
// catches, so that a `throw` never unwinds across them.
#include "eval/trap.h"
#include <cstdio>
#include "eval/error.h"
#include "eval/eval.h"

namespace zorva {

static const char* or_empty(const char* t) { return t ? t : ""; }

bool run_trapped(Value* out, const Value* block) {
  // The trap is made before evaluation, so an error raised anywhere in the block is caught here.
  ErrorTrap trap(true);
  try {
    do_body(out, block, current_context);
    return true;
  } catch (ScriptError&) {
    trap.restore();
    // Pending normal output is flushed first, so it appears before the error line.
    fflush(stdout);
    fprintf(stderr, "** Script error: %s %s %s\n", or_empty(error_state.id), or_empty(error_state.arg1),
            or_empty(error_state.arg2));
    fflush(stderr);
    init_none(out);
    return false;
  }
}

bool run_module(const Value* block, const char* name) {
  bool ok = true;
  {
    ErrorTrap trap(true);
    try {
      Value result;
      do_body(&result, block, current_context);
    } catch (ScriptError&) {
      trap.restore();
      fflush(stdout);
      fprintf(stderr, "** module %s stopped: %s %s %s\n", or_empty(name), or_empty(error_state.id),
              or_empty(error_state.arg1), or_empty(error_state.arg2));
      fflush(stderr);
      ok = false;
    }
  }
  // Reset after the trap's scope has ended, on both the success and the error path, so no pending
  // throw outlives the module.
  throw_kind = TK_NONE;
  return ok;
}

}  // namespace zorva
