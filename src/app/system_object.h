// Small accessors that the start-up steps share: definitions in the root
// context and fields of the system object and its sub-objects.
#pragma once
#include "core/context.h"
#include "core/value.h"

namespace zorva {

// Defines name in the root context.
void define(const char* name, const Value* v);
// The context of an object value; null for anything else.
Context* object_context(const Value* v);
// The field of an object value, or null when v is no object or lacks it.
Value* field_of(const Value* obj, sym::Word name);
// The system object of the root context, or null before it exists.
Value* system_object();
void set_field(Context* c, const char* name, const Value* v);

}  // namespace zorva
