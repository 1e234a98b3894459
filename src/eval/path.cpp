// Paths: a/b/c reads through containers (and calls a function met on the
// way, the later words becoming its refinements), a/b/c: stores into the
// container reached, and :a/b/c reads without calls or errors. Scalars held in
// a word or an object field (pairs, tuples, dates) are changed in place in
// that word's or field's cell.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "core/block_index.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "core/calendar.h"
#include "core/arith.h"
#include "core/compare.h"
#include "text/mold.h"

namespace zorva {

// Hooks for struct! field access, null until assigned. While the getter is null, path_pick reads a
// struct field as none and eval_get_path leaves the struct unchanged; while the setter is null,
// store_into skips the store. The getter returns false for an unknown field.
bool (*struct_path_get)(Value* out, const Value* st, const Spelling* field) = nullptr;
bool (*struct_path_set)(Value* st, const Spelling* field, const Value* v) = nullptr;

// call_with_path collects at most this many word elements as refinements; any further words are
// dropped without an error.
static constexpr int MAX_PATH_REFS = 32;

// Path elements are used as they are, except that a get-word stands for its
// value (itself when it has none) and a lit-word for the word.
static void prepare(Value* out, const Value* e) {
  if (e->type == T_GET_WORD) {
    // A get-word with no slot stays a get-word, so later steps see it as it is.
    Value* slot = resolve_word(e);
    *out = slot ? *slot : *e;
  } else {
    *out = *e;
    if (e->type == T_LIT_WORD) out->type = T_WORD;
  }
}

// A negative series index counts as the head.
static int32_t path_start(const Value* path) { return path->index < 0 ? 0 : path->index; }

// The head's value. A word is looked up along its own binding, else the
// path's, else the current context's chain; `holder` receives its slot.
static bool path_head(Value* out, const Value* path, const Value* head, Value** holder) {
  // Cleared first so that a non-word head reports no slot; eval_set_path then writes into its
  // local copy only.
  if (holder) *holder = nullptr;
  if (head->type == T_WORD) {
    // For a/b where a is bound, a's own context starts the search; for an unbound a, the path's
    // context, then current_context.
    Context* start = head->ctx ? head->ctx : path->ctx ? path->ctx : current_context;
    Value* slot = lookup_chain(start, head->u.sym);
    if (!slot) return false;
    *out = *slot;
    if (holder) *holder = slot;
    return true;
  }
  // Any other head, such as a paren, is evaluated on a copy. This branch always succeeds, so only
  // an unknown word makes path_head return false.
  Value h = *head;
  eval_quiet(out, &h);
  return true;
}

// Calls f with the word elements of the path from k on as refinements and its
// arguments from s at pos.
static int32_t call_with_path(Value* out, FuncRec* f, Series* ps, int32_t k, Series* s, int32_t pos) {
  Spelling* refs[MAX_PATH_REFS];
  int n = 0;
  // Non-word elements are skipped. With a function at a, the path a/b/2/c gives refinements b and
  // c.
  for (int32_t i = k; i < ps->length && n < MAX_PATH_REFS; i++) {
    const Value* e = series_at(ps, i);
    if (e->type == T_WORD) refs[n++] = e->u.sym;
  }
  // The returned position is just past the arguments taken from s.
  return collect_and_call(out, f, s, pos, refs, n);
}

// The same for a set-path: the only argument source is the assigned value.
static void call_with_value(Value* out, FuncRec* f, Series* ps, int32_t k, const Value* value) {
  // A one-cell series lets collect_and_call take its arguments as usual; the position it returns
  // is discarded.
  Series* one = series_make(SK_VALUES, 1);
  series_append_value(one, value);
  call_with_path(out, f, ps, k, one, 0);
}

// Maps a 1-based pick onto the series from the value's index: index 2 and pick 3 give offset 4.
// Picks below 1 give offsets below the index, so callers check both i and the length.
static int64_t block_offset(const Value* blk, int64_t i) { return (int64_t)(blk->index < 0 ? 0 : blk->index) + i - 1; }

// Position of the element after the first element equal to key, or -1
// (texts compared exactly; a block searched often answers from its index).
static int32_t select_after(const Value* blk, const Value* key) {
  Series* s = blk->u.ser;
  int64_t i = block_search(s, blk->index < 0 ? 0 : blk->index, s->length, key, true);
  // A key in the last cell has no following value and also gives -1.
  return i >= 0 && i + 1 < s->length ? (int32_t)(i + 1) : -1;
}

static int weekday(int64_t day) {
  // Day number 0 gives 4 and day 1 gives 5; adding 7 keeps negative day numbers in 1..7.
  int64_t r = (day + 3) % 7;
  if (r < 0) r += 7;
  return (int)r + 1;
}

// Replaces cur with the named field of the date it holds.
static void date_field(Value* cur, const Value* e) {
  if (e->type != T_WORD) raise_error("invalid-path", "path");
  const char* name = e->u.sym->text;
  DateVal d = cur->u.date;
  const int64_t day = cur->date_day;
  int64_t y;
  int m, dd;
  civil_from_days(day, &y, &m, &dd);
  if (name_is(e->u.sym, sym::year)) init_integer(cur, y);
  else if (name_is(e->u.sym, sym::month)) init_integer(cur, m);
  else if (name_is(e->u.sym, sym::day)) init_integer(cur, dd);
  else if (name_is(e->u.sym, sym::date)) {
    // The cell is reset with init_none and only the day number is copied back, so the original's
    // time and zone do not carry over.
    init_none(cur);
    cur->type = T_DATE;
    cur->date_day = day;
  } else if (name_is(e->u.sym, sym::time)) {
    // flag marks a date that carries a time of day; without it, time is none.
    if (cur->flag) init_time(cur, d.tod, d.ns);
    else init_none(cur);
  } else if (name_is(e->u.sym, sym::weekday)) init_integer(cur, weekday(day));
  else if (name_is(e->u.sym, sym::yearday)) init_integer(cur, day - days_from_civil(y, 1, 1) + 1);
  else if (name_is(e->u.sym, sym::zone)) init_time(cur, (int64_t)d.zone * 60, 0);
  else raise_error("no-field", name);
}

static void time_field(Value* cur, const Value* e) {
  if (e->type != T_WORD) raise_error("invalid-path", "path");
  int64_t secs = cur->u.time.secs;
  int32_t ns = cur->u.time.ns;
  // secs is not wrapped at 24 hours. For example, 9000 seconds gives hour 2, minute 30, second
  // 0.0.
  if (name_is(e->u.sym, sym::hour)) init_integer(cur, secs / 3600);
  else if (name_is(e->u.sym, sym::minute)) init_integer(cur, (secs % 3600) / 60);
  else if (name_is(e->u.sym, sym::second)) init_decimal(cur, (double)(secs % 60) + ns / 1e9);
  else raise_error("no-field", e->u.sym->text);
}

// Appends an integer, text or word as a new segment after the value's text from its index, leaving
// the source series untouched.
static void file_join(Value* cur, const Value* e) {
  const char* add;
  size_t add_len;
  char num[32];
  if (e->type == T_INTEGER) {
    snprintf(num, sizeof num, "%" PRId64, e->u.i);
    add = num;
    add_len = strlen(num);
  } else if ((e->type == T_STRING || e->type == T_FILE) && e->u.ser) {
    // The start index is clamped into 0..length.
    int32_t at = e->index < 0 ? 0 : e->index > e->u.ser->length ? e->u.ser->length : e->index;
    add = series_chars(e->u.ser) + at;
    add_len = (size_t)(e->u.ser->length - at);
  } else if (e->type == T_WORD) {
    add = e->u.sym->text;
    add_len = e->u.sym->len;
  } else {
    raise_error("invalid-path", "path");
  }
  Series* src = cur->u.ser;
  int32_t at = !src ? 0 : cur->index < 0 ? 0 : cur->index > src->length ? src->length : cur->index;
  int32_t have = src ? src->length - at : 0;
  // Room for the old text, one separator, the segment and a terminator.
  Series* out = series_make(SK_CHARS, (int64_t)have + 1 + (int64_t)add_len + 1);
  if (have > 0) series_append_bytes(out, series_chars(src) + at, (size_t)have);
  // A separator is added only when the kept text does not already end in a slash: %dir + 1 gives
  // %dir/1 and %dir/ + 1 gives %dir/1. Empty text gets no slash.
  if (have > 0 && series_chars(out)[have - 1] != '/') series_append_byte(out, '/');
  series_append_bytes(out, add, add_len);
  Type t = (Type)cur->type;
  // The value keeps its file, url or email type, on the new series at index 0.
  init_series(cur, t, out, 0);
}

static void image_pick(Value* cur, const Value* e) {
  const ImageRec* img = cur->u.img;
  if (e->type == T_INTEGER) {
    int64_t n = img ? (int64_t)img->width * img->height : 0;
    // Pixels are 4 bytes each and numbered from 1. In a 3x2 image, pick 4 reads bytes 12..15. The
    // pixels check runs only when n is at least 1, so img is non-null there.
    if (e->u.i < 1 || e->u.i > n || !img->pixels) raise_error("out-of-range");
    const uint8_t* p = img->pixels + (e->u.i - 1) * 4;
    init_tuple(cur, p[0], p[1], p[2], p[3]);
    cur->count = 4;
  } else if (e->type == T_WORD) {
    int64_t w = img ? img->width : 0, h = img ? img->height : 0;
    if (name_is(e->u.sym, sym::size)) init_pair(cur, w, h);
    else if (name_is(e->u.sym, sym::width)) init_integer(cur, w);
    else if (name_is(e->u.sym, sym::height)) init_integer(cur, h);
    else raise_error("no-field", e->u.sym->text);
  } else {
    raise_error("invalid-path", "path");
  }
}

// One step of path! navigation from a value that is not an object.
static void path_pick(Value* cur, const Value* e) {
  // Replaces cur with the picked value; each case either sets cur, leaves it unchanged or raises.
  switch (cur->type) {
    case T_BLOCK:
      if (e->type == T_INTEGER) {
        int64_t at = block_offset(cur, e->u.i);
        // With the block at index 1, pick 2 reads offset 2; a pick of 0 or one past the end raises
        // out-of-range.
        if (e->u.i < 1 || !cur->u.ser || at >= cur->u.ser->length) raise_error("out-of-range");
        *cur = *series_at(cur->u.ser, at);
      } else if (e->type == T_WORD) {
        // A word selects the value that follows the first equal element.
        int32_t at = cur->u.ser ? select_after(cur, e) : -1;
        if (at < 0) raise_error("no-field", e->u.sym->text);
        *cur = *series_at(cur->u.ser, at);
      }
      // Element types other than integer and word leave the block as it is.
      return;
    case T_STRING:
    case T_BINARY:
      if (e->type == T_INTEGER) {
        int64_t at = block_offset(cur, e->u.i);
        if (e->u.i < 1 || !cur->u.ser || at >= cur->u.ser->length) raise_error("out-of-range");
        // Each byte is one character.
        init_char(cur, series_bytes(cur->u.ser)[at]);
      } else if (e->type == T_WORD) {
        // Non-integer, non-word elements leave the string unchanged.
        raise_error("invalid-path", e->u.sym->text);
      }
      return;
    case T_FILE:
    case T_URL:
    case T_EMAIL: file_join(cur, e); return;
    case T_IMAGE: image_pick(cur, e); return;
    case T_TUPLE:
      if (e->type == T_INTEGER) {
        // The bound is the tuple's own count of components.
        if (e->u.i < 1 || e->u.i > cur->count) raise_error("out-of-range");
        init_integer(cur, cur->u.tup[e->u.i - 1]);
        return;
      }
      // Non-integer elements fall through to the invalid-path error.
      break;
    case T_DATE: date_field(cur, e); return;
    case T_TIME: time_field(cur, e); return;
    case T_PAIR:
      if (e->type == T_WORD) {
        if (name_is(e->u.sym, sym::x)) init_integer(cur, cur->u.pair.x);
        else if (name_is(e->u.sym, sym::y)) init_integer(cur, cur->u.pair.y);
        else raise_error("no-field", e->u.sym->text);
      } else if (e->type == T_INTEGER) {
        // Any integer other than 1 or 2 reads as 0 rather than raising.
        init_integer(cur, e->u.i == 1 ? cur->u.pair.x : e->u.i == 2 ? cur->u.pair.y : 0);
      } else {
        raise_error("invalid-path", "path");
      }
      return;
    case T_STRUCT:
      if (e->type == T_WORD) {
        Value st = *cur;
        if (!struct_path_get) init_none(cur);
        else if (!struct_path_get(cur, &st, e->u.sym)) raise_error("no-field", e->u.sym->text);
        return;
      }
      break;
    default: break;
  }
  // The error names the word when the element is one, else "path".
  raise_error("invalid-path", e->type == T_WORD ? e->u.sym->text : "path");
}

// Returns pos unchanged unless a function met on the path takes its arguments from s at pos.
int32_t eval_path(Value* out, const Value* path, Series* s, int32_t pos) {
  Series* ps = path->u.ser;
  int32_t from = path_start(path);
  // An empty path, or one whose index is past its end, evaluates to none.
  if (!ps || from >= ps->length) {
    init_none(out);
    return pos;
  }
  Value cur;
  const Value* head = series_at(ps, from);
  // Only a word head can fail here, so head->u.sym is valid in the message.
  if (!path_head(&cur, path, head, nullptr)) raise_error("not-defined", head->u.sym->text);
  // A function at the head is called at once, with every later word as a refinement.
  if (is_callable(cur.type) && cur.u.fn) return call_with_path(out, cur.u.fn, ps, from + 1, s, pos);
  for (int32_t i = from + 1; i < ps->length; i++) {
    Value e;
    prepare(&e, series_at(ps, i));
    // Objects are handled here rather than in path_pick so that a function field can take the
    // remaining elements as refinements.
    if (cur.type == T_OBJECT) {
      if (e.type != T_WORD) raise_error("no-field", "?");
      Value* field = cur.u.obj ? ctx_find_value(cur.u.obj, e.u.sym) : nullptr;
      if (!field) raise_error("no-field", e.u.sym->text);
      if (is_callable(field->type) && field->u.fn) return call_with_path(out, field->u.fn, ps, i + 1, s, pos);
      cur = *field;
    } else {
      path_pick(&cur, &e);
    }
  }
  *out = cur;
  return pos;
}

// Never calls and never raises: a missing field reads as none; a bad index, a missing key or an
// element type that does not fit leaves the current value as it is.
void eval_get_path(Value* out, const Value* path) {
  Series* ps = path->u.ser;
  int32_t from = path_start(path);
  if (!ps || from >= ps->length) {
    init_none(out);
    return;
  }
  Value cur;
  // An unknown head word reads as none.
  if (!path_head(&cur, path, series_at(ps, from), nullptr)) init_none(&cur);
  for (int32_t i = from + 1; i < ps->length; i++) {
    Value e;
    prepare(&e, series_at(ps, i));
    if (cur.type == T_OBJECT && e.type == T_WORD) {
      Value* field = cur.u.obj ? ctx_find_value(cur.u.obj, e.u.sym) : nullptr;
      if (field) cur = *field;
      else init_none(&cur);
    } else if (cur.type == T_BLOCK && cur.u.ser && e.type == T_INTEGER) {
      int64_t at = block_offset(&cur, e.u.i);
      // A pick out of range leaves cur as the block, so :b/9 on a three-value block gives the
      // block.
      if (e.u.i >= 1 && at < cur.u.ser->length) cur = *series_at(cur.u.ser, at);
    } else if (cur.type == T_BLOCK && cur.u.ser && e.type == T_WORD) {
      int32_t at = select_after(&cur, &e);
      if (at >= 0) cur = *series_at(cur.u.ser, at);
    } else if (cur.type == T_STRUCT && e.type == T_WORD && struct_path_get) {
      Value st = cur;
      // On failure the struct itself stays current.
      if (!struct_path_get(&cur, &st, e.u.sym)) cur = st;
    }
  }
  *out = cur;
}

// --- storing -------------------------------------------------------------------

static int32_t first_payload_word(const Value* v) {
  int32_t w;
  // Copies the first four bytes of v's payload into an int32_t whatever v's type; store_date uses
  // them as the new year, month or day.
  memcpy(&w, &v->u, sizeof w);
  return w;
}

static void store_date(Value* d, const Value* e, const Value* v) {
  const char* name = e->u.sym->text;
  if (name_is(e->u.sym, sym::year) || name_is(e->u.sym, sym::month) || name_is(e->u.sym, sym::day)) {
    int64_t y;
    int m, dd;
    civil_from_days(d->date_day, &y, &m, &dd);
    int64_t yy = y, mm = m, ddd = dd;
    // Only the named part changes; the other two come from the current day number.
    int32_t w = first_payload_word(v);
    if (name_is(e->u.sym, sym::year)) yy = w;
    else if (name_is(e->u.sym, sym::month)) mm = w;
    else ddd = w;
    // Only the day number is rebuilt; the time, zone and flag stay as they were.
    d->date_day = days_from_civil(yy, mm, ddd);
  } else if (name_is(e->u.sym, sym::date)) {
    if (v->type != T_DATE) raise_error("invalid-arg", "date");
    d->date_day = v->date_day;
  } else if (name_is(e->u.sym, sym::zone)) {
    // Zones are kept in minutes: a time of 1:30 (5400 seconds) gives 90, and an integer counts
    // hours, so 2 gives 120.
    if (v->type == T_TIME) d->u.date.zone = (int32_t)(v->u.time.secs / 60);
    else if (v->type == T_DATE) d->u.date.zone = v->u.date.zone;
    else if (v->type == T_INTEGER) d->u.date.zone = (int32_t)(v->u.i * 60);
    else raise_error("invalid-arg", "zone");
  } else if (name_is(e->u.sym, sym::time)) {
    switch (v->type) {
      // none turns the date into one with no time: time, ns and zone are zeroed and the flag
      // cleared.
      case T_NONE:
        d->u.date.tod = 0;
        d->u.date.ns = 0;
        d->u.date.zone = 0;
        d->flag = 0;
        return;
      case T_TIME:
        d->u.date.tod = v->u.time.secs;
        d->u.date.ns = v->u.time.ns;
        break;
      case T_DATE:
        d->u.date.tod = v->u.date.tod;
        d->u.date.ns = v->u.date.ns;
        break;
      case T_INTEGER:
        d->u.date.tod = v->u.i;
        d->u.date.ns = 0;
        break;
      case T_DECIMAL: {
        // Whole seconds come from the floor and the fraction becomes nanoseconds: 3.25 gives 3 and
        // 250000000, and -1.5 gives -2 and 500000000.
        double whole = std::floor(v->u.d);
        d->u.date.tod = truncate64(whole);
        d->u.date.ns = (int32_t)round64((v->u.d - whole) * 1e9);
        break;
      }
      default: raise_error("invalid-arg", "time");
    }
    // Every accepted time source marks the date as carrying a time.
    d->flag = 1;
  } else {
    raise_error("no-field", name);
  }
}

// Writes v into target in place. For a container the write reaches the shared storage; for a
// scalar it changes only the cell passed in.
static void store_into(Value* target, const Value* e, const Value* v) {
  switch (target->type) {
    case T_OBJECT:
      // Element types other than words are ignored.
      if (e->type == T_WORD && target->u.obj) ctx_set(target->u.obj, e->u.sym, v);
      return;
    case T_BLOCK:
    case T_PAREN: {
      Series* s = target->u.ser;
      if (!s) return;
      if (e->type == T_INTEGER) {
        int64_t at = block_offset(target, e->u.i);
        if (e->u.i < 1 || at >= s->length) raise_error("out-of-range");
        *series_at(s, at) = *v;
        // Each in-place cell write is reported through series_written with its offset and a count
        // of 1.
        series_written(s, at, 1);
      } else if (e->type == T_WORD && target->type == T_BLOCK) {
        int32_t at = select_after(target, e);
        if (at >= 0) {
          *series_at(s, at) = *v;
          series_written(s, at, 1);
        } else {
          Value key = *e, copy = *v;
          series_append_value(s, &key);
          series_append_value(s, &copy);
        }
      }
      return;
    }
    case T_STRING:
    case T_BINARY: {
      Series* s = target->u.ser;
      // Elements other than integers are ignored.
      if (!s || e->type != T_INTEGER) return;
      int64_t at = block_offset(target, e->u.i);
      if (e->u.i < 1 || at >= s->length) raise_error("out-of-range");
      uint8_t b;
      // Integers keep their low 8 bits (300 gives 44). Other values use the first byte of their
      // molded text, and empty text writes nothing.
      if (v->type == T_CHAR) b = v->u.c;
      else if (v->type == T_INTEGER) b = (uint8_t)(v->u.i & 255);
      else {
        const char* text = mold_to_text(v, false);
        if (!text || !*text) return;
        b = (uint8_t)text[0];
      }
      series_bytes(s)[at] = b;
      series_written(s, at, 1);
      return;
    }
    case T_PAIR:
      if (e->type == T_WORD) {
        // Decimals are rounded; any other value type stores 0.
        int64_t n = v->type == T_INTEGER ? v->u.i : v->type == T_DECIMAL ? round64(v->u.d) : 0;
        if (name_is(e->u.sym, sym::x)) target->u.pair.x = n;
        else if (name_is(e->u.sym, sym::y)) target->u.pair.y = n;
        else raise_error("no-field", e->u.sym->text);
      }
      return;
    case T_TUPLE:
      if (e->type == T_INTEGER) {
        // Any of the first 10 components can be written whatever the tuple's count, and count is
        // not changed.
        if (e->u.i < 1 || e->u.i > 10) raise_error("out-of-range");
        target->u.tup[e->u.i - 1] = v->type == T_INTEGER ? (uint8_t)(v->u.i & 255) : 0;
      }
      return;
    case T_IMAGE: {
      ImageRec* img = target->u.img;
      if (e->type != T_INTEGER || v->type != T_TUPLE || !img || !img->pixels) return;
      // A write out of range is dropped, whereas reading the same pixel raises.
      if (e->u.i < 1 || e->u.i > (int64_t)img->width * img->height) return;
      uint8_t* p = img->pixels + (e->u.i - 1) * 4;
      p[0] = v->u.tup[0];
      p[1] = v->u.tup[1];
      p[2] = v->u.tup[2];
      // A three-component tuple stores alpha 0.
      p[3] = v->count >= 4 ? v->u.tup[3] : 0;
      return;
    }
    case T_DATE:
      if (e->type == T_WORD) store_date(target, e, v);
      return;
    case T_STRUCT:
      if (e->type == T_WORD && struct_path_set) struct_path_set(target, e->u.sym, v);
      return;
    default: return;
  }
}

// The value is evaluated first and becomes the result, unless a function reached on the path is
// called and writes out itself.
int32_t eval_set_path(Value* out, const Value* path, Series* s, int32_t pos) {
  Value value;
  pos = do_next(&value, s, pos);
  *out = value;
  Series* ps = path->u.ser;
  int32_t from = path_start(path);
  // For an empty path the value is still evaluated and consumed.
  if (!ps || from >= ps->length) return pos;
  Value cur;
  Value* holder;
  // holder is the head word's slot. An unknown head becomes none, and store_into's default case
  // then ignores the store.
  if (!path_head(&cur, path, series_at(ps, from), &holder)) init_none(&cur);
  // A function at the head receives the value as its only argument and the rest of the path as
  // refinements.
  if (is_callable(cur.type) && cur.u.fn) {
    call_with_value(out, cur.u.fn, ps, from + 1, &value);
    return pos;
  }
  int32_t last = ps->length - 1;
  // A path of one element stores nothing.
  if (last <= from) return pos;
  Value final_elem;
  // Prepared once: it is the key of the final store and names the field in errors.
  prepare(&final_elem, series_at(ps, last));
  for (int32_t i = from + 1; i < last; i++) {
    Value e;
    prepare(&e, series_at(ps, i));
    if (cur.type == T_OBJECT) {
      if (e.type != T_WORD) raise_error("no-field", "?");
      Value* field = cur.u.obj ? ctx_find_value(cur.u.obj, e.u.sym) : nullptr;
      if (!field) raise_error("no-field", e.u.sym->text);
      if (is_callable(field->type) && field->u.fn) {
        call_with_value(out, field->u.fn, ps, i + 1, &value);
        return pos;
      }
      cur = *field;
      // holder follows the cell that cur was copied from, so a scalar reached through an object
      // field is written back into that field.
      holder = field;
    } else if ((cur.type == T_BLOCK || cur.type == T_PAREN || cur.type == T_STRING || cur.type == T_BINARY) &&
               e.type == T_INTEGER && cur.u.ser) {
      int64_t at = block_offset(&cur, e.u.i);
      if (e.u.i < 1 || at >= cur.u.ser->length) raise_error("out-of-range");
      // A block element keeps its cell as holder; a string byte becomes a char with no holder.
      if (cur.type == T_BLOCK || cur.type == T_PAREN) {
        holder = series_at(cur.u.ser, at);
        cur = *holder;
      } else {
        init_char(&cur, series_bytes(cur.u.ser)[at]);
        holder = nullptr;
      }
      // Only blocks, parens and objects can be stepped through further, so a char read from a
      // string always raises here.
      if (cur.type != T_BLOCK && cur.type != T_PAREN && cur.type != T_OBJECT)
        raise_error("no-field", final_elem.type == T_WORD ? final_elem.u.sym->text : "?");
    } else if (cur.type == T_STRUCT && e.type == T_WORD && struct_path_get) {
      // A struct nested in a struct: the write lands in the outer one's bytes.
      Value st = cur;
      if (!struct_path_get(&cur, &st, e.u.sym)) raise_error("no-field", e.u.sym->text);
      holder = nullptr;
    } else {
      break;  // the last element applies to the container reached so far
    }
  }
  // Scalars change in the cell that holds them; containers are shared.
  Value* target = holder && holder->type == cur.type ? holder : &cur;
  // For p/x: 3, where p holds 1x2, holder is p's slot and is a pair like cur, so the slot becomes
  // 3x2. When holder is null or its type differs, the store goes to the copy in cur.
  store_into(target, &final_elem, &value);
  return pos;
}

}  // namespace zorva
