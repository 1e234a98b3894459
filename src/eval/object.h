// Objects: creation from a spec block or a prototype, and `with`.
#pragma once
#include "core/context.h"
#include "core/value.h"

namespace zorva {

// make object! spec (proto null) or make proto spec (proto an object!).
void make_object(Value* out, const Value* proto, const Value* spec);

}  // namespace zorva
