// Context store, the resolution cache and the binding walks. Slots are never
// removed except by ctx_truncate, which function calls use to drop names a
// call appended. Every change to a context's names goes through ctx_append or
// ctx_truncate, which invalidate the resolution cache when the context is one
// a cached lookup walked through.
#include "core/context.h"
#include <cstring>
#include "core/gc.h"
#include "core/series.h"

namespace zorva {

bool (*root_miss_hook)(const Spelling* canon) = nullptr;
void (*root_listing_hook)() = nullptr;

static constexpr int32_t INDEX_FROM = 12;  // contexts smaller than this are scanned

// A new context whose first `cap` slots (and names, unless it reads another
// context's) live in the same block as the header: one allocation. A context
// that outgrows them gets separate arrays from ctx_append.
static Context* ctx_alloc(Context* parent, int32_t cap, Spelling** shared_names) {
  if (cap < 0) cap = 0;
  ctx_note_child(parent);
  size_t head = (sizeof(Context) + alignof(Value) - 1) / alignof(Value) * alignof(Value);
  size_t per_name = shared_names ? 0 : sizeof(Spelling*);
  char* block = static_cast<char*>(gc_alloc(head + (sizeof(Value) + per_name) * (size_t)cap));
  Context* c = reinterpret_cast<Context*>(block);
  c->capacity = cap;
  c->slots = reinterpret_cast<Value*>(block + head);
  if (shared_names) {
    c->names = shared_names;
    c->names_shared = 1;
  } else {
    c->names = reinterpret_cast<Spelling**>(block + head + sizeof(Value) * (size_t)cap);
  }
  c->parent = parent;
  return c;
}

Context* ctx_make(Context* parent) { return ctx_alloc(parent, 8, nullptr); }
Context* ctx_make_sized(Context* parent, int32_t cap) { return ctx_alloc(parent, cap, nullptr); }
Context* ctx_make_reading_names(Context* parent, int32_t cap, Context* names_of) {
  return ctx_alloc(parent, cap, names_of->names);
}

static inline int32_t index_cap(const Context* c) { return c->index[-1]; }

static void index_put(Context* c, int32_t slot) {
  uint32_t mask = index_cap(c) - 1;
  uint32_t j = c->names[slot]->canon->hash & mask;
  const Spelling* canon = c->names[slot]->canon;
  while (int32_t e = c->index[j]) {
    if (c->names[e - 1]->canon == canon) break;  // newer slot replaces older
    j = (j + 1) & mask;
  }
  c->index[j] = slot + 1;
}

static void index_rebuild(Context* c) {
  int32_t cap = 32;
  while (cap < c->count * 2 + 2) cap *= 2;
  int32_t* block = static_cast<int32_t*>(gc_alloc_atomic((cap + 1) * sizeof(int32_t)));
  memset(block, 0, (cap + 1) * sizeof(int32_t));
  block[0] = cap;
  c->index = block + 1;
  for (int32_t i = 0; i < c->count; i++) index_put(c, i);
}

// The search of one context for a canonical spelling: the hash index when the
// context has one, otherwise newest name first.
static inline int32_t find_canon(const Context* c, const Spelling* canon) {
  if (c->index) {
    uint32_t mask = index_cap(c) - 1;
    uint32_t j = canon->hash & mask;
    while (int32_t e = c->index[j]) {
      if (c->names[e - 1]->canon == canon) return e - 1;
      j = (j + 1) & mask;
    }
    return -1;
  }
  for (int32_t i = c->count - 1; i >= 0; i--)
    if (c->names[i]->canon == canon) return i;
  return -1;
}

int32_t ctx_find(const Context* c, const Spelling* s) {
  if (!c) return -1;
  int32_t i = find_canon(c, s->canon);
  if (i < 0 && c == root_context && root_miss_hook && root_miss_hook(s->canon)) i = find_canon(c, s->canon);
  return i;
}

Value* ctx_find_value(const Context* c, const Spelling* s) {
  int32_t i = ctx_find(c, s);
  return i < 0 ? nullptr : c->slots + i;
}

// The names of a context that read them from another one, copied into an
// array of its own before it adds one.
static void own_names(Context* c) {
  int32_t cap = c->capacity > c->count ? c->capacity : c->count;
  Spelling** n = static_cast<Spelling**>(gc_alloc_atomic((cap ? cap : 1) * sizeof(Spelling*)));
  memcpy(n, c->names, c->count * sizeof(Spelling*));
  c->names = n;
  c->names_shared = 0;
}

int32_t ctx_append(Context* c, Spelling* s, const Value* v) {
  Value copy = *v;  // v may point into c->slots
  if (c->names_shared) own_names(c);
  if (c->count >= c->capacity) {
    int32_t cap = c->capacity < 4 ? 8 : c->capacity * 2;
    // Spellings are never collected (the intern table holds them all), so the
    // names array holds nothing the collector must trace.
    Spelling** n = static_cast<Spelling**>(gc_alloc_atomic(cap * sizeof(Spelling*)));
    Value* sl = static_cast<Value*>(gc_alloc(cap * sizeof(Value)));
    memcpy(n, c->names, c->count * sizeof(Spelling*));
    memcpy(sl, c->slots, c->count * sizeof(Value));
    c->names = n;
    c->slots = sl;
    c->capacity = cap;
  }
  int32_t i = c->count++;
  c->names[i] = s;
  c->slots[i] = copy;
  if (c->index) {
    if ((c->count + 1) * 2 > index_cap(c)) index_rebuild(c);
    else index_put(c, i);
  } else if (c->count >= INDEX_FROM) {
    index_rebuild(c);
  }
  if (c->watched) ctx_epoch++;
  return i;
}

int32_t ctx_set(Context* c, Spelling* s, const Value* v) {
  int32_t i = ctx_find(c, s);
  if (i >= 0) {
    c->slots[i] = *v;
    return i;
  }
  return ctx_append(c, s, v);
}

void ctx_truncate(Context* c, int32_t count) {
  if (count < 0 || count >= c->count) return;
  memset(c->slots + count, 0, (c->count - count) * sizeof(Value));
  c->count = count;
  if (c->index) {
    if (count < INDEX_FROM) c->index = nullptr;
    else index_rebuild(c);
  }
  if (c->watched) ctx_epoch++;
}

Value* lookup_fill(Context* start, const Spelling* canon, ResolveEntry* e) {
  for (Context* c = start; c; c = c->parent) {
    int32_t i = find_canon(c, canon);
    if (i >= 0) {
      // The answer stays right while none of the contexts walked through
      // changes its names: mark them, so that such a change bumps the epoch.
      for (Context* w = start;; w = w->parent) {
        w->watched = 1;
        if (w == c) break;
      }
      e[1] = e[0];
      e[0] = ResolveEntry{start, canon, c->slots + i, ctx_epoch};
      return c->slots + i;
    }
    // The hook answers true once per module it runs, so this repeats the
    // walk at most once per waiting module.
    if (!c->parent && c == root_context && root_miss_hook && root_miss_hook(canon)) return lookup_fill(start, canon, e);
  }
  return nullptr;
}

Value* lookup_chain(Context* start, const Spelling* s, Context** found_in) {
  if (!found_in) return lookup_cached(start, s);
  for (Context* c = start; c; c = c->parent) {
    int32_t i = ctx_find(c, s);
    if (i >= 0) {
      if (found_in) *found_in = c;
      return c->slots + i;
    }
  }
  return nullptr;
}

Value* lookup_word(const Value* word) { return lookup_chain(word->ctx ? word->ctx : current_context, word->u.sym); }

// --- binding walks -------------------------------------------------------

template <class Decide>
static void walk(Series* s, int depth, Decide&& decide) {
  if (!s || depth > 2000) return;
  for (int32_t i = 0; i < s->length; i++) {
    Value* v = series_at(s, i);
    if (v->type == T_WORD || v->type == T_SET_WORD || v->type == T_GET_WORD) decide(v);
    else if (is_block_type(v->type)) walk(v->u.ser, depth + 1, decide);
  }
}

void bind_force(Series* s, Context* target) {
  walk(s, 0, [&](Value* v) { v->ctx = target; });
}

void bind_by_context(Series* s, Context* target) {
  walk(s, 0, [&](Value* v) {
    if (ctx_find(target, v->u.sym) >= 0) v->ctx = target;
  });
}

static void rebind_walk(Series* s, Context* from, Context* to, int depth) {
  if (!s || depth > 2000) return;
  for (int32_t i = 0; i < s->length; i++) {
    Value* v = series_at(s, i);
    if (is_word_type(v->type)) {
      if (v->ctx == from) v->ctx = to;
    } else if (is_path_type(v->type)) {
      // Inside paths one level deep, refinements included.
      Series* p = v->u.ser;
      if (v->ctx == from) v->ctx = to;
      for (int32_t k = 0; p && k < p->length; k++) {
        Value* e = series_at(p, k);
        if (is_word_type(e->type) && e->ctx == from) e->ctx = to;
      }
    } else if (v->type == T_BLOCK || v->type == T_PAREN) {
      rebind_walk(v->u.ser, from, to, depth + 1);
    }
  }
}

void bind_rebind(Series* s, Context* from, Context* to) { rebind_walk(s, from, to, 0); }

static Spelling* port_marker() {
  static Spelling* name = spelling_of(sym::hidden_port);
  return name;
}

void mark_port_context(Context* c) {
  Value yes;
  init_logic(&yes, true);
  ctx_append(c, port_marker(), &yes);
}

bool is_port_context(const Context* c) {
  const Value* mark = ctx_find_value(c, port_marker());
  return mark && mark->type == T_LOGIC && mark->u.logic;
}

bool is_port_object(const Value* v) { return v->type == T_OBJECT && v->u.obj && is_port_context(v->u.obj); }

}  // namespace zorva
