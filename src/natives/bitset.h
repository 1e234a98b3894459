// Bitsets: 256 bits in a 32-byte binary series, bit n in byte n / 8 at bit
// n mod 8 (least significant first). Shared by charset, make bitset!, find,
// parse and the set natives.
#pragma once
#include <cstdint>
#include "core/series.h"
#include "core/value.h"

namespace zorva {

constexpr int BITSET_BYTES = 32;

Series* bitset_make();  // all bits clear
void init_bitset(Value* out, Series* bits);
// Bits outside 0..255, or beyond a short series, read as clear and are not set.
bool bitset_test(const Series* bits, int64_t n);
void bitset_set(Series* bits, int64_t n);
// The charset rule: a block's elements in order (chars, strings below 128,
// binaries, bitsets, and ranges a - b of words or chars); any other value is
// taken as a one-element block.
void bitset_from_spec(Value* out, const Value* spec);

}  // namespace zorva
