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
// entry names them. In front of the table, each canonical spelling keeps the
// last answer found for it (Spelling::hint_*), checked the same way: most
// words are met from one context again and again, and one compare on the
// spelling the word already points to costs less than hashing into the table.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/spelling.h"
#include "core/interp.h"
#include "core/value.h"

namespace zorva {

struct Context {
  int32_t count;
  // The flags share a word with the capacity, so that the header takes 40
  // bytes: an object of a few fields is then one allocation a size class
  // smaller. No context comes near 2^28 names (that would be gigabytes of
  // slots).
  uint32_t capacity : 28;
  uint32_t watched : 1;  // set once a cached lookup depends on its names
  // Set while `names` is another context's array (objects made from a
  // prototype read their names from it): the first name added gets the
  // context an array of its own. Contexts only add names past their count,
  // so a prefix read this way never changes under the reader.
  uint32_t names_shared : 1;
  // 1 while a call borrows this context from a pool of empty ones; 2 once a
  // new context was made under it, which then must not be lent again.
  uint32_t pooled : 2;
  Spelling** names;
  Value* slots;
  Context* parent;
  // Hash index (slot + 1, 0 = empty) or null; its size, a power of two,
  // is kept just before its first entry.
  int32_t* index;
};
static_assert(sizeof(Context) <= 40, "a context header is meant to fit 40 bytes");

// Called with the parent of every new context.
inline void ctx_note_child(Context* parent) {
  if (parent && parent->pooled) parent->pooled = 2;
}

// root_context and current_context are fields of the interpreter state
// (core/interp.h), and so is ctx_epoch: bumped whenever a watched context
// gains or drops a name (or moves its slots); caches of word resolution
// compare against it.

Context* ctx_make(Context* parent);  // room for 8 names
// Room for exactly cap names (it still grows by doubling): objects and
// functions made in bulk stay small this way.
Context* ctx_make_sized(Context* parent, int32_t cap);
// Room for cap slots, the names read from names_of's array (see
// Context::names_shared); the caller fills the slots of those names.
Context* ctx_make_reading_names(Context* parent, int32_t cap, Context* names_of);
int32_t ctx_find(const Context* c, const Spelling* s);  // slot or -1
Value* ctx_find_value(const Context* c, const Spelling* s);  // slot address or null
int32_t ctx_append(Context* c, Spelling* s, const Value* v);
int32_t ctx_set(Context* c, Spelling* s, const Value* v);
void ctx_truncate(Context* c, int32_t count);  // drop names from count on
Value* lookup_chain(Context* start, const Spelling* s, Context** found_in = nullptr);

// Names a module not yet run will define in the root context. Start-up leaves
// some modules to run on first use (app/lazy_modules.cpp): a search of the
// root context that misses asks root_miss_hook whether the name is one of
// theirs; the hook runs that module and answers true, and the search is made
// again. root_listing_hook runs every such module before the root context's
// names are listed as a whole. Both are set by install_lazy_modules
// (app/lazy_modules.cpp) and answer nothing once nothing waits.
extern bool (*root_miss_hook)(const Spelling* canon);
extern void (*root_listing_hook)();
inline void ctx_complete_root() {
  if (root_listing_hook) root_listing_hook();
}
Value* lookup_word(const Value* word);  // binding chain or current_context
inline Value* ctx_slot(Context* c, int32_t i) { return c->slots + i; }

// --- the resolution cache (see the top of this file) ----------------------

// ResolveEntry and resolve_cache are in core/interp.h.

// The chain walk behind lookup_cached; when the name is found, it enters the
// answer in the pair of cells at e (the newer answer first).
Value* lookup_fill(Context* start, const Spelling* canon, ResolveEntry* e);

// lookup_chain(start, s) through the cache: the same slot or null. The cache
// is two-way: each key may sit in either cell of a pair (one cache line), so
// two hot keys that hash alike do not evict each other.
inline Value* lookup_cached(Context* start, const Spelling* s) {
  // An empty context adds nothing to the walk: start at its parent, so that
  // the cache never names it. A context lent to one call after another (a
  // method's, see BorrowedRun) can then move to another parent freely.
  Spelling* canon = s->canon;
  const uint64_t epoch = ctx_epoch;
  // The name's own hint first: one compare of the start and the epoch. A
  // hint never names an empty context (see below), so it is tried before
  // the step past one.
  if (canon->hint_start == start && canon->hint_epoch == epoch) return static_cast<Value*>(canon->hint_slot);
  if (start && start->count == 0 && start->parent) start = start->parent;
  uintptr_t k = (uintptr_t)canon ^ ((uintptr_t)start >> 3);
  ResolveEntry* e = &resolve_cache[((k * 0x9E3779B97F4A7C15ull) >> 54) & (RESOLVE_CACHE_SIZE - 2)];
  Value* slot;
  if (e[0].start == start && e[0].canon == canon && e[0].epoch == epoch) slot = e[0].slot;
  else if (e[1].start == start && e[1].canon == canon && e[1].epoch == epoch) slot = e[1].slot;
  else if (!(slot = lookup_fill(start, canon, e))) return nullptr;
  // start is here the context past any empty one, and the walk that found
  // the answer watches it: a hint is dropped (by the epoch) as soon as the
  // names it depends on change.
  canon->hint_start = start;
  canon->hint_slot = slot;
  canon->hint_epoch = epoch;
  return slot;
}

// lookup_cached's answer when the hint or the table already holds it (true,
// the slot or null in *slot), without the chain walk otherwise (false): for
// callers that keep calls off their fast path and take a slower one on a miss.
inline bool lookup_known(Context* start, const Spelling* s, Value** slot) {
  Spelling* canon = s->canon;
  const uint64_t epoch = ctx_epoch;
  if (canon->hint_start == start && canon->hint_epoch == epoch) {
    *slot = static_cast<Value*>(canon->hint_slot);
    return true;
  }
  if (start && start->count == 0 && start->parent) start = start->parent;
  uintptr_t k = (uintptr_t)canon ^ ((uintptr_t)start >> 3);
  ResolveEntry* e = &resolve_cache[((k * 0x9E3779B97F4A7C15ull) >> 54) & (RESOLVE_CACHE_SIZE - 2)];
  if (e[0].start == start && e[0].canon == canon && e[0].epoch == epoch) *slot = e[0].slot;
  else if (e[1].start == start && e[1].canon == canon && e[1].epoch == epoch) *slot = e[1].slot;
  else return false;
  canon->hint_start = start;
  canon->hint_slot = *slot;
  canon->hint_epoch = epoch;
  return true;
}

// Ports are objects whose context holds the field __port set to true. This
// is the one place that knows the marker: the port layer marks the contexts
// it makes, and type?, the molder and the series natives recognise them here.
void mark_port_context(Context* c);  // appends __port: true
bool is_port_context(const Context* c);
bool is_port_object(const Value* v);  // an object! whose context is marked

// Binding walks over a block's series, descending into blocks, parens and paths.
void bind_force(Series* s, Context* target);  // every word
void bind_by_context(Series* s, Context* target);  // names the target has
void bind_rebind(Series* s, Context* from, Context* to);  // moves words bound to `from`

}  // namespace zorva
