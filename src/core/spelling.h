// Interned spellings. Equal texts give the same pointer; every spelling points
// to its case-folded canonical spelling, so the case-insensitive name test the
// language uses everywhere is one pointer compare.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zorva {

struct Spelling {
  Spelling* canon;  // lower-case (ASCII) form; canon->canon == canon
  uint32_t hash;  // hash of the canonical text
  uint32_t len;
  // The last answer of a chain lookup of this (canonical) name: from which
  // context it started, the slot it found and ctx_epoch at the time (see
  // lookup_cached, core/context.h). Most words are met from one context
  // over and over, so one entry per name answers most lookups without the
  // resolution cache's hashing. Spellings are scanned by the collector, so
  // the context and slot stay alive while the hint names them.
  const void* hint_start;
  void* hint_slot;
  uint64_t hint_epoch;
  char text[1];  // NUL-terminated
};

Spelling* intern(const char* text);
Spelling* intern(const char* text, size_t len);
inline bool same_name(const Spelling* a, const Spelling* b) { return a->canon == b->canon; }
inline bool same_exact(const Spelling* a, const Spelling* b) { return a == b; }
// ASCII case-insensitive test against a text known only at run time; words
// the C++ side names itself are tested with name_is (core/known_words.h).
bool name_is_text(const Spelling* s, const char* text);

}  // namespace zorva
