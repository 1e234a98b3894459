// Hash index of a block that scripts search often (a dictionary kept as a
// block of keys and values, a table looked up by a column).
//
// Meaning first: the index answers exactly what the walk answers, the first
// equal element at or after the position, under the same equality (texts
// without regard to case unless cased). It hashes with hash_uncased, which
// agrees with the case-blind equality, and every candidate it finds is
// confirmed with the same equal_cased the walk uses, so the /case search and
// the case-blind one share one index. Blocks and parens are never indexed:
// sought as one element they equal only blocks and parens, and their
// contents can change under the index without a write to this block.
//
// Layout: one record per cell (its hash and the links of a chain) and an open
// addressing table of distinct hashes, each naming the head of the chain of
// cells with that hash. Chains are not kept in order, so a cell changed in
// place is unlinked and linked again in constant time; a lookup walks the
// chain and keeps the lowest matching position. A hash shared by many cells
// (the small counts of a dictionary) is answered by the walk instead, which
// finds such common values soon.
//
// Staying true: the cells [0, covered) are in the index. Elements appended at
// the tail are indexed at the next search. A cell changed in place waits in a
// short list and is indexed again at the next search; a change that moves
// elements cuts the index back to where the move starts (or drops it when the
// cut is long). Texts held as keys are marked; a change to a marked text
// bumps a global count that makes every index holding texts start over.
//
// Cost: an index is built only after walks over the block have cost about as
// many cells as the block holds (the same holds after it was dropped), so a
// block searched once or twice, or cut as often as it is searched, pays
// nothing beyond its walks.
//
// Memory: the record and its arrays come from the collector (the arrays hold
// no pointers); the series header points to the record.
#include "core/block_index.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/compare.h"
#include "core/gc.h"
#include "core/spelling.h"

namespace zorva {

namespace {

// The chain states of a cell that is not linked.
constexpr int32_t SKIPPED = -3;  // a block or paren: never in the index
constexpr int32_t PENDING = -4;  // changed in place, waiting to be linked again

// A chain longer than this is not walked: the value is common, and the walk
// from the position meets it soon.
constexpr int32_t CHAIN_WALK_MAX = 24;
// Catching up this many cells needs no credit.
constexpr int64_t FREE_CATCH_UP = 64;

struct Slot {
  uint32_t hash;
  int32_t head;  // first cell of the chain, -1 when empty
  int32_t count;  // cells in the chain; -1: the slot was never taken
};

struct Link {
  uint32_t hash;
  int32_t next;  // next cell of the chain or -1
  int32_t prev;  // previous cell or -1 (head), or SKIPPED / PENDING
};

uint32_t key_epoch = 0;  // bumped by every change to a text marked as a key

}  // namespace

struct BlockIndex {
  int32_t covered = 0;  // cells [0, covered) are linked, skipped or pending
  int32_t cells_cap = 0;
  int32_t slot_mask = -1;  // slots - 1; -1 while there are no tables
  int32_t used = 0;  // slots taken
  int32_t npending = 0, pending_cap = 0;
  uint32_t epoch = 0;  // key_epoch when the tables were built
  bool text_keys = false;  // some cell is a text (its series is marked)
  int64_t credit = 0;  // cells walked since the tables were last dropped
  Slot* slots = nullptr;
  Link* cells = nullptr;
  int32_t* pending = nullptr;
};

BlockIndexTuning& block_index_tuning() {
  static BlockIndexTuning t = [] {
    BlockIndexTuning d{16, 64, 4096, false, false};
    const char* e = getenv("ZORVA_INDEX_CHECK");
    if (e && *e && *e != '0') d = {1, 3, 12, true, true};
    return d;
  }();
  return t;
}

namespace {

inline bool indexable(int t) { return t != T_BLOCK && t != T_PAREN; }
inline bool text_key(int t) { return is_string_type(t) || t == T_BINARY; }

inline uint32_t fmix32(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return (uint32_t)k;
}

// The hash of the index: values equal without regard to case hash alike
// (integers as the decimals they equal). The common keys are done here;
// every other type as hash_uncased does it.
uint32_t hash32(const Value* v) {
  switch (v->type) {
    case T_INTEGER:
    case T_DECIMAL: {
      double d = v->type == T_INTEGER ? (double)v->u.i : v->u.d;
      if (d == 0) d = 0;  // -0.0 equals 0.0
      uint64_t bits;
      memcpy(&bits, &d, sizeof bits);
      return fmix32(bits);
    }
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT: return fmix32((uint64_t)(uintptr_t)v->u.sym->canon ^ v->type);
    default: break;
  }
  if (is_string_type(v->type)) {
    int64_t n = series_remaining(v);
    const uint8_t* p = n ? text_bytes(v) : nullptr;
    uint64_t h = 0xcbf29ce484222325ull ^ v->type;
    for (int64_t i = 0; i < n; i++) h = (h ^ fold_ascii(p[i])) * 0x100000001b3ull;
    return fmix32(h);
  }
  uint64_t h = hash_uncased(v);
  return (uint32_t)(h ^ (h >> 32));
}

// equal_cased(c, v, cased), with texts of one type compared in place.
inline bool same_key(const Value* c, const Value* v, bool cased) {
  if (!cased && c->type == v->type && is_string_type(v->type) && c->u.ser && v->u.ser) {
    int64_t cn = series_remaining(c), vn = series_remaining(v);
    if (cn != vn) return false;
    const uint8_t* cp = cn ? text_bytes(c) : nullptr;
    const uint8_t* vp = vn ? text_bytes(v) : nullptr;
    for (int64_t k = 0; k < vn; k++)
      if (fold_ascii(cp[k]) != fold_ascii(vp[k])) return false;
    return true;
  }
  return equal_cased(c, v, cased);
}

void drop_tables(BlockIndex* ix) {
  ix->covered = ix->cells_cap = ix->used = ix->npending = ix->pending_cap = 0;
  ix->slot_mask = -1;
  ix->text_keys = false;
  ix->credit = 0;
  ix->slots = nullptr;
  ix->cells = nullptr;
  ix->pending = nullptr;
}

Slot* new_slots(int32_t n) {
  Slot* s = static_cast<Slot*>(gc_alloc_atomic(sizeof(Slot) * (size_t)n));
  memset(static_cast<void*>(s), 0xff, sizeof(Slot) * (size_t)n);  // count -1: free
  return s;
}

Slot* find_slot(BlockIndex* ix, uint32_t h) {
  for (uint32_t i = h & (uint32_t)ix->slot_mask;; i = (i + 1) & (uint32_t)ix->slot_mask) {
    Slot* s = &ix->slots[i];
    if (s->count < 0) return nullptr;
    if (s->hash == h) return s;
  }
}

void grow_slots(BlockIndex* ix) {
  int32_t old_n = ix->slot_mask + 1;
  int32_t n = old_n * 2;
  Slot* old = ix->slots;
  ix->slots = new_slots(n);
  ix->slot_mask = n - 1;
  ix->used = 0;
  for (int32_t i = 0; i < old_n; i++) {
    if (old[i].count <= 0) continue;  // empty chains are left behind
    uint32_t j = old[i].hash & (uint32_t)ix->slot_mask;
    while (ix->slots[j].count >= 0) j = (j + 1) & (uint32_t)ix->slot_mask;
    ix->slots[j] = old[i];
    ix->used++;
  }
  gc_free(old);
}

Slot* take_slot(BlockIndex* ix, uint32_t h) {
  if ((ix->used + 1) * 2 > ix->slot_mask + 1) grow_slots(ix);
  uint32_t i = h & (uint32_t)ix->slot_mask;
  for (;; i = (i + 1) & (uint32_t)ix->slot_mask) {
    Slot* s = &ix->slots[i];
    if (s->count < 0) {
      *s = {h, -1, 0};
      ix->used++;
      return s;
    }
    if (s->hash == h) return s;
  }
}

void link_cell(BlockIndex* ix, Series* ser, int32_t p) {
  const Value* v = series_at(ser, p);
  Link* c = &ix->cells[p];
  if (!indexable(v->type)) {
    c->prev = SKIPPED;
    return;
  }
  if (text_key(v->type) && v->u.ser) {
    v->u.ser->tail_break |= SERIES_KEY;
    ix->text_keys = true;
  }
  uint32_t h = hash32(v);
  Slot* s = take_slot(ix, h);
  c->hash = h;
  c->prev = -1;
  c->next = s->head;
  if (s->head >= 0) ix->cells[s->head].prev = p;
  s->head = p;
  s->count++;
}

// Takes cell p out of its chain (if it is in one).
void unlink_cell(BlockIndex* ix, int32_t p) {
  Link* c = &ix->cells[p];
  if (c->prev < -1) return;
  Slot* s = find_slot(ix, c->hash);
  if (c->prev >= 0) ix->cells[c->prev].next = c->next;
  else s->head = c->next;
  if (c->next >= 0) ix->cells[c->next].prev = c->prev;
  s->count--;
  c->prev = SKIPPED;
}

// Everything from cell `from` on leaves the index.
void cut(BlockIndex* ix, int64_t from) {
  if (from >= ix->covered) return;
  if (ix->covered - from > block_index_tuning().cut_max) {
    drop_tables(ix);
    return;
  }
  for (int64_t p = ix->covered - 1; p >= from; p--) unlink_cell(ix, (int32_t)p);
  ix->covered = (int32_t)from;
}

void make_tables(BlockIndex* ix, int64_t cells) {
  int32_t n = 16;
  while (n < cells && n < (1 << 30)) n *= 2;
  ix->slots = new_slots(n);
  ix->slot_mask = n - 1;
  ix->used = 0;
  ix->covered = 0;
  ix->epoch = key_epoch;
  ix->text_keys = false;
  ix->npending = 0;
}

// Links what changed or arrived since the last search.
void catch_up(BlockIndex* ix, Series* ser) {
  for (int32_t i = 0; i < ix->npending; i++) {
    int32_t p = ix->pending[i];
    if (p < ix->covered && ix->cells[p].prev == PENDING) link_cell(ix, ser, p);
  }
  ix->npending = 0;
  if (ser->length > ix->cells_cap) {
    int64_t cap = ix->cells_cap ? ix->cells_cap : 16;
    while (cap < ser->length) cap *= 2;
    Link* cells = static_cast<Link*>(gc_alloc_atomic(sizeof(Link) * (size_t)cap));
    if (ix->covered) memcpy(static_cast<void*>(cells), ix->cells, sizeof(Link) * (size_t)ix->covered);
    if (ix->cells) gc_free(ix->cells);
    ix->cells = cells;
    ix->cells_cap = (int32_t)cap;
  }
  for (int32_t p = ix->covered; p < ser->length; p++) link_cell(ix, ser, p);
  ix->covered = ser->length;
}

void note_pending(BlockIndex* ix, int32_t p) {
  Link* c = &ix->cells[p];
  if (c->prev == PENDING) return;
  unlink_cell(ix, p);
  if (ix->npending == ix->pending_cap) {
    int32_t cap = ix->pending_cap ? ix->pending_cap * 2 : 8;
    int32_t* np = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (size_t)cap));
    if (ix->npending) memcpy(np, ix->pending, sizeof(int32_t) * (size_t)ix->npending);
    ix->pending = np;
    ix->pending_cap = cap;
  }
  ix->pending[ix->npending++] = p;
  c->prev = PENDING;
}

// The walk: what find has always done.
int64_t walk(const Series* s, int64_t from, int64_t to, const Value* v, bool cased) {
  const Value* base = static_cast<const Value*>(s->data);
  for (int64_t i = from; i < to; i++)
    if (same_key(base + i, v, cased)) return i;
  return -1;
}

// The index's answer, or -2 when the walk should answer.
int64_t ask_index(BlockIndex* ix, Series* s, int64_t from, int64_t to, const Value* v, bool cased) {
  const BlockIndexTuning& t = block_index_tuning();
  if (ix->slots && ix->text_keys && ix->epoch != key_epoch) drop_tables(ix);
  if (!ix->slots) {
    if (!t.eager && ix->credit < s->length) return -2;
    make_tables(ix, s->length);
  }
  int64_t behind = (int64_t)(s->length - ix->covered) + ix->npending;
  if (behind > FREE_CATCH_UP && !t.eager && ix->credit < behind) return -2;
  if (behind) {
    catch_up(ix, s);
    ix->credit = 0;
  }
  Slot* slot = find_slot(ix, hash32(v));
  if (!slot || slot->count == 0) return -1;
  if (slot->count > CHAIN_WALK_MAX) return -2;
  int64_t best = -1;
  for (int32_t p = slot->head; p >= 0; p = ix->cells[p].next)
    if (p >= from && p < to && (best < 0 || p < best) && same_key(series_at(s, p), v, cased)) best = p;
  return best;
}

BlockIndex* new_record(Series* s) {
  BlockIndex* ix = static_cast<BlockIndex*>(gc_alloc(sizeof(BlockIndex)));
  new (ix) BlockIndex();
  s->index = ix;
  return ix;
}

}  // namespace

int64_t block_search_linear(const Series* s, int64_t from, int64_t to, const Value* v, bool cased) {
  if (from < 0) from = 0;
  if (to > s->length) to = s->length;
  return from < to ? walk(s, from, to, v, cased) : -1;
}

int64_t block_search(Series* s, int64_t from, int64_t to, const Value* v, bool cased) {
  if (from < 0) from = 0;
  if (to > s->length) to = s->length;
  if (from >= to) return -1;
  const BlockIndexTuning& t = block_index_tuning();
  if (s->length < t.min_cells || !indexable(v->type) || s->kind != SK_VALUES) return walk(s, from, to, v, cased);
  BlockIndex* ix = s->index;
  if (!ix && t.eager) ix = new_record(s);
  int64_t at = ix ? ask_index(ix, s, from, to, v, cased) : -2;
  if (at == -2) {
    at = walk(s, from, to, v, cased);
    int64_t cost = (at < 0 ? to : at + 1) - from;
    // A block whose walks end soon never needs a record.
    if (!ix && cost >= t.min_cells) ix = new_record(s);
    if (ix) ix->credit += cost;
    return at;
  }
  if (t.check) {
    int64_t want = walk(s, from, to, v, cased);
    if (want != at) {
      fprintf(stderr, "block index: answered %lld where the walk finds %lld (cells %d, from %lld)\n", (long long)at,
              (long long)want, s->length, (long long)from);
      abort();
    }
  }
  return at;
}

void block_index_note_write(Series* s, int64_t from, int64_t n) {
  BlockIndex* ix = s->index;
  if (!ix) {
    if (s->tail_break & SERIES_KEY) key_epoch++;
    return;
  }
  if (!ix->slots) return;
  if (from < 0) from = 0;
  if (from >= ix->covered) return;
  int64_t most = block_index_tuning().pending_max;
  if (n < 0 || n > most) {
    cut(ix, from);
    return;
  }
  int64_t end = from + n < ix->covered ? from + n : ix->covered;
  for (int64_t p = from; p < end; p++) note_pending(ix, (int32_t)p);
  if (ix->npending > most && ix->npending * 8 > ix->covered) drop_tables(ix);
}

bool block_index_active(const Series* s) { return s->index && s->index->slots; }

}  // namespace zorva
