// Series primitives. Growth doubles the capacity; positions are clamped here so
// that natives never hand out-of-range positions to memmove. Small value
// series are made in one allocation with their header (below), and
// series_splice replaces a range moving the tail once, so that editing a long
// series in place stays linear.
#include "core/series.h"
#include <cstring>
#include "core/gc.h"
#include "core/error.h"

namespace zorva {

static size_t elem_size(int32_t kind) { return kind == SK_VALUES ? sizeof(Value) : 1; }

static void* alloc_data(int32_t kind, int64_t cap, bool cleared = true) {
  if (kind == SK_VALUES) return gc_alloc(cap * sizeof(Value));
  size_t n = kind == SK_CHARS ? cap + 1 : cap;
  void* p = gc_alloc_atomic(n);
  if (cleared) memset(p, 0, n);
  else if (kind == SK_CHARS) static_cast<char*>(p)[0] = 0;
  return p;
}

// Small value series (most blocks, parens and paths a script makes) keep
// their cells and new-line marks in the header's own block: one allocation
// instead of three. When such a series grows, its cells move to separate
// arrays; the inline room is left as it was (a pointer still held into it
// reads what it held, as a pointer into a replaced array does).
static constexpr int64_t INLINE_CELLS = 8;

static inline size_t inline_head() { return (sizeof(Series) + alignof(Value) - 1) / alignof(Value) * alignof(Value); }

// Series made for a known number of cells (copies, scanned blocks) seldom
// grow, so they take the one-allocation layout up to this size: a copied
// function body or a loaded block of a module costs one allocation instead
// of three. Should such a series grow after all, the room it leaves behind
// is at most this many cells.
static constexpr int64_t EXACT_INLINE_CELLS = 256;

static Series* make_inline(int32_t kind, int64_t capacity) {
  size_t head = inline_head();
  char* block = static_cast<char*>(gc_alloc(head + (sizeof(Value) + 1) * (size_t)capacity));
  Series* s = reinterpret_cast<Series*>(block);
  s->kind = kind;
  s->capacity = (int32_t)capacity;
  s->data = block + head;
  s->breaks = reinterpret_cast<uint8_t*>(block + head + sizeof(Value) * (size_t)capacity);
  return s;
}

Series* series_make_exact(int32_t kind, int64_t count) {
  if (kind == SK_VALUES && count <= EXACT_INLINE_CELLS) return make_inline(kind, count < 1 ? 1 : count);
  return series_make(kind, count);
}

Series* series_make(int32_t kind, int64_t capacity) {
  if (capacity < 1) capacity = 1;
  if (capacity > SERIES_MAX) capacity = SERIES_MAX;
  if (kind == SK_VALUES && capacity <= INLINE_CELLS) return make_inline(kind, capacity);
  Series* s = static_cast<Series*>(gc_alloc(sizeof(Series)));
  s->kind = kind;
  s->capacity = (int32_t)capacity;
  s->data = alloc_data(kind, capacity);
  if (kind == SK_VALUES) {
    s->breaks = static_cast<uint8_t*>(gc_alloc_atomic(capacity));
    memset(s->breaks, 0, capacity);
  }
  return s;
}

Series* series_make_raw(int32_t kind, int64_t capacity) {
  if (kind == SK_VALUES) return series_make(kind, capacity);
  if (capacity < 1) capacity = 1;
  if (capacity > SERIES_MAX) capacity = SERIES_MAX;
  Series* s = static_cast<Series*>(gc_alloc(sizeof(Series)));
  s->kind = kind;
  s->capacity = (int32_t)capacity;
  s->data = alloc_data(kind, capacity, false);
  return s;
}

void series_reserve(Series* s, int64_t needed) {
  if (needed <= s->capacity) return;
  // Past this size no edit can be carried out; fail before touching memory.
  if (needed > SERIES_MAX) raise_error("out-of-range", "series size");
  int64_t cap = s->capacity < 1 ? 1 : s->capacity;
  while (cap < needed) cap *= 2;
  if (cap > SERIES_MAX) cap = SERIES_MAX;
  size_t es = elem_size(s->kind);
  size_t old_bytes = (size_t)s->capacity * es + (s->kind == SK_CHARS ? 1 : 0);
  size_t new_bytes = (size_t)cap * es + (s->kind == SK_CHARS ? 1 : 0);
  gc_before_growth(new_bytes);
  void* d = s->kind == SK_VALUES ? gc_alloc(new_bytes) : gc_alloc_atomic(new_bytes);
  gc_after_growth(new_bytes);
  memcpy(d, s->data, old_bytes);
  if (s->kind != SK_VALUES) memset((char*)d + old_bytes, 0, new_bytes - old_bytes);
  if (s->kind != SK_VALUES && (s->tail_break & SERIES_SOLE)) gc_free(s->data);
  else gc_note_abandoned(s->data, old_bytes);
  s->data = d;
  if (s->kind == SK_VALUES) {
    uint8_t* b = static_cast<uint8_t*>(gc_alloc_atomic(cap));
    memcpy(b, s->breaks, s->capacity);
    memset(b + s->capacity, 0, cap - s->capacity);
    s->breaks = b;
  }
  s->capacity = (int32_t)cap;
}

static inline void terminate(Series* s) {
  if (s->kind == SK_CHARS) series_chars(s)[s->length] = 0;
}

int32_t series_append_value(Series* s, const Value* v, bool new_line) {
  series_reserve(s, (int64_t)s->length + 1);
  series_values(s)[s->length] = *v;
  if (s->breaks) s->breaks[s->length] = new_line ? 1 : 0;
  return ++s->length;
}

void series_append_byte(Series* s, uint8_t b) {
  series_written(s, s->length, 1);
  series_reserve(s, (int64_t)s->length + 1);
  series_bytes(s)[s->length++] = b;
  terminate(s);
}

void series_append_bytes(Series* s, const void* p, size_t n) {
  if (!n) return;
  series_written(s, s->length, (int64_t)n);
  series_reserve(s, (int64_t)s->length + (int64_t)n);
  memcpy(series_bytes(s) + s->length, p, n);
  s->length += (int32_t)n;
  terminate(s);
}

void series_append_cstr(Series* s, const char* text) { series_append_bytes(s, text, strlen(text)); }

int32_t series_open_gap(Series* s, int64_t pos, int64_t n) {
  if (pos < 0) pos = 0;
  if (pos > s->length) pos = s->length;
  if (n <= 0) return (int32_t)pos;
  series_moved_from(s, pos);
  series_reserve(s, (int64_t)s->length + n);
  size_t es = elem_size(s->kind);
  char* d = static_cast<char*>(s->data);
  memmove(d + (pos + n) * es, d + pos * es, (s->length - pos) * es);
  if (s->kind == SK_VALUES) {
    memmove(s->breaks + pos + n, s->breaks + pos, s->length - pos);
    memset(s->breaks + pos, 0, n);
    memset(d + pos * es, 0, n * es);
  }
  s->length += (int32_t)n;
  terminate(s);
  return (int32_t)pos;
}

void series_insert(Series* s, int64_t pos, const Value* v) {
  Value copy = *v;  // v may point into s
  int32_t p = series_open_gap(s, pos, 1);
  series_values(s)[p] = copy;
}

void series_insert_byte(Series* s, int64_t pos, uint8_t b) {
  int32_t p = series_open_gap(s, pos, 1);
  series_bytes(s)[p] = b;
}

int32_t series_remove(Series* s, int64_t pos, int64_t count) {
  if (pos < 0) pos = 0;
  if (pos >= s->length || count <= 0) return s->length;
  if (count > s->length - pos) count = s->length - pos;
  series_moved_from(s, pos);
  size_t es = elem_size(s->kind);
  char* d = static_cast<char*>(s->data);
  memmove(d + pos * es, d + (pos + count) * es, (s->length - pos - count) * es);
  if (s->kind == SK_VALUES) {
    memmove(s->breaks + pos, s->breaks + pos + count, s->length - pos - count);
    // Clear the vacated cells so the collector does not keep what they held.
    memset(d + (s->length - count) * es, 0, count * es);
  }
  s->length -= (int32_t)count;
  terminate(s);
  return s->length;
}

int32_t series_splice(Series* s, int64_t pos, int64_t count, int64_t n) {
  if (pos < 0) pos = 0;
  if (pos > s->length) pos = s->length;
  if (count < 0) count = 0;
  if (count > s->length - pos) count = s->length - pos;
  if (n < 0) n = 0;
  int64_t old_len = s->length;
  int64_t new_len = old_len - count + n;
  // The same number of elements in place of the old: nothing moves.
  if (n == count) series_written(s, pos, n);
  else series_moved_from(s, pos);
  series_reserve(s, new_len);
  size_t es = elem_size(s->kind);
  char* d = static_cast<char*>(s->data);
  int64_t tail = old_len - pos - count;
  if (n != count) memmove(d + (pos + n) * es, d + (pos + count) * es, tail * es);
  if (s->kind == SK_VALUES) {
    if (n != count) memmove(s->breaks + pos + n, s->breaks + pos + count, tail);
    memset(s->breaks + pos, 0, n);
    memset(d + pos * es, 0, n * es);
    // Clear the vacated cells so the collector does not keep what they held.
    if (new_len < old_len) memset(d + new_len * es, 0, (old_len - new_len) * es);
  }
  s->length = (int32_t)new_len;
  terminate(s);
  return (int32_t)pos;
}

void series_set_break(Series* s, int64_t pos, bool flag) {
  if (!s->breaks || pos < 0 || pos >= s->length) return;
  s->breaks[pos] = flag ? 1 : 0;
}

bool series_get_break(const Series* s, int64_t pos) {
  return s->breaks && pos >= 0 && pos < s->length && s->breaks[pos];
}

void series_set_length(Series* s, int64_t n) {
  if (n < 0) n = 0;
  series_moved_from(s, n < s->length ? n : s->length);
  if (n > s->length) {
    series_reserve(s, n);
    size_t es = elem_size(s->kind);
    memset(static_cast<char*>(s->data) + s->length * es, 0, (n - s->length) * es);
    if (s->breaks) memset(s->breaks + s->length, 0, n - s->length);
  } else if (s->kind == SK_VALUES) {
    memset(series_values(s) + n, 0, (s->length - n) * sizeof(Value));
  }
  s->length = (int32_t)n;
  terminate(s);
}

Series* series_copy(Series* s, int64_t from, int64_t n) {
  if (from < 0) from = 0;
  if (from > s->length) from = s->length;
  if (n > s->length - from) n = s->length - from;
  if (n < 0) n = 0;
  Series* c = series_make_exact(s->kind, n);
  size_t es = elem_size(s->kind);
  memcpy(c->data, static_cast<char*>(s->data) + from * es, n * es);
  if (s->kind == SK_VALUES) memcpy(c->breaks, s->breaks + from, n);
  c->length = (int32_t)n;
  if (s->kind == SK_VALUES && from + n == s->length) c->tail_break = s->tail_break;
  terminate(c);
  return c;
}

int64_t series_length(const Value* v) {
  if (v->type == T_IMAGE) return v->u.img ? (int64_t)v->u.img->width * v->u.img->height : 0;
  if (!has_series(v->type) || !v->u.ser) return 0;
  return v->u.ser->length;
}

int64_t series_remaining(const Value* v) {
  int64_t n = series_length(v) - v->index;
  return n < 0 ? 0 : n;
}

const uint8_t* text_bytes(const Value* v) { return series_bytes(v->u.ser) + v->index; }

}  // namespace zorva
