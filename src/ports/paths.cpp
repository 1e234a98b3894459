// File-name natives and resolve_file_path. The rules themselves (what is
// absolute, how a drive or a separator is written) live in the platform path
// module; this file applies them to values: the text from a value's position,
// relative names taken against system/script/path.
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

static std::string value_text(const Value* v) {
  size_t n;
  const char* t = text_from(v, &n);
  return std::string(t, n);
}

// The text of system/script/path when it is a file!, else "./".
static std::string script_base() {
  static Spelling* s_system = intern("system");
  if (!root_context) return "./";
  const Value* sys = ctx_find_value(root_context, s_system);
  const Value* script = object_field(sys, "script");
  const Value* path = object_field(script, "path");
  if (!path || path->type != T_FILE || !path->u.ser) return "./";
  std::string base = value_text(path);
  base.resize(strnlen(base.c_str(), base.size()));
  return base;
}

bool resolve_file_name(std::string& out, const std::string& name) {
  // A NUL would cut the name short at the system call: a different file than
  // the one the script named. Such a name names no file.
  if (memchr(name.data(), 0, name.size())) return false;
  return resolve_host_name(out, script_base(), name);
}

const char* resolve_file_path(const Value* v) {
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) return nullptr;
  std::string host;
  if (!resolve_file_name(host, value_text(v))) return nullptr;
  char* out = static_cast<char*>(gc_alloc_atomic(host.size() + 1));
  memcpy(out, host.c_str(), host.size() + 1);
  return out;
}

static void init_file(Value* out, const std::string& text) { init_text(out, T_FILE, text.data(), text.size()); }

ZNATIVE(clean_path) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  init_file(result, clean_path_text(value_text(v), current_directory()));
}

ZNATIVE(split_path) {
  const Value* v = &args[0];
  Value text = *v;
  init_block(result);
  if (!(text.type == T_FILE || text.type == T_STRING) || !text.u.ser) return;
  std::string t = value_text(&text);
  size_t slash = t.rfind('/');
  Value dir, file;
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

ZNATIVE(to_local_file) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  std::string t = local_file_text(value_text(v));
  init_string(result, t.data(), t.size());
}

ZNATIVE(to_zorva_file) {
  const Value* v = &args[0];
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) {
    *result = *v;
    return;
  }
  init_file(result, language_file_text(value_text(v)));
}

static struct PathHookInstaller {
  PathHookInstaller() { load_hooks.resolve_path = resolve_file_path; }
} path_hook_installer;

}  // namespace zorva
