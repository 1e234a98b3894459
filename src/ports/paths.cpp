// File-name natives. The rules themselves (what is absolute, how a drive or a
// separator is written) live in the platform path module, and
// text/file_name.h applies them to values.
#include <cstring>
#include <string>
#include "core/context.h"
#include "core/gc.h"
#include "core/spelling.h"
#include "eval/function.h"
#include "platform/host_path.h"
#include "ports/port.h"
#include "text/load.h"
#include "text/mold_out.h"

namespace zorva {

// Copies a file!, url! or string! value's text from its current position, using the length
// text_from reports rather than a terminator.
static std::string value_text(const Value* v) {
  size_t n;
  const char* t = text_from(v, &n);
  return std::string(t, n);
}

// Builds a file! value from text; every native here that makes a file! goes through this.
static void init_file(Value* out, const std::string& text) { init_text(out, T_FILE, text.data(), text.size()); }

// Values that are not file! or string!, or have no series, come back unchanged; the rest are
// cleaned against the current directory and always returned as file!.
ZNATIVE(clean_path) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  init_file(result, clean_path_text(value_text(v), current_directory()));
}

// Always returns a two-item block [dir file] for a path, or an empty block for anything else.
ZNATIVE(split_path) {
  const Value* v = &args[0];
  Value text = *v;
  init_block(result);
  if (!(text.type == T_FILE || text.type == T_STRING) || !text.u.ser) return;
  std::string t = value_text(&text);
  // Splits at the last slash, so "a/b/c.txt" gives "a/b/" and "c.txt", and "a/" gives "a/" and an
  // empty file.
  size_t slash = t.rfind('/');
  Value dir, file;
  // A name with no slash, such as "c.txt", is taken as relative to "./".
  if (slash == std::string::npos) {
    init_file(&dir, "./");
    init_file(&file, t);
  } else {
    init_file(&dir, t.substr(0, slash + 1));
    init_file(&file, t.substr(slash + 1));
  }
  series_append_value(result->u.ser, &dir);
  series_append_value(result->u.ser, &file);
}

// Keeps the input's type, so a url! stays a url!; an empty text becomes "/".
ZNATIVE(dirize) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_URL || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  std::string t = value_text(v);
  if (t.empty() || t.back() != '/') t += '/';
  init_text(result, (Type)v->type, t.data(), t.size());
}

// Scans back from the end and stops at the first slash, so "x.tar.gz" gives ".gz" and "a.b/c"
// writes no result; the suffix is a file! even for a url!.
ZNATIVE(suffix_q) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_URL || v->type == T_STRING) || !v->u.ser) return;
  std::string t = value_text(v);
  for (size_t i = t.size(); i-- > 0;) {
    if (t[i] == '/') return;
    if (t[i] == '.') {
      init_file(result, t.substr(i));
      return;
    }
  }
}

// Converts to the host's file-name form as a string!.
ZNATIVE(to_local_file) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  std::string t = local_file_text(value_text(v));
  init_string(result, t.data(), t.size());
}

// The reverse of to_local_file, giving the language's own file! form.
ZNATIVE(to_zorva_file) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  init_file(result, language_file_text(value_text(v)));
}

}  // namespace zorva
