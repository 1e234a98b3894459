// Hash index of a block that is searched often. Searching a block stays what
// it always was, a walk from the position that stops at the first equal
// element; the index only answers the same question faster once a block has
// cost enough walks. It is a cache: every write to the block's cells is
// announced (series.h: series_written, series_moved_from) and the index
// mends itself or drops what it can no longer vouch for.
#pragma once
#include <cstdint>
#include "core/series.h"

namespace zorva {

// The first position in [from, to) whose cell equals v under equal_cased(cell,
// v, cased), or -1. Blocks and parens sought as one element are compared
// cell by cell; every other value may be answered by the block's index.
int64_t block_search(Series* s, int64_t from, int64_t to, const Value* v, bool cased);

// The same by a plain walk, without touching any index (what block_search
// must always agree with).
int64_t block_search_linear(const Series* s, int64_t from, int64_t to, const Value* v, bool cased);

// Announcements from the writers (through the guards in series.h).
void block_index_note_write(Series* s, int64_t from, int64_t n);

// Tuning. Blocks shorter than `min_cells` are always walked. Changes in
// place of up to `pending_max` cells are mended cell by cell, larger ones
// cut the index back; a cut of more than `cut_max` cells drops it. With
// `eager` a block is indexed from its first search (instead of once walks
// have cost as much as building the index), and with `check` every indexed
// answer is compared with a walk: a mismatch (a writer that does not
// announce itself) aborts with a message. ZORVA_INDEX_CHECK=1 in the
// environment turns both on, every block indexed and the limits small, so
// that tests go through every path of the index.
struct BlockIndexTuning {
  int64_t min_cells;
  int64_t pending_max;
  int64_t cut_max;
  bool eager;
  bool check;
};
BlockIndexTuning& block_index_tuning();

// Whether the block holds an index with tables at the moment (for tests).
bool block_index_active(const Series* s);

}  // namespace zorva
