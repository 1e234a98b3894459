// Series: the growable buffer behind strings, binaries, bitsets, blocks and
// paths. A Value carries its own position; the series knows none. Character
// series keep a NUL after the last element at all times. Value series carry one
// new-line mark per element plus a tail mark, which the molder uses to lay out
// text as it was written.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

enum SeriesKind : int32_t { SK_BYTES = 3, SK_CHARS = 5, SK_VALUES = 10 };

struct BlockIndex;

struct Series {
  int32_t kind;
  int32_t length;
  int32_t capacity;
  uint32_t tail_break;
  uint8_t* breaks;  // values kind only
  void* data;
  BlockIndex* index;  // values kind: hash index of a searched block (core/block_index.h), or null
};

// The largest element count any series may hold; requests beyond it raise an
// error in the natives instead of exhausting memory.
constexpr int64_t SERIES_MAX = 0x7fffffff - 16;

// A byte or character series that no value will ever point to (a private
// buffer, such as the text `save` molds before writing it) is marked with
// this bit in tail_break: when it grows its old buffer is freed at once,
// rather than staying until a collection finds it.
constexpr uint32_t SERIES_SOLE = 1u << 31;
// A text that some block index holds as a key: changing it in place makes
// every index that holds texts start over (core/block_index.cpp).
constexpr uint32_t SERIES_KEY = 1u << 30;

// Every write to elements a series already has -- in place, or moving them --
// is announced here, so that a block's index never answers from cells that
// are gone. `series_written` covers n elements from `from` changed in place;
// `series_moved_from` every element from `from` on (moved, removed, or
// changed in bulk). The primitives below announce their own writes; code
// that writes through series_at or series_bytes announces them itself.
// Elements added at the tail need no announcement.
void block_index_note_write(Series* s, int64_t from, int64_t n);
inline void series_written(Series* s, int64_t from, int64_t n) {
  if (__builtin_expect(s->index != nullptr || (s->tail_break & SERIES_KEY), 0)) block_index_note_write(s, from, n);
}
inline void series_moved_from(Series* s, int64_t from) { series_written(s, from, -1); }

Series* series_make(int32_t kind, int64_t capacity);
// A byte or character series whose room is not cleared (an empty text is
// still terminated): for callers that fill it at once, up to its length.
Series* series_make_raw(int32_t kind, int64_t capacity);
// For a known number of cells that will seldom grow: small and middling
// value series in one allocation with their header.
Series* series_make_exact(int32_t kind, int64_t count);
void series_reserve(Series* s, int64_t needed);
int32_t series_append_value(Series* s, const Value* v, bool new_line = false);
void series_append_byte(Series* s, uint8_t b);
void series_append_bytes(Series* s, const void* p, size_t n);
void series_append_cstr(Series* s, const char* text);
void series_insert(Series* s, int64_t pos, const Value* v);  // values kind
void series_insert_byte(Series* s, int64_t pos, uint8_t b);  // byte kinds
// Opens a gap of n elements at pos (clamped), marks cleared; returns the position.
int32_t series_open_gap(Series* s, int64_t pos, int64_t n);
int32_t series_remove(Series* s, int64_t pos, int64_t count);
// Replaces the count elements at pos (both clamped) by a gap of n elements
// (cleared, marks clear), moving the tail once; returns the position. The same
// as series_remove then series_open_gap, without moving the tail twice.
int32_t series_splice(Series* s, int64_t pos, int64_t count, int64_t n);
void series_set_break(Series* s, int64_t pos, bool flag);
bool series_get_break(const Series* s, int64_t pos);
void series_set_length(Series* s, int64_t n);  // truncate or extend (zeroed), keeps terminator

inline Value* series_at(Series* s, int64_t pos) { return static_cast<Value*>(s->data) + pos; }
inline Value* series_values(Series* s) { return static_cast<Value*>(s->data); }
inline uint8_t* series_bytes(Series* s) { return static_cast<uint8_t*>(s->data); }
inline char* series_chars(Series* s) { return static_cast<char*>(s->data); }

// Shallow copy of elements [from, from+n) into a new series of the same kind.
Series* series_copy(Series* s, int64_t from, int64_t n);

// Positions of series values.
// Elements in the series behind a series value (pixels for an image); 0 for
// values without a series.
int64_t series_length(const Value* v);
// Elements from the value's position to the tail (0 when the position lies
// beyond the tail).
int64_t series_remaining(const Value* v);
// Bytes of a text value (string-like or binary) from its position.
const uint8_t* text_bytes(const Value* v);

}  // namespace zorva
