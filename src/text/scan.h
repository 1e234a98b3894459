// The scanner: source text to values. It never fails: malformed input always
// yields some values. Only nesting deeper than the depth guard raises
// "stack-overflow".
#pragma once
#include "core/value.h"

namespace zorva {

// Reads one value at *cursor; returns false at the end of the text or at a
// closing bracket (the end signal).
bool scan_value(const char** cursor, Value* out);
// Reads a whole NUL-terminated text into a block. When header is given it is
// set to none and receives the script header block, if the text has one.
void load_text(Value* out, const char* text, Value* header = nullptr);
// The same for text with an explicit length (stops at the first NUL).
void load_text(Value* out, const char* text, size_t len, Value* header);

bool is_delimiter(unsigned char c);

}  // namespace zorva
