// Date helpers that other natives share with `now`.
#pragma once
#include "core/value.h"

namespace zorva {

// The time! from date b to date a (negative when a is earlier), instants
// compared in UTC to the nanosecond; a plain date counts from its midnight.
void date_difference(Value* out, const Value* a, const Value* b);

}  // namespace zorva
