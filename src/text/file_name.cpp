// File names of values as the host sees them: the text from a value's
// position, a relative name taken against system/script/path. The rules
// (what is absolute, how a drive or a separator is written) are the platform
// path module's.
#include "text/file_name.h"
#include <cstring>
#include "core/context.h"
#include "core/gc.h"
#include "core/spelling.h"
#include "platform/host_path.h"
#include "text/mold_out.h"

namespace zorva {

static std::string value_text(const Value* v) {
  size_t n;
  const char* t = text_from(v, &n);
  return std::string(t, n);
}

static const Value* field_of(const Value* obj, sym::Word name) {
  if (!obj || obj->type != T_OBJECT || !obj->u.obj) return nullptr;
  return ctx_find_value(obj->u.obj, spelling_of(name));
}

// The text of system/script/path when it is a file!, else "./".
static std::string script_base() {
  static Spelling* s_system = spelling_of(sym::system);
  if (!root_context) return "./";
  const Value* path = field_of(field_of(ctx_find_value(root_context, s_system), sym::script), sym::path);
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

}  // namespace zorva
