// Molding (source text that loads back) and forming (text for people): one
// writer with a mold flag.
#pragma once
#include "core/interp.h"
#include "core/series.h"
#include "core/value.h"

namespace zorva {

// Appends the text of one value to a characters series.
void mold_value(Series* out, const Value* v, bool mold);
// A new string! value holding the text.
void mold_to_string(Value* out, const Value* v, bool mold);
// The text as a NUL-terminated C string in collected memory.
const char* mold_to_text(const Value* v, bool mold);

// mold_depth (core/interp.h) is the writer's indentation depth (four spaces
// a level); 0 between writes.

// While set, decimals (and money) are written with every digit needed to read
// back the same value, instead of the 15 significant digits people read.
// mold/all and save/all set it for the time of one write.
// mold_exact_numbers is a field of the interpreter state (core/interp.h).
struct ExactNumbers {
  bool saved;
  explicit ExactNumbers(bool on) : saved(mold_exact_numbers) { mold_exact_numbers = saved || on; }
  ~ExactNumbers() { mold_exact_numbers = saved; }
  ExactNumbers(const ExactNumbers&) = delete;
  ExactNumbers& operator=(const ExactNumbers&) = delete;
};
// Writer of struct! values (as "make struct! [spec] [values]"), set by
// install_ffi (ffi/ffi_natives.cpp); should it be null a struct writes "?".
extern void (*mold_struct_bytes)(Series* out, const Value* v);

}  // namespace zorva
