// Errors and non-local exits. raise_error records the error in error_state and
// throws ScriptError to the innermost trap; with no trap registered it reports
// the error and ends the process. `throw` carries its value to the innermost
// `catch` as a ThrowSignal. break, return and exit are not exceptions: they
// set throw_kind, which stops every block loop up to the loop or function
// call that consumes it.
#include "eval/error.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/eval.h"
#include "eval/install.h"
#include "text/mold.h"

namespace zorva {

static const char* or_empty(const char* t) { return t ? t : ""; }

// --- traps -------------------------------------------------------------------

ErrorTrap::ErrorTrap(bool isolate_catch) : saved_place(interp.at), saved_catch_depth(catch_depth) {
  trap_depth++;
  if (isolate_catch) catch_depth = 0;
}

ErrorTrap::~ErrorTrap() {
  gc_rearm_reserve();
  trap_depth--;
  catch_depth = saved_catch_depth;
  restore();
}

// The scope of a `catch`: counts it for `throw` and, like an error trap,
// puts the place of evaluation back when a throw unwinds to it.
namespace {
struct CatchScope {
  CatchScope() : saved_place(interp.at) { catch_depth++; }
  ~CatchScope() {
    catch_depth--;
    restore();
  }
  CatchScope(const CatchScope&) = delete;
  CatchScope& operator=(const CatchScope&) = delete;
  void restore() { interp.at = saved_place; }
  EvalPlace saved_place;
};
}  // namespace

// --- listings ----------------------------------------------------------------

void write_near_listing(Series* s, int32_t pos) {
  static bool busy = false;  // molding may itself fail; never list recursively
  if (!s) return;
  int32_t from = pos - 6 < 0 ? 0 : pos - 6;
  for (int32_t i = from; i <= pos + 5 && i < s->length; i++) {
    const char* text = "?";
    if (!busy) {
      busy = true;
      ErrorState saved = error_state;
      Value item = *series_at(s, i);
      try {
        ErrorTrap trap;
        text = mold_to_text(&item, true);
      } catch (ScriptError&) { text = "?"; }
      error_state = saved;
      busy = false;
    }
    fprintf(stderr, " %s", text);
  }
}

// The "near" listing of Z2_TRACE: where evaluation stands when an error is
// raised.
static void trace_near() {
  if (!eval_series || eval_series->length <= 0) return;
  fflush(stdout);
  fprintf(stderr, "** error '%s %s %s' near:", or_empty(error_state.id), or_empty(error_state.arg1),
          or_empty(error_state.arg2));
  write_near_listing(eval_series, eval_pos);
  fputc('\n', stderr);
  fflush(stderr);
}

void install_eval() { error_trace = trace_near; }

// --- the console's and the module runner's traps ------------------------------
// Both hide enclosing catches, so that a `throw` never unwinds across them.

bool run_trapped(Value* out, const Value* block) {
  ErrorTrap trap(true);
  try {
    do_body(out, block, current_context);
    return true;
  } catch (ScriptError&) {
    trap.restore();
    report_script_error();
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
  throw_kind = TK_NONE;
  return ok;
}

// --- error! values ---------------------------------------------------------------

namespace {
enum { K_NONE = 0, K_STRING = 2, K_TYPES = 3, K_WORD = 4 };
struct ErrorShape {
  const char* raised;
  int32_t code;
  const char* type;
  const char* reported;  // null: the raised id
  int args;  // 0: none, 1: arg1 word, 2: arg1/arg2 words, 3: id/arg1/arg2 strings,
             // 4: arg1 string only
};
const ErrorShape shapes[] = {
    {"divide-by-zero", 400, "math", "zero-divide", 0},
    {"not-defined", 300, "script", "no-value", 1},
    {"cannot-use", 312, "script", nullptr, 2},
    {"past-end", 315, "script", nullptr, 0},
    {"invalid-arg", 305, "script", nullptr, 1},
    {"expect-arg", 303, "script", nullptr, 2},
    {"no-arg", 302, "script", nullptr, 3},
    {"out-of-range", 300, "script", nullptr, 3},
    {"no-field", 305, "script", nullptr, 3},
    {"cannot-open", 500, "access", nullptr, 4},
    // A write that failed part-way (full disk, size limit, device error):
    // an access error like cannot-open, so scripts can tell it from a script fault.
    {"cannot-write", 501, "access", nullptr, 3},
};
}  // namespace

static void set_arg(ErrorRec* e, int i, const char* text, uint32_t kind) {
  e->arg[i] = text;
  e->kind[i] = text ? kind : (uint32_t)K_NONE;
}

void make_error_value(Value* out, Series* near_block) {
  ErrorRec* e = static_cast<ErrorRec*>(gc_alloc(sizeof(ErrorRec)));
  const ErrorState& st = error_state;
  const ErrorShape* shape = nullptr;
  if (st.id)
    for (const ErrorShape& s : shapes)
      if (strcmp(s.raised, st.id) == 0) shape = &s;
  if (!st.id) {
    e->code = 800;
    e->type = "user";
    e->id = "error";
  } else if (!shape) {
    e->code = 800;
    e->type = "user";
    e->id = st.id;
    set_arg(e, 0, st.id, K_STRING);
    set_arg(e, 1, st.arg1, K_STRING);
    set_arg(e, 2, st.arg2, K_STRING);
  } else {
    e->code = shape->code;
    e->type = shape->type;
    e->id = shape->reported ? shape->reported : st.id;
    switch (shape->args) {
      case 1:
        if (strcmp(st.id, "not-defined") == 0) set_arg(e, 0, st.arg1 ? st.arg1 : st.id, K_WORD);
        else set_arg(e, 0, st.arg1, K_WORD);
        break;
      case 2:
        set_arg(e, 0, st.arg1, K_WORD);
        set_arg(e, 1, st.arg2, K_WORD);
        if (strcmp(st.id, "expect-arg") == 0) set_arg(e, 2, st.expected, K_TYPES);
        break;
      case 3:
        set_arg(e, 0, st.id, K_STRING);
        set_arg(e, 1, st.arg1, K_STRING);
        set_arg(e, 2, st.arg2, K_STRING);
        break;
      case 4: set_arg(e, 0, st.arg1, K_STRING); break;
      default: break;
    }
  }
  e->near = near_block;
  error_state.expected = nullptr;
  init_none(out);
  out->type = T_ERROR;
  out->u.err = e;
}

// A block of datatype! values from a text of datatype names.
static void types_block(Value* out, const char* text) {
  init_block(out);
  const char* p = text;
  while (*p) {
    while (*p == ' ') p++;
    const char* start = p;
    while (*p && *p != ' ') p++;
    size_t n = (size_t)(p - start);
    if (!n) continue;
    int code = -1;
    if (n == 11 && strncasecmp(start, "any-string!", n) == 0) code = T_STRING;
    else if (n == 7 && strncasecmp(start, "series!", n) == 0) code = T_BLOCK;
    else
      for (int t = 0; t <= T_LIT_PATH; t++)
        if (strlen(type_names[t]) == n && strncasecmp(start, type_names[t], n) == 0) {
          code = t;
          break;
        }
    if (code < 0) continue;
    Value dt;
    init_datatype(&dt, (uint32_t)code);
    series_append_value(out->u.ser, &dt);
  }
}

static void disarmed_arg(Value* out, const char* text, uint32_t kind) {
  if (!text || kind == K_NONE) init_none(out);
  else if (kind == 1) init_word(out, T_LIT_WORD, text);
  else if (kind == K_WORD) init_word(out, T_WORD, text);
  else if (kind == K_TYPES) types_block(out, text);
  else init_string(out, text);
}

// --- natives -------------------------------------------------------------------

// The common part of try, attempt and catch: a block or paren argument is
// evaluated under a Scope (an ErrorTrap or a CatchScope); when a Signal
// unwinds to it, the place is restored and on_signal gives the result. Any
// other argument is its own result.
template <class Scope, class Signal, class OnSignal>
static void run_guarded(Value* result, const Value* arg, OnSignal on_signal) {
  Value blk = *arg;
  if ((blk.type != T_BLOCK && blk.type != T_PAREN) || !blk.u.ser) {
    *result = blk;
    return;
  }
  Scope scope;
  try {
    do_block(result, blk.u.ser, 0, current_context);
  } catch (Signal&) {
    scope.restore();
    on_signal(blk.u.ser);
  }
}

ZNATIVE(try) {
  run_guarded<ErrorTrap, ScriptError>(result, &args[0], [&](Series* block) { make_error_value(result, block); });
}

ZNATIVE(attempt) {
  run_guarded<ErrorTrap, ScriptError>(result, &args[0], [&](Series*) { init_none(result); });
}

ZNATIVE(catch) {
  run_guarded<CatchScope, ThrowSignal>(result, &args[0], [&](Series*) {
    *result = thrown_value;
    init_none(&thrown_value);
  });
}

ZNATIVE(throw) {
  if (catch_depth <= 0) raise_error("no-catch");
  thrown_value = *&args[0];
  throw ThrowSignal{};
}

ZNATIVE(disarm) {
  const Value* v = &args[0];
  if (v->type != T_ERROR || !v->u.err) {
    *result = *v;
    return;
  }
  const ErrorRec* e = v->u.err;
  Context* c = ctx_make(root_context);
  Value f;
  init_integer(&f, e->code);
  ctx_append(c, spelling_of(sym::code), &f);
  init_word(&f, T_WORD, e->type ? e->type : "user");
  ctx_append(c, spelling_of(sym::type), &f);
  init_word(&f, T_WORD, e->id ? e->id : "error");
  ctx_append(c, spelling_of(sym::id), &f);
  static const char* const arg_names[3] = {"arg1", "arg2", "arg3"};
  for (int i = 0; i < 3; i++) {
    disarmed_arg(&f, e->arg[i], e->kind[i]);
    ctx_append(c, intern(arg_names[i]), &f);
  }
  if (e->near) init_series(&f, T_BLOCK, e->near, 0);
  else init_none(&f);
  ctx_append(c, spelling_of(sym::near), &f);
  init_none(&f);
  ctx_append(c, spelling_of(sym::where), &f);
  init_object(result, c);
}

ZNATIVE(error) {
  init_none(result);
  result->type = T_ERROR;
  result->u.err = static_cast<ErrorRec*>(gc_alloc(sizeof(ErrorRec)));
}

// quit/return n ends with exit code n; plain quit and halt with 0.
ZNATIVE(quit) {
  Value* code = nullptr;
  int status = 0;
  if (args.ref(REF(return ), &code) && code->type == T_INTEGER) status = (int)(code->u.i & 255);
  exit_process(status);
}

ZNATIVE(halt) { exit_process(0); }

ZNATIVE(break) { throw_kind = TK_BREAK; }

ZNATIVE(return ) {
  return_value = *&args[0];
  throw_kind = TK_RETURN;
}

ZNATIVE(exit) {
  init_none(&return_value);
  throw_kind = TK_RETURN;
}

int64_t loop_limit() {
  static bool read = false;
  static int64_t limit = 0;
  if (!read) {
    read = true;
    if (const char* e = getenv("Z2_LOOP_LIMIT")) limit = strtoll(e, nullptr, 10);
    if (limit < 0) limit = 0;
  }
  return limit;
}

}  // namespace zorva
