// The scanner: source text to values. It never fails: malformed input always
// yields some values. Only nesting deeper than the depth guard raises
// "stack-overflow".
#pragma once
#include <cstddef>
#include <cstdint>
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
// Scans a whole text as load_text does; true when the text ended while a
// block, paren, string or binary was still open (the scanner closes those
// at the end). Nothing after a stray closer is read, so nothing there counts.
// Too deep a nesting raises "stack-overflow", as loading would.
bool text_left_open(const char* text);

bool is_delimiter(unsigned char c);  // the NUL byte counts as one too

// Skips whitespace (TAB, LF, CR, space) and ';' comments.
void skip_space(const char** cursor);
// The same; true when it passed a line break (a comment that runs to the end
// of the text does not count).
bool skip_space_noting_breaks(const char** cursor);
// Reads one character of a string or char literal, resolving a caret escape.
// -1 when no character is read: at the end of the text, or for a caret that
// is the last character (the cursor then stands on the NUL).
int decode_escape(const char** cursor);
// The value of one path segment (len bytes at text).
void classify_path_segment(Value* out, const char* text, size_t len);

// The scanner's number conversions, shared with to/make. Each reads an
// optional sign and digits at *cursor and moves the cursor past them; with no
// digit they read nothing and leave the cursor alone. Integers saturate.
int32_t scan_int32(const char** cursor);
int64_t scan_int64(const char** cursor);
// Longest decimal prefix (sign, digits, fraction, exponent) as the nearest
// double; false when the prefix holds no digit.
bool scan_decimal(const char** cursor, double* out);

}  // namespace zorva
