// The character and word steps of text on the screen: well-formed UTF-8
// takes whole characters, every malformed byte is one replacement mark, and
// no step lands inside a character or outside the text.
#include <gtest/gtest.h>
#include <string>
#include "text/utf8_steps.h"

using namespace zorva;

TEST(Utf8Steps, DecodesWellFormedAndRejectsMalformed) {
  struct Case {
    const char* bytes;
    uint32_t code;
    size_t len;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xAB", 0xEB, 2},  // ë
      {"\xE2\x82\xAC", 0x20AC, 3},  // €
      {"\xF0\x9F\x98\x80", 0x1F600, 4},  // an emoji
      {"\xC3", kReplacementMark, 1},  // cut short
      {"\x80", kReplacementMark, 1},  // a stray continuation
      {"\xC0\xAF", kReplacementMark, 1},  // overlong '/'
      {"\xE0\x80\xAF", kReplacementMark, 1},  // overlong, three bytes
      {"\xED\xA0\x80", kReplacementMark, 1},  // a surrogate
      {"\xF4\x90\x80\x80", kReplacementMark, 1},  // above U+10FFFF
      {"\xFF", kReplacementMark, 1},
      {"\xC3\x41", kReplacementMark, 1},  // a lead without its continuation
  };
  for (const Case& c : cases) {
    std::string s = c.bytes;
    Utf8Char ch = utf8_char_at(s.data(), s.size(), 0);
    EXPECT_EQ(ch.code, c.code) << s;
    EXPECT_EQ(ch.len, c.len) << s;
  }
}

TEST(Utf8Steps, StepsNeverLandInsideACharacter) {
  std::string s = "a\xC3\xAB\x80\xE2\x82\xAC\xC3z";  // a ë stray € cut z
  size_t stops[] = {0, 1, 3, 4, 7, 8, 9};
  size_t at = 0;
  for (size_t i = 1; i < std::size(stops); i++) {
    at = utf8_next(s.data(), s.size(), at);
    EXPECT_EQ(at, stops[i]);
  }
  EXPECT_EQ(utf8_next(s.data(), s.size(), s.size()), s.size());
  for (size_t i = std::size(stops) - 1; i > 0; i--) EXPECT_EQ(utf8_prev(s.data(), s.size(), stops[i]), stops[i - 1]);
  EXPECT_EQ(utf8_prev(s.data(), s.size(), 0), 0u);
  // A position inside a character counts as the character's start.
  EXPECT_EQ(utf8_start(s.data(), s.size(), 2), 1u);
  EXPECT_EQ(utf8_start(s.data(), s.size(), 6), 4u);
  EXPECT_EQ(utf8_next(s.data(), s.size(), 5), 7u);
}

TEST(Utf8Steps, WordMovesAndTheWordAround) {
  std::string s = "Zoë café, naïve";
  const char* p = s.data();
  size_t n = s.size();
  EXPECT_EQ(word_next(p, n, 0), 4u);  // after "Zoë"
  EXPECT_EQ(word_next(p, n, 4), 10u);  // after "café"
  EXPECT_EQ(word_prev(p, n, n), 12u);  // before "naïve"
  EXPECT_EQ(word_prev(p, n, 12), 5u);  // before "café", over ", "
  size_t a, b;
  word_around(p, n, 7, &a, &b);  // inside "café"
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 10u);
  word_around(p, n, 10, &a, &b);  // just after it
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 10u);
  word_around(p, n, 11, &a, &b);  // the space after the comma
  EXPECT_EQ(a, 11u);
  EXPECT_EQ(b, 12u);
  word_around(p, 0, 0, &a, &b);  // an empty text
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
}
