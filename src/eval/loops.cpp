// Loop natives. Every loop evaluates its body from the body's head (while,
// loop, until and forever through a BlockRounds, which saves the caller's
// place once for all rounds, the others with do_block); after each round a
// pending break is consumed and ends the loop with none, a pending return
// ends it and stays pending for the enclosing function.
// Every loop but remove-each stops after Z2_LOOP_LIMIT rounds when that is set.
//
// The hot loops (while, loop, repeat, foreach) copy their arguments into
// locals once, evaluate into a local cell, and write loop words straight into
// the loop context's slots: nothing is allocated per round. A body that is not
// a block or paren never runs (it could never break, so a loop over it would
// only spin).
#include <cstring>
#include "core/context.h"
#include "core/series.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "eval/loop_frame.h"
#include "eval/native.h"
#include "core/arith.h"
#include "core/compare.h"

namespace zorva {

// True when the loop must stop after a round: a break (consumed here, the
// loop's value becomes none) or a return (left pending).
static inline bool round_ends_loop(Value* last) {
  if (throw_kind == TK_NONE) return false;
  if (throw_kind == TK_BREAK) {
    throw_kind = TK_NONE;
    init_none(last);
  }
  return true;
}

static inline bool limit_reached(int64_t limit, int64_t rounds) { return limit != 0 && rounds >= limit; }

static inline Spelling* loop_word_of(const Value* v) { return is_word_type(v->type) ? v->u.sym : nullptr; }

int64_t loop_count_of(const Value* v) {
  if (v->type == T_INTEGER) return v->u.i;
  if (v->type == T_DECIMAL) return truncate64(v->u.d);
  return 0;
}

// --- counted loops -------------------------------------------------------

ZNATIVE(loop) {
  int64_t n = loop_count_of(&args[0]);
  Value body = *&args[1];
  if (n <= 0 || !is_code_block(&body)) return;
  int64_t limit = loop_limit();
  if (limit != 0 && n > limit) n = limit;
  Series* s = body.u.ser;
  Value last;
  init_none(&last);
  BlockRounds rounds_of;
  for (int64_t i = 0; i < n; i++) {
    rounds_of.run(&last, s);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
  }
  *result = last;
}

// The element of a series value at pos as a loop word sees it: a block's
// element, a character, a byte as integer!, a pixel as a four-byte tuple!.
// False at or past the tail.
static bool series_element(const Value* series, int64_t pos, Value* out) {
  if (pos < 0) return false;
  switch (series->type) {
    case T_BLOCK:
    case T_PAREN: {
      Series* s = series->u.ser;
      if (!s || pos >= s->length) return false;
      *out = *series_at(s, pos);
      return true;
    }
    case T_BINARY: {
      Series* s = series->u.ser;
      if (!s || pos >= s->length) return false;
      init_integer(out, series_bytes(s)[pos]);
      return true;
    }
    case T_IMAGE: {
      ImageRec* img = series->u.img;
      if (!img || !img->pixels || pos >= (int64_t)img->width * img->height) return false;
      const uint8_t* px = img->pixels + pos * 4;
      init_none(out);
      out->type = T_TUPLE;
      out->count = 4;
      for (int k = 0; k < 4; k++) out->u.tup[k] = px[k];
      return true;
    }
    default:
      if (!is_string_type(series->type)) return false;
      Series* s = series->u.ser;
      if (!s || pos >= s->length) return false;
      init_char(out, (uint8_t)series_chars(s)[pos]);
      return true;
  }
}

// repeat 'word value body. A series value runs the body once per element from
// the series' position (the element re-read each round, so a body that
// shortens the series ends the loop early); any other value is a count.
ZNATIVE(repeat) {
  Value word = *&args[0];
  Value value = *&args[1];
  Value body = *&args[2];
  Spelling* name = loop_word_of(&word);
  if (!name || !is_code_block(&body)) return;
  LoopFrame frame(&name, 1, body.u.ser);
  Series* s = body.u.ser;
  int64_t limit = loop_limit();
  Value last;
  init_none(&last);
  if (is_series_type(value.type)) {
    Value element;
    for (int64_t pos = value.index, rounds = 0; series_element(&value, pos, &element); pos++, rounds++) {
      if (limit_reached(limit, rounds)) break;
      *frame.word(0) = element;
      do_block(&last, s, 0, frame.ctx);
      if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
    }
  } else {
    int64_t n = loop_count_of(&value);
    if (limit != 0 && n > limit) n = limit;
    for (int64_t i = 1; i <= n; i++) {
      init_integer(frame.word(0), i);
      do_block(&last, s, 0, frame.ctx);
      if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
    }
  }
  *result = last;
}

// --- condition loops -----------------------------------------------------

// while cond-block body-block. A condition that is not a block is its own
// value each round.
ZNATIVE(while) {
  Value cond = *&args[0];
  Value body = *&args[1];
  if (!is_code_block(&body)) return;
  Series* cs = is_code_block(&cond) ? cond.u.ser : nullptr;
  Series* bs = body.u.ser;
  int64_t limit = loop_limit();
  Value last, test;
  init_none(&last);
  BlockRounds rounds_of;
  for (int64_t rounds = 0;; rounds++) {
    if (cs) {
      rounds_of.run(&test, cs);
      if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
      if (!is_truthy(&test)) break;
    } else if (!is_truthy(&cond)) {
      break;
    }
    if (limit_reached(limit, rounds)) break;
    rounds_of.run(&last, bs);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
  }
  *result = last;
}

ZNATIVE(until) {
  Value body = *&args[0];
  if (!is_code_block(&body)) return;
  Series* s = body.u.ser;
  int64_t limit = loop_limit();
  Value last;
  init_none(&last);
  BlockRounds rounds_of;
  for (int64_t rounds = 0; !limit_reached(limit, rounds); rounds++) {
    rounds_of.run(&last, s);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
    if (is_truthy(&last)) break;
  }
  *result = last;
}

ZNATIVE(forever) {
  Value body = *&args[0];
  if (!is_code_block(&body)) return;
  Series* s = body.u.ser;
  int64_t limit = loop_limit();
  Value last;
  init_none(&last);
  BlockRounds rounds_of;
  for (int64_t rounds = 0; !limit_reached(limit, rounds); rounds++) {
    rounds_of.run(&last, s);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
  }
  *result = last;
}

// --- for -----------------------------------------------------------------

// The direction a bump moves a counter: its sign. Values without a sign of
// their own (and zero, and NaN) give 0, which makes the bump 1.
static int bump_sign(const Value* b) {
  switch (b->type) {
    case T_INTEGER:
    case T_MONEY: return b->u.i > 0 ? 1 : b->u.i < 0 ? -1 : 0;
    case T_DECIMAL: return b->u.d > 0.0 ? 1 : b->u.d < 0.0 ? -1 : 0;
    case T_TIME:
      if (b->u.time.secs != 0) return b->u.time.secs > 0 ? 1 : -1;
      return b->u.time.ns > 0 ? 1 : b->u.time.ns < 0 ? -1 : 0;
    case T_PAIR:
      if (b->u.pair.x != 0) return b->u.pair.x > 0 ? 1 : -1;
      return b->u.pair.y > 0 ? 1 : b->u.pair.y < 0 ? -1 : 0;
    default: return 0;
  }
}

// Whether compare_values gives a meaningful order for the two values; for
// any other pair it answers 0 and a counter could never pass its end.
static bool orderable(const Value* a, const Value* b) {
  int x = a->type, y = b->type;
  bool xnum = x == T_INTEGER || x == T_DECIMAL, ynum = y == T_INTEGER || y == T_DECIMAL;
  if (xnum || ynum) return xnum && ynum;
  if (is_word_type(x)) return is_word_type(y);
  if (x != y) return false;
  switch (x) {
    case T_CHAR:
    case T_PAIR:
    case T_TUPLE:
    case T_DATE:
    case T_TIME:
    case T_MONEY:
    case T_STRING: return true;
    default: return false;
  }
}

// for 'word start end bump body. The counter lives apart from the word, so a
// body that assigns the word does not steer the loop. The loop ends when the
// counter passes end, and also when it cannot reach it: a counter that cannot
// be ordered against end, or a bump that leaves it where it was or wraps it
// round (64-bit integers, chars).
ZNATIVE(for) {
  Value word = *&args[0];
  Value counter = *&args[1];
  Value end = *&args[2];
  Value bump = *&args[3];
  Value body = *&args[4];
  Spelling* name = loop_word_of(&word);
  if (!name || !is_code_block(&body)) return;
  int dir = bump_sign(&bump);
  if (dir == 0) {
    init_integer(&bump, 1);
    dir = 1;
  }
  LoopFrame frame(&name, 1, body.u.ser);
  Series* s = body.u.ser;
  int64_t limit = loop_limit();
  Value last, next;
  init_none(&last);
  for (int64_t rounds = 0;; rounds++) {
    if (!orderable(&counter, &end)) break;
    int c = compare_values(&counter, &end);
    if (dir > 0 ? c > 0 : c < 0) break;
    if (limit_reached(limit, rounds)) break;
    *frame.word(0) = counter;
    do_block(&last, s, 0, frame.ctx);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
    arith_op(&next, &counter, &bump, OP_ADD);
    if (orderable(&next, &counter)) {
      int moved = compare_values(&next, &counter);
      if (dir > 0 ? moved <= 0 : moved >= 0) break;
    }
    counter = next;
  }
  *result = last;
}

// --- foreach -------------------------------------------------------------

static constexpr int FOREACH_MAX_WORDS = 32;

ZNATIVE(foreach) {
  Value words = *&args[0];
  Value data = *&args[1];
  Value body = *&args[2];
  Spelling* names[FOREACH_MAX_WORDS];
  int n = 0;
  if (is_word_type(words.type)) {
    names[n++] = words.u.sym;
  } else if (words.type == T_BLOCK && words.u.ser) {
    Series* ws = words.u.ser;
    for (int32_t i = words.index < 0 ? 0 : words.index; i < ws->length && n < FOREACH_MAX_WORDS; i++) {
      const Value* w = series_at(ws, i);
      if (w->type == T_WORD || w->type == T_SET_WORD || w->type == T_GET_WORD) names[n++] = w->u.sym;
    }
  }
  // Without loop words the data position could never advance.
  if (n == 0 || !is_code_block(&body)) return;
  bool over_block = (data.type == T_BLOCK || data.type == T_PAREN) && data.u.ser;
  bool over_text = data.type == T_STRING && data.u.ser;
  if (!over_block && !over_text) return;

  LoopFrame frame(names, n, body.u.ser);
  Series* bs = body.u.ser;
  Series* ds = data.u.ser;
  int64_t limit = loop_limit();
  Value last;
  init_none(&last);
  int64_t pos = data.index < 0 ? 0 : data.index;
  for (int64_t rounds = 0; pos < ds->length; rounds++) {
    if (limit_reached(limit, rounds)) break;
    if (over_block) {
      for (int k = 0; k < n; k++) {
        if (pos + k < ds->length) *frame.word(k) = *series_at(ds, pos + k);
        else init_none(frame.word(k));
      }
      pos += n;
    } else {
      init_char(frame.word(0), (uint8_t)series_chars(ds)[pos]);
      pos++;
    }
    do_block(&last, bs, 0, frame.ctx);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
  }
  *result = last;
}

// --- forall, forskip -----------------------------------------------------

static void walk_series_word(Value* result, const Value* word, int64_t step, const Value* body_arg) {
  Value body = *body_arg;
  Spelling* name = loop_word_of(word);
  if (!name || !is_code_block(&body)) return;
  Context* home = nullptr;
  Value* held = lookup_chain(word->ctx ? word->ctx : current_context, name, &home);
  if (!held || !(held->type == T_STRING || held->type == T_BINARY || held->type == T_BLOCK) || !held->u.ser) return;
  Value series = *held;
  Series* ser = series.u.ser;
  if (step < 1) step = 1;

  LoopFrame frame(&name, 1, body.u.ser);
  Series* bs = body.u.ser;
  int64_t limit = loop_limit();
  Value last;
  init_none(&last);
  int64_t pos = series.index < 0 ? 0 : series.index;
  for (int64_t rounds = 0; pos < ser->length; rounds++) {
    if (limit_reached(limit, rounds)) break;
    Value at = series;
    at.index = (int32_t)pos;
    *frame.word(0) = at;
    if (Value* named = ctx_find_value(home, name)) *named = at;
    do_block(&last, bs, 0, frame.ctx);
    if (throw_kind != TK_NONE && round_ends_loop(&last)) break;
    pos += step;
    if (pos > ser->length) pos = ser->length;
  }
  if (Value* named = ctx_find_value(home, name)) *named = series;
  *result = last;
}

ZNATIVE(forall) {
  Value word = *&args[0];
  walk_series_word(result, &word, 1, &args[1]);
}

ZNATIVE(forskip) {
  Value word = *&args[0];
  const Value* skip = &args[1];
  int64_t step = skip->type == T_INTEGER ? skip->u.i : 1;
  walk_series_word(result, &word, step, &args[2]);
}

// --- remove-each ---------------------------------------------------------

// Removing each element the moment its round says so moves the tail once per
// removal, quadratic on a long block. When no round can look at the block,
// the kept elements are instead slid down behind a write position and the gap
// closed once: linear, and indistinguishable. A round cannot look at it when
// the body holds only plain data, the loop word (alone or heading a path of
// words and integers) and words naming natives that run no script code and
// touch nothing but their arguments; and when the element itself holds
// nothing that could lead back to the block or run code.
static bool sealed_native(const Value* v) {
  if (v->type != T_NATIVE || !v->u.fn || v->u.fn->native_index < 0) return false;
  static const char* const sealed[] = {"add",
                                       "subtract",
                                       "multiply",
                                       "divide",
                                       "remainder",
                                       "negate",
                                       "absolute",
                                       "minimum",
                                       "maximum",
                                       "equal?",
                                       "not-equal?",
                                       "lesser?",
                                       "greater?",
                                       "lesser-or-equal?",
                                       "greater-or-equal?",
                                       "same?",
                                       "strict-equal?",
                                       "strict-not-equal?",
                                       "not",
                                       "and~",
                                       "or~",
                                       "xor~",
                                       "even?",
                                       "odd?",
                                       "zero?",
                                       "positive?",
                                       "negative?",
                                       "any",
                                       "all",
                                       "if",
                                       "either",
                                       "unless",
                                       "first",
                                       "second",
                                       "third",
                                       "fourth",
                                       "fifth",
                                       "last",
                                       "length?",
                                       "pick",
                                       "index?",
                                       "empty?",
                                       "head?",
                                       "tail?",
                                       "find",
                                       "none?",
                                       "integer?",
                                       "decimal?",
                                       "number?",
                                       "string?",
                                       "block?",
                                       "logic?",
                                       "char?",
                                       "word?"};
  const char* name = native_table[v->u.fn->native_index].name;
  for (const char* n : sealed)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// Plain data: evaluates to itself and holds no other value.
static bool inert_type(int t) {
  switch (t) {
    case T_NONE:
    case T_LOGIC:
    case T_INTEGER:
    case T_DECIMAL:
    case T_CHAR:
    case T_TUPLE:
    case T_PAIR:
    case T_STRING:
    case T_BINARY:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:
    case T_TAG:
    case T_TIME:
    case T_DATE:
    case T_MONEY:
    case T_DATATYPE: return true;
    default: return false;
  }
}

// bare: set when the loop word appears on its own (its value is then
// evaluated or handed to natives that may evaluate it).
static bool sealed_body(Series* s, Spelling* name, Context* loop_ctx, Series* data, bool& bare, int depth) {
  if (s == data || depth > 32) return false;
  for (int32_t i = 0; i < s->length; i++) {
    const Value* v = series_at(s, i);
    if (inert_type(v->type) || v->type == T_LIT_WORD) continue;
    if (v->type == T_BLOCK || v->type == T_PAREN) {
      if (!v->u.ser || !sealed_body(v->u.ser, name, loop_ctx, data, bare, depth + 1)) return false;
      continue;
    }
    if (v->type == T_WORD) {
      if (v->u.sym == name && v->ctx == loop_ctx) {
        bare = true;
        continue;
      }
      const Value* w = lookup_word(v);
      if (w && sealed_native(w)) continue;
      return false;
    }
    if (v->type == T_PATH && v->u.ser && v->u.ser->length > 0) {
      const Value* head = series_at(v->u.ser, 0);
      bool loop_head = head->type == T_WORD && head->u.sym == name && head->ctx == loop_ctx;
      const Value* w = head->type == T_WORD && !loop_head ? lookup_word(head) : nullptr;
      if (!loop_head && !(w && sealed_native(w))) return false;
      for (int32_t j = 1; j < v->u.ser->length; j++) {
        int t = series_at(v->u.ser, j)->type;
        if (t != T_WORD && t != T_INTEGER) return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

// An element a sealed round may see: plain data, or (when the loop word is
// only used to head paths) a block of plain data and words.
static bool sealed_element(const Value* v, bool bare) {
  if (inert_type(v->type)) return true;
  if (bare || v->type != T_BLOCK || !v->u.ser) return false;
  Series* s = v->u.ser;
  for (int32_t i = 0; i < s->length; i++) {
    int t = series_at(s, i)->type;
    if (!inert_type(t) && t != T_WORD && t != T_LIT_WORD) return false;
  }
  return true;
}

// Closes the gap of removed elements [*w, *r) however the loop ends.
struct RemoveGap {
  Series* s;
  int64_t* w;
  int64_t* r;
  ~RemoveGap() {
    if (*r > *w) series_remove(s, *w, *r - *w);
    *r = *w;
  }
};

// remove-each 'word data body: not bound by the loop limit (each round either
// removes an element or moves on). A block of words sets no word.
ZNATIVE(remove_each) {
  Value word = *&args[0];
  Value data = *&args[1];
  Value body = *&args[2];
  *result = data;
  if (data.type != T_BLOCK || !data.u.ser || !is_code_block(&body)) return;
  Spelling* name = loop_word_of(&word);
  LoopFrame frame(&name, name ? 1 : 0, body.u.ser);
  Series* ds = data.u.ser;
  Series* bs = body.u.ser;
  Value verdict;
  int64_t pos = data.index < 0 ? 0 : data.index;
  bool bare = false;
  bool sealed = name && sealed_body(bs, name, frame.ctx, ds, bare, 0);
  int64_t keep = pos;  // sealed: the kept elements end here; [keep, pos) is the gap
  RemoveGap gap{ds, &keep, &pos};
  while (pos < ds->length) {
    if (sealed && !sealed_element(series_at(ds, pos), bare)) {
      sealed = false;
      if (pos > keep) series_remove(ds, keep, pos - keep);
      pos = keep;
    }
    if (name) *frame.word(0) = *series_at(ds, pos);
    do_block(&verdict, bs, 0, name ? frame.ctx : current_context);
    if (throw_kind != TK_NONE && round_ends_loop(&verdict)) break;
    if (is_truthy(&verdict)) {
      if (sealed) pos++;
      else if (pos < ds->length) series_remove(ds, pos, 1);
    } else if (sealed) {
      if (keep < pos) {
        series_moved_from(ds, keep);
        *series_at(ds, keep) = *series_at(ds, pos);
        series_set_break(ds, keep, series_get_break(ds, pos));
      }
      keep++;
      pos++;
    } else {
      pos++;
      keep = pos;
    }
  }
}

}  // namespace zorva
