// Equality, ordering and the arithmetic core shared by the natives, the
// evaluator's block paths, sort, find, switch, parse and the loops.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

enum ArithOp { OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE, OP_REMAINDER, OP_POWER };

// The arithmetic core; `name` is the operation's name for error messages.
void arith_op(Value* out, const Value* a, const Value* b, ArithOp op);
bool values_equal(const Value* a, const Value* b, bool strict);
int compare_values(const Value* a, const Value* b);   // -1, 0 or 1
int64_t round64(double d);     // nearest, halves away from zero
int64_t truncate64(double d);  // toward zero, saturating

}  // namespace zorva
