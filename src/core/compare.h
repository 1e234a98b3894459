// Equality and ordering of values.
#pragma once
#include "core/value.h"

namespace zorva {

bool values_equal(const Value* a, const Value* b, bool strict);
int compare_values(const Value* a, const Value* b);   // -1, 0 or 1

}  // namespace zorva
