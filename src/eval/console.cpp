// The interactive console: one line of input at a time, evaluated under the
// console trap. Whatever a line leaves behind — a pending break or return, an
// error thrown out of a function's context — is cleared before the next
// prompt, so a mistake at the prompt never stops the session.
//
// Standard output is flushed before the line runs and after every echo, so
// that, in a pipe, results and the error lines written to the error stream
// appear in the order they were made.
#include <cstdio>
#include "core/context.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/startup.h"
#include "eval/trap.h"
#include "text/mold.h"
#include "text/scan.h"

namespace zorva {

static const char* or_empty(const char* t) { return t ? t : ""; }

// Writes "== " and the molded result. Molding can fail (a structure nested too
// deeply); that is reported like any error at the prompt.
static void echo_result(const Value* result) {
  ErrorTrap trap(true);
  try {
    const char* text = mold_to_text(result, true);
    fputs("== ", stdout);
    fputs(text, stdout);
    fputc('\n', stdout);
  } catch (ScriptError&) {
    trap.restore();
    fflush(stdout);
    fprintf(stderr, "** Script error: %s %s %s\n", or_empty(error_state.id), or_empty(error_state.arg1),
            or_empty(error_state.arg2));
    fflush(stderr);
  }
}

int run_console() {
  static char line[8192];  // a longer line arrives in pieces, each run as a line
  for (;;) {
    fputs(">> ", stdout);
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin)) return 0;
    if (line[0] == 0 || (line[0] == '\n' && line[1] == 0)) continue;

    Context* saved = current_context;
    Value block, result;
    load_text(&block, line);
    bool ok = run_trapped(&result, &block);
    throw_kind = TK_NONE;
    current_context = saved;

    if (ok && result.type != T_NONE && result.type != T_UNSET) echo_result(&result);
    fflush(stdout);
  }
}

}  // namespace zorva
