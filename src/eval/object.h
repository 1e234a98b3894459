// Objects: creation from a spec block or a prototype, and `with`.
#pragma once
#include "core/context.h"
#include "core/value.h"

namespace zorva {

// make object! spec (proto null) or make proto spec (proto an object!).
void make_object(Value* out, const Value* proto, const Value* spec);

// A new empty context with room for cap names (it still grows by doubling);
// objects and functions made in bulk stay small this way.
Context* ctx_make_sized(Context* parent, int32_t cap);

}  // namespace zorva
