// Argument frames on the evaluator's value stack (value_stack, the stack of
// core/interp.h): collector-allocated chunks of cells used last in, first
// out, so that a call needs no allocation of its own.
#pragma once
#include <cstdint>
#include "core/interp.h"
#include "core/value.h"

namespace zorva {

// The evaluator's value stack (value_stack, core/interp.h).
Value* value_stack_next_chunk(int32_t n);  // moves on to a chunk with room for n
void value_stack_back_to(int32_t chunk);  // returns to an earlier chunk

// Cells on the evaluator's value stack for the lifetime of the frame. They
// start as none and never move while the frame lives; frames are released in
// the reverse order of their making (also when an error unwinds).
struct ArgFrame {
  explicit ArgFrame(int n, bool clear = true) : mark_chunk(value_stack.chunk), mark_top(value_stack.top) {
    if (n < 1) n = 1;
    if (value_stack.top + n <= value_stack.cap) {
      cells = value_stack.base + value_stack.top;
      value_stack.top += n;
    } else {
      cells = value_stack_next_chunk(n);
    }
    if (clear)
      for (int i = 0; i < n; i++) init_none(&cells[i]);
  }
  ~ArgFrame() {
    if (value_stack.chunk != mark_chunk) value_stack_back_to(mark_chunk);
    value_stack.top = mark_top;
  }
  ArgFrame(const ArgFrame&) = delete;
  ArgFrame& operator=(const ArgFrame&) = delete;
  Value* cells;
  int32_t mark_chunk, mark_top;
};

}  // namespace zorva
