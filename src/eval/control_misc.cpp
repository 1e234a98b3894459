// Natives with little or no behaviour of their own: trace, recycle, stats
// (none), secure and path (their argument), free (hands a library! to the
// foreign interface to release), and run, which hands a document
// or address to the desktop's opener (xdg-open) without a shell and without
// waiting for it.
#include <cstring>
#include <string>
#include "core/series.h"
#include "eval/control.h"
#include "eval/function.h"
#include "platform/spawn.h"
#include "text/mold.h"

namespace zorva {

ZNATIVE(trace) {}
ZNATIVE(recycle) {}
ZNATIVE(stats) {}

ZNATIVE(secure) { *result = *&args[0]; }
ZNATIVE(path) { *result = *&args[0]; }

void (*library_release)(const Value* library) = nullptr;

ZNATIVE(free) {
  Value v = *&args[0];
  if (v.type == T_LIBRARY && library_release) library_release(&v);
}

// run value: a file, url or string from its position (at most 2040
// characters), or the formed text of any other value (at most 2047); none
// does nothing.
ZNATIVE(run) {
  Value v = *&args[0];
  if (v.type == T_NONE) return;
  std::string target;
  if ((v.type == T_FILE || v.type == T_URL || v.type == T_STRING) && v.u.ser) {
    Series* s = v.u.ser;
    if (v.index >= 0 && v.index < s->length) target.assign(series_chars(s) + v.index, s->length - v.index);
    target = target.substr(0, strnlen(target.c_str(), 2040));
  } else {
    const char* text = mold_to_text(&v, false);
    target.assign(text, strnlen(text, 2047));
  }
  spawn_detached(opener_argv(target), true);
}

}  // namespace zorva
