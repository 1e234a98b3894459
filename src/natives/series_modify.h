// Series building shared between natives: what `append` does, for natives
// (such as `rejoin`) that finish their work with an append.
#pragma once
#include "core/value.h"

namespace zorva {

// `append s value` (with /only when `only`): the material put at the tail of
// s's series, the result being s at its head; s unchanged for non-series.
void append_value(Value* result, const Value* s, const Value* value, bool only);

}  // namespace zorva
