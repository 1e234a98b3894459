// The words the C++ side knows by name. Each is listed once, in
// known_words.def, and interned once at start-up by intern_known_words(), so
// code that reads a field or tests a word says sym::size instead of a C
// string: a misspelt name does not compile, and no look-up interns its text
// again. The test of a word against a known word stays the language's
// ASCII case-insensitive one: it compares canonical spellings.
#pragma once
#include <cstdint>
#include "core/spelling.h"

namespace zorva {

namespace sym {
enum Word : uint16_t {
#define W(id, text) id,
#include "core/known_words.def"
#undef W
  word_count
};
}  // namespace sym

// Indexed by sym::Word; filled by intern_known_words().
extern Spelling* known_words[sym::word_count];

// Interns every known word. Call once at start-up, after the collector is
// set up and before anything reads a known word.
void intern_known_words();

inline Spelling* spelling_of(sym::Word w) { return known_words[w]; }
inline bool name_is(const Spelling* s, sym::Word w) { return s->canon == known_words[w]->canon; }

}  // namespace zorva
