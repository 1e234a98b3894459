// The fuzz targets' interpreter: start-up, the blocked and counted natives,
// the guarded runner and the structural equality of loaded values. See
// harness.h for the design.
#include "harness.h"
#include <gc/gc.h>
#include <sys/resource.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "app/program.h"
#include "app/subsystems.h"
#include "text/mold.h"
#include "text/scan.h"

using namespace zorva;

extern "C" int zorva_fuzz_sandbox_active;  // sandbox.c

namespace fuzz {

namespace {

// Natives that reach files, directories, the network, processes, the
// environment, windows or the terminal, or that wait or end the process.
const char* const kBlocked[] = {
    "print",
    "prin",
    "probe",
    "read",
    "write",
    "save",
    "delete",
    "rename",
    "make-dir",
    "open",
    "close",
    "launch",
    "run",
    "call",
    "quit",
    "halt",
    "wait",
    "input",
    "ask",
    "exists?",
    "size?",
    "dir?",
    "clean-path",
    "script?",
    "view",
    "unview",
    "do-events",
    "get-face",
    "set-face",
    "alert",
    "help",
    "layout",
    "stylize",
    "local-request-file",
    "request-file",
    "size-text",
    "draw",
    "input?",
    "connected?",
    "get-env",
    "set-env",
    "list-env",
    "trace",
    "read-io",
    "write-io",
    "update",
    "query",
    "access-os",
    "browse",
    "set-browser-path",
    "do-browser",
    "get-modes",
    "set-modes",
    "create-link",
    "init-view-system",
    "show",
    "hide",
    "textinfo",
    "caret-to-offset",
    "offset-to-caret",
    "routine",
    "secure",
    "echo",
    "change-dir",
    "what-dir",
    "list-dir",
    "confirm",
    "q",
    "send",
    "import",
    "to-local-file",
    "to-zorva-file",
};

// Natives that are safe except with a file, url or port argument (or, for
// load, /library).
const char* const kGuarded[] = {"load", "do", "make", "to"};

NativeHandler original[1024];
bool guarded_row[1024];
int64_t steps = 0;
Options options;

bool is_blocked_name(const char* name) {
  for (const char* b : kBlocked)
    if (strcmp(b, name) == 0) return true;
  return false;
}

bool reaches_outside(const Value* v) {
  if (v->type == T_FILE || v->type == T_URL || is_port_object(v)) return true;
  if (v->type == T_DATATYPE)
    return v->u.dtype == T_PORT || v->u.dtype == T_LIBRARY || v->u.dtype == T_ROUTINE || v->u.dtype == T_STRUCT;
  return false;
}

void blocked_native(Value*, NativeArgs&) {
  raise_error("fuzz-blocked", current_native && current_native->shape->name ? current_native->shape->name->text : "?");
}

// Whether the running native was given the refinement of that name.
bool given_by_name(NativeArgs& args, const char* name) {
  const FuncShape* sh = current_native->shape;
  int slot = sh->argc;
  for (int r = 0; r < sh->refc; r++) {
    if (name_is_text(sh->ref_names[r], name)) return slot < args.count && is_truthy(&args[slot]);
    slot += 1 + sh->ref_argc[r];
  }
  return false;
}

void counted_native(Value* result, NativeArgs& args) {
  int i = current_native ? current_native->native_index : -1;
  if (i < 0 || i >= native_table_size || !original[i]) blocked_native(result, args);
  if (++steps > options.step_budget) raise_error("fuzz-step-limit");
  if (guarded_row[i]) {
    int ordinary = current_native->shape->argc < args.count ? current_native->shape->argc : args.count;
    for (int a = 0; a < ordinary; a++)
      if (reaches_outside(&args[a])) blocked_native(result, args);
    if (given_by_name(args, "library")) blocked_native(result, args);
  }
  original[i](result, args);
}

void install_native_guards() {
  if (native_table_size > 1024) abort();
  for (int i = 0; i < native_table_size; i++) {
    NativeEntry& row = native_table[i];
    original[i] = row.handler;
    if (is_blocked_name(row.name)) {
      row.handler = blocked_native;
      continue;
    }
    for (const char* g : kGuarded)
      if (strcmp(g, row.name) == 0) guarded_row[i] = true;
    row.handler = counted_native;
  }
}

// Snapshot of the root context and of the objects reachable from it through
// object fields (system/options and the like), restored after every input.
struct Saved {
  Context* ctx;
  int32_t count;
  Value* slots;
};
gvec<Saved> saved;

void snapshot(Context* c, int depth) {
  for (const Saved& s : saved)
    if (s.ctx == c) return;
  Value* copy = static_cast<Value*>(gc_alloc_root(sizeof(Value) * (c->count ? c->count : 1)));
  memcpy(static_cast<void*>(copy), c->slots, sizeof(Value) * c->count);
  saved.push_back({c, c->count, copy});
  if (depth >= 3) return;
  for (int32_t i = 0; i < c->count; i++)
    if (c->slots[i].type == T_OBJECT && c->slots[i].u.obj) snapshot(c->slots[i].u.obj, depth + 1);
}

// The input's values go first: dropping names may allocate (a context's
// index), and a heap the input filled must be free again by then.
void restore_snapshot() {
  for (const Saved& s : saved) {
    memcpy(static_cast<void*>(s.ctx->slots), s.slots, sizeof(Value) * s.count);
    if (s.ctx->count > s.count)
      memset(static_cast<void*>(s.ctx->slots + s.count), 0, sizeof(Value) * (s.ctx->count - s.count));
  }
  for (const Saved& s : saved)
    if (s.ctx->count > s.count) ctx_truncate(s.ctx, s.count);
}

// Interpreter state that every trap must leave as it found it.
struct Invariants {
  int mold = mold_depth, depth = eval_depth, traps = trap_depth, catches = catch_depth;
  int32_t chunk = value_stack.chunk, top = value_stack.top;
  Context* context = current_context;
  FuncRec* native = current_native;
  void check(const char* where) const {
    const char* bad = nullptr;
    if (mold_depth != mold) bad = "mold_depth";
    else if (eval_depth != depth) bad = "eval_depth";
    else if (trap_depth != traps) bad = "trap_depth";
    else if (catch_depth != catches) bad = "catch_depth";
    else if (value_stack.chunk != chunk || value_stack.top != top) bad = "value stack";
    else if (current_context != context) bad = "current_context";
    else if (current_native != native) bad = "current_native";
    if (bad) fail("%s not restored after %s", bad, where);
  }
};

// FUZZ_HEAP_REPORT=N: after every N inputs, the bytes still in use after a
// full collection, to tell memory that inputs leave reachable.
void report_heap() {
  static const long every = getenv("FUZZ_HEAP_REPORT") ? atol(getenv("FUZZ_HEAP_REPORT")) : 0;
  static long inputs = 0;
  if (every <= 0 || ++inputs % every) return;
  GC_gcollect();
  fprintf(stderr, "fuzz: after %ld inputs %zu KiB in use\n", inputs,
          (size_t)(GC_get_heap_size() - GC_get_free_bytes()) >> 10);
}

}  // namespace

void fail(const char* format, ...) {
  zorva_fuzz_sandbox_active = 0;
  va_list ap;
  va_start(ap, format);
  fputs("fuzz: ", stderr);
  vfprintf(stderr, format, ap);
  fputc('\n', stderr);
  va_end(ap);
  abort();
}

bool verbose() {
  static const bool v = getenv("FUZZ_VERBOSE") != nullptr;
  return v;
}

void start(const Options& opt) {
  options = opt;
  setenv("Z2_SKIP_VIEW", "1", 1);
  setenv("Z2_LOOP_LIMIT", "40", 0);
  unsetenv("Z2_TRACE");
  unsetenv("Z2_SETTRACE");
  unsetenv("Z2_EXTRA_MODULE");
  if (opt.stack_limit) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > opt.stack_limit)) {
      rl.rlim_cur = rl.rlim_max = opt.stack_limit;
      setrlimit(RLIMIT_STACK, &rl);
    }
  }
  char base;
  gc_init();
  depth_init(&base);
  install_subsystems();
  if (opt.heap_limit) GC_set_max_heap_size(opt.heap_limit);
  if (opt.full_start) {
    char a0[] = "zorva-fuzz", a1[] = "--do", a2[] = "";
    char* argv[] = {a0, a1, a2, nullptr};
    if (run_main(3, argv) != 0) fail("start-up failed");
    install_native_guards();
    snapshot(root_context, 0);
    // The guards must hold: a blocked native called by name raises.
    if (run_source("read %/etc/passwd", 17) || strcmp(error_state.id, "fuzz-blocked") != 0)
      fail("native guards are not in effect");
  }
}

bool guarded(void (*f)(void*), void* data) {
  Invariants before;
  steps = 0;
  bool ok = true;
  {
    ErrorTrap trap(true);
    zorva_fuzz_sandbox_active = 1;
    try {
      f(data);
    } catch (ScriptError&) {
      trap.restore();
      ok = false;
    } catch (ThrowSignal&) {  // cannot pass an isolating trap, but never crash on it
      trap.restore();
      ok = false;
    }
    zorva_fuzz_sandbox_active = 0;
  }
  throw_kind = TK_NONE;
  init_none(&return_value);
  init_none(&thrown_value);
  before.check("an input");
  // Cells above the top of the value stack keep the values of frames that
  // are gone (the evaluator does not clear them): drop them, so that one
  // input's large series do not stay reachable into the next.
  if (value_stack.base && value_stack.cap > value_stack.top)
    memset(static_cast<void*>(value_stack.base + value_stack.top), 0,
           sizeof(Value) * (size_t)(value_stack.cap - value_stack.top));
  if (root_context) {
    ErrorTrap trap;
    try {
      restore_snapshot();
    } catch (ScriptError&) {
      // A heap still full of what the input left reachable elsewhere (the
      // context of a function it aborted keeps that call's values): collect
      // and try once more before giving up on the run.
      trap.restore();
      GC_gcollect();
      try {
        restore_snapshot();
      } catch (ScriptError&) { fail("restoring the root context raised %s", error_state.id); }
    }
  }
  current_context = root_context;
  report_heap();
  return ok;
}

namespace {
struct SourceRun {
  const char* text;
  size_t len;
};

void run_source_body(void* p) {
  auto* s = static_cast<SourceRun*>(p);
  Value block, out;
  load_text(&block, s->text, s->len, nullptr);
  if (block.type == T_BLOCK && block.u.ser) do_block(&out, block.u.ser, 0, root_context);
  if (verbose()) fprintf(stderr, "== %s\n", mold_text(&out) ? mold_text(&out) : "?");
}
}  // namespace

bool run_source(const char* text, size_t len) {
  SourceRun s{text, len};
  bool ok = guarded(run_source_body, &s);
  if (verbose() && !ok)
    fprintf(stderr, "** %s %s %s\n", error_state.id ? error_state.id : "", error_state.arg1 ? error_state.arg1 : "",
            error_state.arg2 ? error_state.arg2 : "");
  return ok;
}

const char* mold_text(const Value* v) {
  ErrorTrap trap;
  try {
    return mold_to_text(v, true);
  } catch (ScriptError&) {
    trap.restore();
    return nullptr;
  }
}

static bool same_text_of(const Value* a, const Value* b) {
  const char* ta = mold_text(a);
  const char* tb = mold_text(b);
  return ta && tb && strcmp(ta, tb) == 0;
}

bool same_value(const Value* a, const Value* b, int depth) {
  if (a->type != b->type) return false;
  if (depth > 2000) return true;  // deeper than any loaded text reaches here
  switch (a->type) {
    case T_NONE:
    case T_UNSET: return true;
    case T_LOGIC: return a->u.logic == b->u.logic;
    case T_INTEGER: return a->u.i == b->u.i;
    case T_DECIMAL:
    case T_MONEY: return same_text_of(a, b);
    case T_CHAR: return a->u.c == b->u.c;
    case T_TUPLE: return a->count == b->count && memcmp(a->u.tup, b->u.tup, sizeof a->u.tup) == 0;
    case T_PAIR: return a->u.pair.x == b->u.pair.x && a->u.pair.y == b->u.pair.y;
    case T_TIME: return a->u.time.secs == b->u.time.secs && a->u.time.ns == b->u.time.ns;
    case T_DATE:
      if (a->date_day != b->date_day || (a->flag != 0) != (b->flag != 0)) return false;
      return !a->flag ||
             (a->u.date.tod == b->u.date.tod && a->u.date.ns == b->u.date.ns && a->u.date.zone == b->u.date.zone);
    case T_DATATYPE: return a->u.dtype == b->u.dtype;
    default: break;
  }
  if (is_word_type(a->type)) return a->u.sym == b->u.sym;
  if (is_string_type(a->type) || a->type == T_BINARY) {
    Series* sa = a->u.ser;
    Series* sb = b->u.ser;
    int64_t na = sa ? sa->length - a->index : 0, nb = sb ? sb->length - b->index : 0;
    if (na < 0) na = 0;
    if (nb < 0) nb = 0;
    if (na != nb) return false;
    return na == 0 || memcmp(series_bytes(sa) + a->index, series_bytes(sb) + b->index, na) == 0;
  }
  if (is_block_type(a->type)) {
    Series* sa = a->u.ser;
    Series* sb = b->u.ser;
    int64_t na = sa ? sa->length - a->index : 0, nb = sb ? sb->length - b->index : 0;
    if (na < 0) na = 0;
    if (nb < 0) nb = 0;
    if (na != nb) return false;
    for (int64_t i = 0; i < na; i++)
      if (!same_value(series_at(sa, a->index + i), series_at(sb, b->index + i), depth + 1)) return false;
    return true;
  }
  return true;  // objects, functions and the like never come out of the scanner
}

}  // namespace fuzz
