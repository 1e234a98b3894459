// Environment natives. Names and values are formed (a word names the
// variable it spells); the process environment is read and changed in place,
// so that library code that consults it (the local time zone through TZ)
// sees a change at once.
#include <cstdlib>
#include <cstring>
#include "eval/function.h"
#include "text/mold.h"

namespace zorva {

// The formed text of a value; null when it holds a NUL, which the
// environment cannot carry (the name or value would be cut short silently).
static const char* formed(const Value* v) {
  Value keep = *v, text;
  mold_to_string(&text, &keep, false);
  const char* t = series_chars(text.u.ser);
  return strlen(t) == (size_t)text.u.ser->length ? t : nullptr;
}

// A name the environment can hold: not empty and without "=".
static bool valid_name(const char* name) { return name && name[0] && !strchr(name, '='); }

ZNATIVE(get_env) {
  const char* name = formed(&args[0]);
  if (!valid_name(name)) return;
  if (const char* value = getenv(name)) init_string(result, value);
}

ZNATIVE(set_env) {
  const char* name = formed(&args[0]);
  const char* text = formed(&args[1]);
  if (valid_name(name) && text) setenv(name, text, 1);
}

ZNATIVE(list_env) { init_block(result); }

}  // namespace zorva
