// Equality and ordering of values.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

bool values_equal(const Value* a, const Value* b, bool strict);
int compare_values(const Value* a, const Value* b);  // -1, 0 or 1

// Equality with a case flag: values_equal (not strict), except that chars and
// texts of the same type compare without regard to ASCII case unless `cased`,
// and blocks and parens compare element-wise under the same rule.
bool equal_cased(const Value* a, const Value* b, bool cased);
// A hash consistent with equal_cased(a, b, false): equal values hash alike.
uint64_t hash_uncased(const Value* v);

inline uint8_t fold_ascii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }
inline uint8_t upper_ascii(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }

}  // namespace zorva
