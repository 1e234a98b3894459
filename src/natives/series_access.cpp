// Reading elements and moving positions: the ordinals, last, pick, poke, the
// navigation natives and the length queries. Navigation never changes the
// caller's value: the result is a copy of the argument with a new position.
// Every handler answers for every type; only `first` (and the other ordinals
// through it) raises, "past-end" for a series sitting exactly at its tail.
#include <cstring>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/function.h"
#include "core/calendar.h"
#include "core/arith.h"
#include "core/compare.h"
#include "natives/port_action.h"

namespace zorva {

namespace {

// Navigable series: the types a position can move over.
inline bool navigable(int t) { return is_series_type(t); }
inline bool value_series(int t) { return t == T_BLOCK || t == T_PAREN; }
inline bool byte_series(int t) { return is_string_type(t) || t == T_BINARY; }

int64_t nav_length(const Value* v) { return series_length(v); }

// An index argument of pick and poke: true is 1, false is 2, a decimal is
// truncated, a non-number counts as 0 (which answers none).
int64_t read_index(const Value* v) {
  switch (v->type) {
    case T_INTEGER: return v->u.i;
    case T_LOGIC: return v->u.logic ? 1 : 2;
    case T_DECIMAL: return truncate64(v->u.d);
    default: return 0;
  }
}

// An offset argument of skip and at; the same reading without the logic rule.
int64_t read_offset(const Value* v) {
  switch (v->type) {
    case T_INTEGER: return v->u.i;
    case T_DECIMAL: return truncate64(v->u.d);
    default: return 0;
  }
}

void pixel_tuple(Value* out, const ImageRec* img, int64_t i) {
  const uint8_t* p = img->pixels + i * 4;
  init_tuple(out, p[0], p[1], p[2], p[3]);
  out->count = 4;  // a pixel always shows its four bytes
}

// Element m (0-based) after the position of a text, binary or value series;
// none when out of range.
void series_elem(Value* out, const Value* s, int64_t m) {
  if (m < 0 || m >= series_remaining(s)) return;
  int64_t at = s->index + m;
  if (value_series(s->type)) *out = *series_at(s->u.ser, at);
  else if (s->type == T_BINARY) init_integer(out, series_bytes(s->u.ser)[at]);
  else init_char(out, series_bytes(s->u.ser)[at]);
}

void time_part(Value* out, const Value* t, int m) {
  int64_t s = t->u.time.secs;
  if (m == 0) init_integer(out, s / 3600);
  else if (m == 1) init_integer(out, (s % 3600) / 60);
  else if (m == 2) init_decimal(out, (double)(s % 60) + t->u.time.ns / 1e9);
}

void date_part(Value* out, const Value* d, int m) {
  int64_t y;
  int mo, day;
  civil_from_days(d->date_day, &y, &mo, &day);
  if (m == 0) init_integer(out, y);
  else if (m == 1) init_integer(out, mo);
  else if (m == 2) init_integer(out, day);
}

Spelling* self_name() {
  static Spelling* s = spelling_of(sym::self);
  return s;
}

// first of an object: the word self, then the words of the other fields.
void object_words(Value* out, Context* c) {
  init_block(out);
  Value w;
  init_word(&w, T_WORD, self_name());
  w.ctx = c;
  series_append_value(out->u.ser, &w);
  for (int32_t i = 0; i < c->count; i++) {
    if (same_name(c->names[i], self_name())) continue;
    init_word(&w, T_WORD, c->names[i]);
    w.ctx = c;
    series_append_value(out->u.ser, &w);
  }
}

// second of an object: the object itself, then the values of the other fields.
void object_values(Value* out, const Value* obj) {
  init_block(out);
  Context* c = obj->u.obj;
  series_append_value(out->u.ser, obj);
  for (int32_t i = 0; i < c->count; i++) {
    if (same_name(c->names[i], self_name())) continue;
    series_append_value(out->u.ser, ctx_slot(c, i));
  }
}

// third of an object: set-word/value pairs.
void object_pairs(Value* out, Context* c) {
  init_block(out);
  Value w;
  for (int32_t i = 0; i < c->count; i++) {
    if (same_name(c->names[i], self_name())) continue;
    init_word(&w, T_SET_WORD, c->names[i]);
    w.ctx = c;
    series_append_value(out->u.ser, &w);
    series_append_value(out->u.ser, ctx_slot(c, i));
  }
}

void ordinal_first(Value* result, NativeArgs& args) {
  if (port_action(PortAction::First, result, args)) return;
  const Value* v = &args[0];
  int t = v->type;
  if ((byte_series(t) || value_series(t)) && v->index == series_length(v)) raise_error("past-end");
  switch (t) {
    case T_TUPLE:
      if (v->count > 0) init_integer(result, v->u.tup[0]);
      return;
    case T_PAIR: init_integer(result, v->u.pair.x); return;
    case T_TIME: time_part(result, v, 0); return;
    case T_DATE: date_part(result, v, 0); return;
    case T_IMAGE:
      if (v->index >= 0 && v->index < nav_length(v)) pixel_tuple(result, v->u.img, v->index);
      return;
    case T_OBJECT:
      if (v->u.obj) object_words(result, v->u.obj);
      return;
    case T_FUNCTION:
    case T_NATIVE:
      if (v->u.fn) *result = v->u.fn->shape->spec;
      return;
    default: break;
  }
  if (byte_series(t) || value_series(t)) {
    series_elem(result, v, 0);
    return;
  }
  *result = *v;
}

// The n-th element rule, m = n - 1 >= 1.
void ordinal_nth(Value* result, NativeArgs& args, int m) {
  const Value* v = &args[0];
  int t = v->type;
  if (byte_series(t) || t == T_BLOCK) {
    series_elem(result, v, m);
    return;
  }
  switch (t) {
    case T_TUPLE:
      if (m < v->count) init_integer(result, v->u.tup[m]);
      return;
    case T_PAIR:
      if (m == 1) init_integer(result, v->u.pair.y);
      return;
    case T_TIME: time_part(result, v, m); return;
    case T_DATE: date_part(result, v, m); return;
    case T_IMAGE: {
      int64_t i = (int64_t)v->index + m;
      if (v->index >= 0 && i < nav_length(v)) pixel_tuple(result, v->u.img, i);
      return;
    }
    case T_OBJECT:
      if (!v->u.obj) return;
      if (m == 1) object_values(result, v);
      else if (m == 2) object_pairs(result, v->u.obj);
      return;
    case T_FUNCTION:
    case T_NATIVE:
      if (!v->u.fn) return;
      if (m == 1) *result = *function_body(v->u.fn);
      else if (m == 2) *result = v->u.fn->shape->spec;
      return;
    default: return;  // paren! included
  }
}

}  // namespace

ZNATIVE(first) { ordinal_first(result, args); }
ZNATIVE(second) { ordinal_nth(result, args, 1); }
ZNATIVE(third) { ordinal_nth(result, args, 2); }
ZNATIVE(fourth) { ordinal_nth(result, args, 3); }
ZNATIVE(fifth) { ordinal_nth(result, args, 4); }
ZNATIVE(sixth) { ordinal_nth(result, args, 5); }
ZNATIVE(seventh) { ordinal_nth(result, args, 6); }
ZNATIVE(eighth) { ordinal_nth(result, args, 7); }
ZNATIVE(ninth) { ordinal_nth(result, args, 8); }
ZNATIVE(tenth) { ordinal_nth(result, args, 9); }

ZNATIVE(last) {
  const Value* v = &args[0];
  if (byte_series(v->type) || value_series(v->type)) {
    if (series_remaining(v) == 0) return;
    Value at_last = *v;
    at_last.index = v->u.ser->length - 1;
    series_elem(result, &at_last, 0);
  } else if (v->type == T_TUPLE && v->count > 0) {
    init_integer(result, v->u.tup[v->count - 1]);
  }
}

ZNATIVE(pick) {
  const Value* v = &args[0];
  int t = v->type;
  if (t == T_OBJECT) {
    const Value* w = &args[1];
    if (w->type != T_WORD || !v->u.obj) return;
    if (Value* f = ctx_find_value(v->u.obj, w->u.sym)) *result = *f;
    return;
  }
  int64_t i = read_index(&args[1]);
  if (i < 1) return;
  if (byte_series(t) || value_series(t)) {
    series_elem(result, v, i - 1);
    return;
  }
  switch (t) {
    case T_TUPLE:
      if (i <= v->count) init_integer(result, v->u.tup[i - 1]);
      return;
    case T_PAIR:
      if (i == 1) init_integer(result, v->u.pair.x);
      else if (i == 2) init_integer(result, v->u.pair.y);
      return;
    case T_TIME:
      if (i <= 3) time_part(result, v, (int)i - 1);
      return;
    case T_DATE:
      if (i <= 3) date_part(result, v, (int)i - 1);
      return;
    case T_IMAGE:
      if (i <= nav_length(v)) pixel_tuple(result, v->u.img, i - 1);
      return;
    default: return;
  }
}

ZNATIVE(poke) {
  const Value* v = &args[0];
  const Value* index = &args[1];
  const Value* data = &args[2];
  int64_t i = read_index(index);
  int t = v->type;
  if (t == T_PAIR || t == T_TUPLE || t == T_TIME || t == T_DATE) {
    // Scalars cannot change in place: answer what pick gives.
    Value pick_args[2] = {*v, *index};
    NativeArgs pick_view{pick_args, 2, nullptr};  // pick has no refinements
    native_pick::run(result, pick_view);
    return;
  }
  if (i < 1) return;
  if (value_series(t)) {
    if (i > series_remaining(v)) return;
    int64_t at = v->index + i - 1;
    *series_at(v->u.ser, at) = *data;
    series_written(v->u.ser, at, 1);
    series_set_break(v->u.ser, at, false);
    *result = *data;
  } else if (byte_series(t)) {
    if (i > series_remaining(v)) return;
    uint8_t b;
    if (data->type == T_CHAR) b = data->u.c;
    else if (data->type == T_INTEGER) b = (uint8_t)data->u.i;
    else return;  // nothing sensible to store
    series_bytes(v->u.ser)[v->index + i - 1] = b;
    series_written(v->u.ser, v->index + i - 1, 1);
    *result = *data;
  } else if (t == T_IMAGE) {
    if (i > nav_length(v)) return;
    uint8_t* p = v->u.img->pixels + (i - 1) * 4;
    if (data->type == T_TUPLE) {
      p[0] = data->u.tup[0];
      p[1] = data->u.tup[1];
      p[2] = data->u.tup[2];
      p[3] = data->count >= 4 ? data->u.tup[3] : 0;
    } else if (data->type == T_INTEGER) {
      p[0] = p[1] = p[2] = (uint8_t)data->u.i;
      p[3] = 0;
    } else {
      return;
    }
    *result = *data;
  }
}

// Navigation: a copy of the argument at a new position; other types unchanged.

static void moved(Value* result, const Value* v, int64_t pos) {
  *result = *v;
  result->index = (int32_t)pos;
}

static int64_t clamp_pos(int64_t p, int64_t len) { return p < 0 ? 0 : (p > len ? len : p); }

ZNATIVE(head) {
  const Value* v = &args[0];
  if (navigable(v->type)) moved(result, v, 0);
  else *result = *v;
}

ZNATIVE(tail) {
  const Value* v = &args[0];
  if (navigable(v->type)) moved(result, v, nav_length(v));
  else *result = *v;
}

ZNATIVE(next) {
  const Value* v = &args[0];
  *result = *v;
  if (navigable(v->type) && v->index < nav_length(v)) result->index = v->index + 1;
}

ZNATIVE(back) {
  const Value* v = &args[0];
  *result = *v;
  if (navigable(v->type) && v->index > 0) result->index = v->index - 1;
}

ZNATIVE(skip) {
  const Value* v = &args[0];
  if (!navigable(v->type)) {
    *result = *v;
    return;
  }
  int64_t n = read_offset(&args[1]);
  int64_t len = nav_length(v);
  // Saturate before adding, so a huge offset cannot overflow.
  if (n > len) n = len;
  if (n < -len - (int64_t)v->index) n = -len - (int64_t)v->index;
  moved(result, v, clamp_pos((int64_t)v->index + n, len));
}

ZNATIVE(at) {
  const Value* v = &args[0];
  if (!navigable(v->type)) {
    *result = *v;
    return;
  }
  int64_t n = read_offset(&args[1]);
  int64_t len = nav_length(v);
  if (n > len + 1) n = len + 1;
  if (n < 0) n = 0;
  moved(result, v, clamp_pos(n - 1, len));
}

ZNATIVE(index_q) {
  const Value* v = &args[0];
  init_integer(result, navigable(v->type) ? (int64_t)v->index + 1 : 1);
}

ZNATIVE(head_q) {
  const Value* v = &args[0];
  init_logic(result, navigable(v->type) && v->index == 0);
}

ZNATIVE(tail_q) {
  const Value* v = &args[0];
  init_logic(result, !navigable(v->type) || v->index >= nav_length(v));
}

ZNATIVE(length_q) {
  if (port_action(PortAction::Length, result, args)) return;
  const Value* v = &args[0];
  int64_t n = 1;
  if (v->type == T_IMAGE) n = nav_length(v);
  else if (navigable(v->type)) n = series_remaining(v);
  else if (v->type == T_TUPLE) n = v->count;
  else if (v->type == T_OBJECT) n = v->u.obj ? v->u.obj->count : 0;
  else if (v->type == T_FUNCTION || v->type == T_NATIVE || v->type == T_OP) n = 2;
  init_integer(result, n);
}

ZNATIVE(empty_q) {
  const Value* v = &args[0];
  if (navigable(v->type)) init_logic(result, nav_length(v) == 0);
  else init_logic(result, v->type == T_NONE);
}

}  // namespace zorva
