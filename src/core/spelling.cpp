// Open-addressing hash table of spellings, exact (case-sensitive) keys. The
// table lives in uncollectable memory and so keeps every spelling alive.
#include "core/spelling.h"
#include <cstring>
#include <strings.h>
#include "core/gc.h"
#include "core/interp.h"

namespace zorva {

// Capacity is zero or a power of two (grow doubles from 1024), so every probe wraps with a mask of
// cap - 1.
static constexpr Spelling**& table = interp.spellings;
static constexpr size_t& table_cap = interp.spellings_cap;
static constexpr size_t& table_used = interp.spellings_used;

// With fold, ASCII A-Z hash as a-z, so "Foo" and "foo" agree; Spelling::hash stores that folded
// value.
static uint32_t hash_bytes(const char* p, size_t n, bool fold) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)p[i];
    if (fold && c >= 'A' && c <= 'Z') c += 32;
    h = (h ^ c) * 16777619u;
  }
  return h;
}

static void grow() {
  size_t cap = table_cap ? table_cap * 2 : 1024;
  Spelling** t = static_cast<Spelling**>(gc_alloc_root(cap * sizeof(Spelling*)));
  for (size_t i = 0; i < table_cap; i++) {
    Spelling* s = table[i];
    if (!s) continue;
    // Rehashed with the exact hash that lookups probe with, not the stored folded one, which would
    // misplace entries.
    size_t j = hash_bytes(s->text, s->len, false) & (cap - 1);
    while (t[j]) j = (j + 1) & (cap - 1);
    t[j] = s;
  }
  if (table) GC_FREE(table);
  table = t;
  table_cap = cap;
}

static Spelling* lookup_or_add(const char* text, size_t len) {
  // Grows before probing and keeps the table at most half full, so the probe loop always ends at
  // an empty slot: with cap 1024 the 512th entry fits and the 513th doubles first.
  if ((table_used + 1) * 2 > table_cap) grow();
  size_t j = hash_bytes(text, len, false) & (table_cap - 1);
  while (Spelling* s = table[j]) {
    if (s->len == len && memcmp(s->text, text, len) == 0) return s;
    j = (j + 1) & (table_cap - 1);
  }
  Spelling* s = static_cast<Spelling*>(gc_alloc(sizeof(Spelling) + len));
  memcpy(s->text, text, len);
  s->text[len] = 0;
  s->len = (uint32_t)len;
  s->hash = hash_bytes(text, len, true);
  table[j] = s;
  table_used++;
  bool has_upper = false;
  for (size_t i = 0; i < len; i++)
    if (text[i] >= 'A' && text[i] <= 'Z') {
      has_upper = true;
      break;
    }
  // An all-lower name is its own canon; otherwise the lowered text is interned too, which has no
  // upper case, so the recursion stops there.
  if (!has_upper) {
    s->canon = s;
  } else {
    char buf[512];
    char* low = len < sizeof buf ? buf : static_cast<char*>(gc_alloc_atomic(len + 1));
    for (size_t i = 0; i < len; i++) low[i] = (text[i] >= 'A' && text[i] <= 'Z') ? text[i] + 32 : text[i];
    s->canon = lookup_or_add(low, len);
  }
  return s;
}

Spelling* intern(const char* text, size_t len) { return lookup_or_add(text, len); }
Spelling* intern(const char* text) { return lookup_or_add(text, strlen(text)); }

bool name_is_text(const Spelling* s, const char* text) { return strcasecmp(s->text, text) == 0; }

}  // namespace zorva
