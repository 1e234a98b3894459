// Contexts: parallel arrays of names and values with a parent link. Lookup
// ignores letter case and finds the newest of equal names first. Contexts that
// grow past a few names keep a hash index from canonical spelling to the newest
// slot, so the root context (hundreds of names) is searched in constant time.
#pragma once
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
};

extern Context* root_context;
extern Context* current_context;

// Bumped whenever any context gains or drops a name; caches of word
// resolution compare against it.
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

// Binding walks over a block's series, descending into blocks, parens and paths.
void bind_force(Series* s, Context* target);                  // every word
void bind_by_context(Series* s, Context* target);             // names the target has
void bind_rebind(Series* s, Context* from, Context* to);      // moves words bound to `from`

}  // namespace zorva
