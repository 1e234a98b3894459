// Conversions between datatypes: the engine behind `to`, the to-* natives and
// the parts of `make` that convert.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

// `to` with a datatype code: converts v into the target type. May raise
// "invalid-arg" (unreadable integer text, a block that is no date) or
// "out-of-range" (a tuple block of more than ten elements).
void convert_value(Value* out, uint32_t target, const Value* v);

// A new 256-bit bitset built by the charset rules: a block's elements in
// order (chars, strings, binaries, word ranges a - z, bitsets); any other
// value counts as a one-element block.
void make_charset(Value* out, const Value* spec);

// A new series value of the given type and element kind with room for `hint`
// elements; a hint beyond any series' reach raises "out-of-range".
void make_empty_series(Value* out, Type t, const Value* hint);

}  // namespace zorva
