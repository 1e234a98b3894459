// Arithmetic on values and the rounding helpers the numeric natives share.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

enum ArithOp { OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE, OP_REMAINDER, OP_POWER };

// out = a op b for every pair of types the operators accept; raises
// "cannot-use" for the others.
void arith_op(Value* out, const Value* a, const Value* b, ArithOp op);
int64_t round64(double d);  // nearest, halves away from zero
int64_t truncate64(double d);  // toward zero, saturating

}  // namespace zorva
