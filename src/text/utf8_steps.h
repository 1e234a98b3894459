// Text as the user sees it in a window: UTF-8, the Linux convention. The
// language's strings stay byte strings (`length?` counts bytes); these rules
// say where the characters and words of such bytes begin and end, for
// everything that paints, measures or edits text on the screen, so that the
// engine's own controls and the editing styles written in the language step
// the same way.
//
// A byte that does not begin a well-formed sequence (a stray continuation,
// a lead cut short, an overlong form, a surrogate, a code above U+10FFFF)
// is a character of its own, shown as the replacement mark.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zorva {

constexpr uint32_t kReplacementMark = 0xFFFD;

struct Utf8Char {
  uint32_t code;  // kReplacementMark for an invalid byte
  size_t len;  // bytes it takes, 1..4
};

// The character that starts at byte at (< n).
Utf8Char utf8_char_at(const char* s, size_t n, size_t at);
// The boundary after the character at `at` (n at the end), and the one
// before `at` (0 at the start). `at` inside a character counts as its start.
size_t utf8_next(const char* s, size_t n, size_t at);
size_t utf8_prev(const char* s, size_t n, size_t at);
// The start of the character that holds byte at.
size_t utf8_start(const char* s, size_t n, size_t at);

// Words are runs of letters, digits, '_' and every non-ASCII character.
// Moving by words: forward to the end of the next word, back to the start
// of the previous one. The word around `at` (a double click): [start, end);
// off a word, the one character at `at` (none at the end of the text).
size_t word_next(const char* s, size_t n, size_t at);
size_t word_prev(const char* s, size_t n, size_t at);
void word_around(const char* s, size_t n, size_t at, size_t* start, size_t* end);

}  // namespace zorva
