/*
 * Decodes UTF-8 one character at a time, treating any byte that does not open a well-formed
 * sequence as a one-byte replacement character, and builds character and word stepping on that
 * decoding. utf8_start walks back over at most three continuation bytes to a lead byte and accepts
 * it only if its decoded length reaches past `at`. utf8_next, utf8_prev and the word functions all
 * pass through utf8_start, so callers may give any byte offset. Word motion classifies each
 * character with word_code.
 */
#include "text/utf8_steps.h"

namespace zorva {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool word_code(uint32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // Spaces, marks and punctuation of Latin-1 and the general punctuation
  // block separate words; other characters of any script make them.
  if (c == kReplacementMark || (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return false;
  // The general punctuation block, U+2000 to U+206F, separates words.
  if (c >= 0x2000 && c <= 0x206F) return false;
  if (c == 0x3000 || (c >= 0x3001 && c <= 0x3003)) return false;  // ideographic space and stops
  return true;
}

bool word_at(const char* s, size_t n, size_t at) { return at < n && word_code(utf8_char_at(s, n, at).code); }

}  // namespace

Utf8Char utf8_char_at(const char* s, size_t n, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + at;
  size_t left = n - at;
  unsigned char b = p[0];
  if (b < 0x80) return {b, 1};
  size_t len;
  uint32_t code, least;
  if (b >= 0xC2 && b <= 0xDF) len = 2, code = b & 0x1F, least = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, code = b & 0x0F, least = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, code = b & 0x07, least = 0x10000;
  else return {kReplacementMark, 1};
  // A lead byte whose sequence would run past n counts as one invalid byte, so decoding never
  // reads beyond the buffer.
  if (left < len) return {kReplacementMark, 1};
  for (size_t i = 1; i < len; i++) {
    if (!continuation(p[i])) return {kReplacementMark, 1};
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Overlong forms fail here. For example, E0 80 80 decodes to 0, which is below 0x800, so it
  // becomes the replacement mark.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kReplacementMark, 1};
  return {code, len};
}

size_t utf8_start(const char* s, size_t n, size_t at) {
  if (at >= n) return n;
  size_t low = at >= 3 ? at - 3 : 0;
  for (size_t j = at + 1; j-- > low;) {
    if (continuation((unsigned char)s[j])) continue;
    // For "é" (C3 A9) with at=1, j=1 is a continuation and j=0 is a lead of length 2; since 0+2>1,
    // the start is 0. A stray continuation byte stays a character of its own.
    return j + utf8_char_at(s, n, j).len > at ? j : at;
  }
  return at;
}

size_t utf8_next(const char* s, size_t n, size_t at) {
  at = utf8_start(s, n, at);
  return at >= n ? n : at + utf8_char_at(s, n, at).len;
}

size_t utf8_prev(const char* s, size_t n, size_t at) {
  if (at > n) at = n;
  at = utf8_start(s, n, at);
  return at == 0 ? 0 : utf8_start(s, n, at - 1);
}

size_t word_next(const char* s, size_t n, size_t at) {
  at = utf8_start(s, n, at);
  while (at < n && !word_at(s, n, at)) at = utf8_next(s, n, at);
  while (at < n && word_at(s, n, at)) at = utf8_next(s, n, at);
  return at;
}

size_t word_prev(const char* s, size_t n, size_t at) {
  at = utf8_start(s, n, at);
  while (at > 0 && !word_at(s, n, utf8_prev(s, n, at))) at = utf8_prev(s, n, at);
  while (at > 0 && word_at(s, n, utf8_prev(s, n, at))) at = utf8_prev(s, n, at);
  return at;
}

void word_around(const char* s, size_t n, size_t at, size_t* start, size_t* end) {
  at = utf8_start(s, n, at);
  // Just after a word (a click at its right edge) is in it.
  if (!word_at(s, n, at) && at > 0 && word_at(s, n, utf8_prev(s, n, at))) at = utf8_prev(s, n, at);
  // At at==n, utf8_next returns n, so start equals end and the range is empty.
  if (!word_at(s, n, at)) {
    *start = at;
    *end = utf8_next(s, n, at);
    return;
  }
  size_t a = at, b = at;
  while (a > 0 && word_at(s, n, utf8_prev(s, n, a))) a = utf8_prev(s, n, a);
  while (b < n && word_at(s, n, b)) b = utf8_next(s, n, b);
  *start = a;
  *end = b;
}

}  // namespace zorva
