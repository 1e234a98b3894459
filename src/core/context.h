// Contexts: parallel arrays of names and values with a parent link. Lookup
// ignores letter case and finds the newest of equal names first. Contexts that
// grow past a few names keep a hash index from canonical spelling to the newest
// slot, so the root context (hundreds of names) is searched in constant time.
//
// Chain lookups go through a resolution cache: a small direct-mapped table
// from (starting context, canonical spelling) to the slot the chain walk
// found, stamped with ctx_epoch. The walk's answer depends only on the names
// of the contexts from the start up to the one holding the name (parent links
// never change), and every context a cached answer passed through is marked
// `watched`; a watched context that gains or drops a name bumps ctx_epoch,
// which invalidates every entry at once. Fresh contexts (objects being made,
// loop and function contexts being filled) are not watched, so building them
// costs the cache nothing. The table is a global, so the collector sees the
// contexts and slots it points to and never reuses their addresses while an
// entry names them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/spelling.h"
#include "core/value.h"

namespace zorva {

struct Context {
  int32_t count;
  int32_t capacity;
  Spelling** names;
  Value* slots;
  Context* parent;
  int32_t* index;       // hash index (slot + 1, 0 = empty) or null
  int32_t index_cap;
  int32_t watched;      // nonzero once a cached lookup depends on its names
};

extern Context* root_context;
extern Context* current_context;

// Bumped whenever a watched context gains or drops a name (or moves its
// slots); caches of word resolution compare against it.
extern uint64_t ctx_epoch;

Context* ctx_make(Context* parent);
int32_t ctx_find(const Context* c, const Spelling* s);        // slot or -1
Value* ctx_find_value(const Context* c, const Spelling* s);   // slot address or null
int32_t ctx_append(Context* c, Spelling* s, const Value* v);
int32_t ctx_set(Context* c, Spelling* s, const Value* v);
void ctx_truncate(Context* c, int32_t count);                 // drop names from count on
Value* lookup_chain(Context* start, const Spelling* s, Context** found_in = nullptr);
Value* lookup_word(const Value* word);                          // binding chain or current_context
inline Value* ctx_slot(Context* c, int32_t i) { return c->slots + i; }

// --- the resolution cache (see the top of this file) ----------------------

struct ResolveEntry {
  Context* start;
  const Spelling* canon;
  Value* slot;
  uint64_t epoch;
};
constexpr size_t RESOLVE_CACHE_SIZE = 1024;  // a power of two
extern ResolveEntry resolve_cache[RESOLVE_CACHE_SIZE];

// The chain walk behind lookup_cached; fills the entry when the name is found.
Value* lookup_fill(Context* start, const Spelling* canon, ResolveEntry* e);

// lookup_chain(start, s) through the cache: the same slot or null.
inline Value* lookup_cached(Context* start, const Spelling* s) {
  const Spelling* canon = s->canon;
  uintptr_t h = ((uintptr_t)canon >> 4) ^ ((uintptr_t)start >> 6);
  ResolveEntry* e = &resolve_cache[h & (RESOLVE_CACHE_SIZE - 1)];
  if (e->start == start && e->canon == canon && e->epoch == ctx_epoch) return e->slot;
  return lookup_fill(start, canon, e);
}

// Binding walks over a block's series, descending into blocks, parens and paths.
void bind_force(Series* s, Context* target);                  // every word
void bind_by_context(Series* s, Context* target);             // names the target has
void bind_rebind(Series* s, Context* from, Context* to);      // moves words bound to `from`

}  // namespace zorva
