// Character classes and shared pieces of the scanner, private to src/text.
// One 256-entry table answers every class test with a load and a mask, so the
// token loops stay branch-light; the NUL byte counts as a delimiter so that no
// loop can run past the end of the text.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva::lex {

enum : uint8_t {
  C_DELIM = 1,  // ends a token (NUL included)
  C_DIGIT = 2,
  C_HEX = 4,
  C_LETTER = 8,  // A-Z, a-z
  C_SPACE = 16,  // TAB, LF, CR, space
  C_URLISH = 32,  // ':' and '@': a token holding neither is no url or email
  C_SLASH = 64,  // '/': a token without one is no path
};

struct ClassTable {
  uint8_t c[256];
  constexpr ClassTable() : c() {
    for (const char* d = "\t\n\r \"()[]{};"; *d; d++) c[(unsigned char)*d] |= C_DELIM;
    c[0] |= C_DELIM;
    for (int i = '0'; i <= '9'; i++) c[i] |= C_DIGIT | C_HEX;
    for (int i = 'a'; i <= 'f'; i++) c[i] |= C_HEX, c[i - 32] |= C_HEX;
    for (int i = 'a'; i <= 'z'; i++) c[i] |= C_LETTER, c[i - 32] |= C_LETTER;
    for (const char* d = " \t\n\r"; *d; d++) c[(unsigned char)*d] |= C_SPACE;
    c[(unsigned char)':'] |= C_URLISH;
    c[(unsigned char)'@'] |= C_URLISH;
    c[(unsigned char)'/'] |= C_SLASH;
  }
};
inline constexpr ClassTable classes{};

inline bool is(char ch, uint8_t cls) { return classes.c[(unsigned char)ch] & cls; }
inline bool digit(char ch) { return is(ch, C_DIGIT); }
inline bool hex(char ch) { return is(ch, C_HEX); }
inline bool letter(char ch) { return is(ch, C_LETTER); }
inline bool delim(char ch) { return is(ch, C_DELIM); }
inline int hex_value(char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; }

// Reads a number literal at *cursor (first character a digit, a sign or a
// dot): integer, decimal, time, date, tuple or pair. False, with the cursor
// unmoved, when the token is no number and must be read as a word.
bool scan_number(const char** cursor, Value* out);
// Reads money at *cursor ("$1.50", also "-$1.50"); false when no amount follows.
bool scan_money(const char** cursor, Value* out);

}  // namespace zorva::lex
