/*
 * Thin wrappers over the context calls: define and set_field intern a name and store a value,
 * while the lookups return null whenever the value is not an object.
 */
#include "app/system_object.h"
#include "core/spelling.h"

namespace zorva {

void define(const char* name, const Value* v) { ctx_set(root_context, intern(name), v); }

Context* object_context(const Value* v) { return v && v->type == T_OBJECT ? v->u.obj : nullptr; }

Value* field_of(const Value* obj, sym::Word name) {
  Context* c = object_context(obj);
  return c ? ctx_find_value(c, spelling_of(name)) : nullptr;
}

Value* system_object() {
  Value* s = ctx_find_value(root_context, spelling_of(sym::system));
  // A system word bound to a non-object counts as absent, so callers check only for null.
  return object_context(s) ? s : nullptr;
}

void set_field(Context* c, const char* name, const Value* v) { ctx_set(c, intern(name), v); }

}  // namespace zorva
