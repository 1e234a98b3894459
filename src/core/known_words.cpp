// Interning of the known words; see known_words.h.
#include "core/known_words.h"

namespace zorva {

Spelling* known_words[sym::word_count];

void intern_known_words() {
  static const char* const texts[] = {
#define W(id, text) text,
#include "core/known_words.def"
#undef W
  };
  for (int i = 0; i < sym::word_count; i++) known_words[i] = intern(texts[i]);
}

}  // namespace zorva
