// Trapped calls into feels and actions, and the event objects they receive.
#include "view/feel_calls.h"
#include <cstdio>
#include "core/context.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "view/face_access.h"

namespace zorva {

namespace {

// The error state's id and argument may be null; the fallback keeps a null pointer out of fprintf.
const char* or_text(const char* s, const char* dflt) { return s ? s : dflt; }

// Runs body under an isolating trap; on an error prints the line with the
// error's id and first argument. break/return left pending by the callback
// stop at the engine.
template <class Body>
bool trapped(FILE* stream, const char* what, Body body) {
  // The caller's throw_kind is put back after the trap is gone, so any break or return the
  // callback set does not reach the engine.
  int saved_throw = throw_kind;
  bool ok = true;
  {
    ErrorTrap trap(true);
    try {
      body();
    } catch (ScriptError&) {
      trap.restore();
      // For example, "** Rura event error: ? " when the error has neither an id nor an argument.
      fprintf(stream, "** Rura %s error: %s %s\n", what, or_text(error_state.id, "?"), or_text(error_state.arg1, ""));
      fflush(stream);
      ok = false;
    }
  }
  throw_kind = saved_throw;
  return ok;
}

}  // namespace

bool call_feel(Value* out, const Value* fn, const Value* args, int count) {
  init_none(out);
  // Out stays none and nothing is called when fn is missing or of a type that cannot be called.
  if (!fn || !is_callable(fn->type)) return false;
  Value f = *fn;
  return trapped(stderr, "event", [&] { call_value(out, &f, args, count); });
}

const Value* feel_fn(const Value* face, sym::Word name) {
  // The face's `feel` field is looked up first, and then the field of that name inside it.
  const Value* f = face_field(face_field(face, sym::feel), name);
  return is_callable(f->type) ? f : nullptr;
}

void run_face_alt_action(const Value* face) {
  const Value* action = face_field(face, sym::alt_action);
  if (!is_callable(action->type)) return;
  // The action gets two arguments, the face and none; its result is ignored.
  Value f = *action, args[2], out;
  args[0] = *face;
  init_none(&args[1]);
  trapped(stdout, "action", [&] { call_value(&out, &f, args, 2); });
}

void run_face_action(const Value* face) {
  const Value* action = face_field(face, sym::action);
  if (is_callable(action->type)) {
    Value f = *action, args[2], out;
    args[0] = *face;
    init_none(&args[1]);
    trapped(stdout, "action", [&] { call_value(&out, &f, args, 2); });
  } else if (action->type == T_BLOCK) {
    Value block = *action, out;
    trapped(stdout, "action", [&] { do_block_value(&out, &block); });
  }
}

void make_event(Value* out, const char* type, int64_t x, int64_t y, const Value* key, const Value* face,
                const Value* window, KeyStates keys) {
  // The context is sized for the eleven fields appended below, in this order.
  Context* c = ctx_make_sized(root_context, 11);
  Value v;
  init_word(&v, T_WORD, type);
  ctx_append(c, spelling_of(sym::type), &v);
  init_none(&v);
  // `time` and `value` are always none, and `double-click` is always false.
  ctx_append(c, spelling_of(sym::time), &v);
  init_pair(&v, x, y);
  ctx_append(c, spelling_of(sym::offset), &v);
  ctx_append(c, spelling_of(sym::key), key);
  ctx_append(c, spelling_of(sym::face), face);
  ctx_append(c, spelling_of(sym::window), window);
  init_none(&v);
  ctx_append(c, spelling_of(sym::value), &v);
  init_logic(&v, keys.shift);
  ctx_append(c, spelling_of(sym::shift), &v);
  init_logic(&v, keys.control);
  ctx_append(c, spelling_of(sym::control), &v);
  init_logic(&v, keys.alt);
  ctx_append(c, spelling_of(sym::alt), &v);
  init_logic(&v, false);
  ctx_append(c, spelling_of(sym::double_click), &v);
  // The event object wraps the filled context.
  init_object(out, c);
}

}  // namespace zorva
