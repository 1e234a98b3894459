// The parse dialect: a recursive matcher over text (string!, binary!: one byte
// per element) or blocks (one value per element). A rule block is a list of
// alternatives separated by `|`; items inside an alternative match greedily,
// left to right, and a failing item sends matching back to the start of its
// alternative only (no backtracking into earlier items).
//
// Positions are absolute indices into the input series, so that a paren that
// edits the input cannot leave the matcher pointing outside it: every access
// checks against the series' current length. Rule blocks are read by index
// and rule items copied out before they are used, for the same reason.
//
// Termination: repetitions stop when an attempt makes no progress, and every
// descent (nested blocks, words naming blocks, keyword chains) holds a
// DepthGuard, so self-referring rules end in "stack-overflow", not a crash.
#include <cstring>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/compare.h"

namespace zorva {
namespace {

// A break, return or exit raised inside a paren: matching stops at once and
// the pending exit travels on to whatever consumes it.
struct ParseUnwind {};

enum Keyword {
  KW_NONE_WORD = 0,  // not a keyword
  KW_END,
  KW_NONE,
  KW_SKIP,
  KW_SOME,
  KW_ANY,
  KW_OPT,
  KW_TO,
  KW_THRU,
  KW_COPY,
  KW_SET,
  KW_NOT,
  KW_AND,
  KW_INTO,
  KW_BAR
};

// The keywords' spellings, interned on the first parse (the intern table
// never collects them). Rule blocks are read word by word at every match, so
// the test is inline and costs a type check and a length check for most
// words.
Spelling* keyword_sym[KW_BAR + 1];

void intern_keywords() {
  if (keyword_sym[KW_BAR]) return;
  static const char* const names[] = {nullptr, "end",  "none", "skip", "some", "any",  "opt", "to",
                                      "thru",  "copy", "set",  "not",  "and",  "into", "|"};
  for (int k = 1; k <= KW_BAR; k++) keyword_sym[k] = intern(names[k]);
}

// Keywords are recognised by exact spelling (letter case counts).
inline Keyword keyword_of(const Value* r) {
  if (r->type != T_WORD || r->u.sym->len > 4) return KW_NONE_WORD;
  // The first letter picks the one to three keywords the spelling can be.
  const Spelling* sym = r->u.sym;
  auto is = [&](Keyword k) { return sym == keyword_sym[k]; };
  switch (sym->text[0]) {
    case 'e': return is(KW_END) ? KW_END : KW_NONE_WORD;
    case 'n': return is(KW_NONE) ? KW_NONE : is(KW_NOT) ? KW_NOT : KW_NONE_WORD;
    case 's': return is(KW_SOME) ? KW_SOME : is(KW_SKIP) ? KW_SKIP : is(KW_SET) ? KW_SET : KW_NONE_WORD;
    case 'a': return is(KW_ANY) ? KW_ANY : is(KW_AND) ? KW_AND : KW_NONE_WORD;
    case 'o': return is(KW_OPT) ? KW_OPT : KW_NONE_WORD;
    case 't': return is(KW_TO) ? KW_TO : is(KW_THRU) ? KW_THRU : KW_NONE_WORD;
    case 'c': return is(KW_COPY) ? KW_COPY : KW_NONE_WORD;
    case 'i': return is(KW_INTO) ? KW_INTO : KW_NONE_WORD;
    case '|': return is(KW_BAR) ? KW_BAR : KW_NONE_WORD;
    default: return KW_NONE_WORD;
  }
}

inline bool is_bar(const Value* r) { return r->type == T_WORD && r->u.sym == keyword_sym[KW_BAR]; }
inline uint8_t fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }
inline bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
 public:
  Parser(Series* ser, int32_t start, uint8_t type, bool all, bool cased)
      : ser_(ser),
        start_(start < 0 ? 0 : start),
        type_(type),
        text_(type != T_BLOCK && type != T_PAREN),
        all_(all),
        cased_(cased) {}

  int64_t start() const { return start_; }
  int64_t len() const { return ser_->length; }
  bool at_end(int64_t pos) const { return pos >= ser_->length; }

  bool parse_block(const Value* rules, int64_t& pos);

 private:
  Series* ser_;
  int64_t start_;
  uint8_t type_;  // the input's datatype, for set-words and copy
  bool text_, all_, cased_;

  const uint8_t* bytes() const { return series_bytes(ser_); }
  void skip_space(int64_t& pos) const {
    if (!text_ || all_) return;
    while (pos < len() && is_space(bytes()[pos])) pos++;
  }

  static int32_t item_end(Series* rs, int32_t i);
  bool match_item(Series* rs, int32_t i, int64_t& pos);
  bool match_word(const Value* r, int64_t& pos);
  bool match_keyword(Keyword k, Series* rs, int32_t i, int64_t& pos);
  bool repeat(Series* rs, int32_t i, int64_t& pos, int64_t min, int64_t max);
  bool count_repeat(int64_t n, Series* rs, int32_t i, int64_t& pos);
  bool scan_to(Series* rs, int32_t i, int64_t& pos, bool thru);
  bool capture(Series* rs, int32_t i, int64_t& pos, bool copy);
  bool into(Series* rs, int32_t i, int64_t& pos);
  bool match_value(const Value* r, int64_t& pos);
  bool literal_rule(Series* rs, int32_t i, Value* lit) const;
  bool repeat_literal(const Value* lit, int64_t& pos, int64_t min, int64_t max);
  bool match_type(uint32_t code, int64_t& pos);
  bool text_literal_at(const Value* r, int64_t pos, int64_t* after) const;
  void run_paren(const Value* r);
  void mark_position(const Value* word, int64_t pos);
};

bool Parser::parse_block(const Value* rules, int64_t& pos) {
  DepthGuard guard;
  Series* rs = rules->u.ser;
  int32_t i = rules->index < 0 ? 0 : rules->index;
  for (;;) {
    int64_t saved = pos;
    bool ok = true;
    while (i < rs->length && !is_bar(series_at(rs, i))) {
      skip_space(pos);
      if (!match_item(rs, i, pos)) {
        ok = false;
        break;
      }
      i = item_end(rs, i);
    }
    if (ok) return true;
    pos = saved;
    while (i < rs->length && !is_bar(series_at(rs, i))) i++;
    if (i >= rs->length) return false;
    i++;
  }
}

// Index just past the item starting at i: repeat counts and keywords that
// take a rule belong to the item, as do copy's and set's word.
int32_t Parser::item_end(Series* rs, int32_t i) {
  while (i < rs->length) {
    const Value* r = series_at(rs, i);
    if (r->type == T_INTEGER) {
      i++;
      continue;
    }
    switch (keyword_of(r)) {
      case KW_SOME:
      case KW_ANY:
      case KW_OPT:
      case KW_TO:
      case KW_THRU:
      case KW_NOT:
      case KW_AND:
      case KW_INTO: i++; continue;
      case KW_COPY:
      case KW_SET: i += 2; continue;
      default: return i + 1;
    }
  }
  return rs->length;
}

bool Parser::match_item(Series* rs, int32_t i, int64_t& pos) {
  // Between two rule blocks (each holding a DepthGuard) an item recurses
  // only along a chain of keywords, no longer than the block it is in: the
  // machine-stack check is enough here.
  check_stack();
  if (i >= rs->length) return false;  // a keyword without its rule
  Value r = *series_at(rs, i);
  switch (r.type) {
    case T_INTEGER: return count_repeat(r.u.i, rs, i + 1, pos);
    case T_BLOCK: return parse_block(&r, pos);
    case T_PAREN: run_paren(&r); return true;
    case T_SET_WORD: mark_position(&r, pos); return true;
    case T_GET_WORD:
    case T_LIT_WORD: return match_value(&r, pos);
    case T_DATATYPE: return match_type(r.u.dtype, pos);
    case T_WORD: {
      Keyword k = keyword_of(&r);
      if (k != KW_NONE_WORD) return match_keyword(k, rs, i, pos);
      return match_word(&r, pos);
    }
    default: return match_value(&r, pos);
  }
}

// A word that is not a keyword: its value decides how it matches.
bool Parser::match_word(const Value* r, int64_t& pos) {
  if (const Value* slot = lookup_word(r)) {
    Value v = *slot;
    switch (v.type) {
      case T_BLOCK: return parse_block(&v, pos);
      case T_CHAR:
      case T_STRING:
      case T_BITSET:
      case T_WORD:
      case T_LIT_WORD: return match_value(&v, pos);
      case T_DATATYPE: return match_type(v.u.dtype, pos);
      default: break;
    }
  }
  return match_value(r, pos);  // the word itself, literally
}

bool Parser::match_keyword(Keyword k, Series* rs, int32_t i, int64_t& pos) {
  switch (k) {
    case KW_END: return at_end(pos);
    case KW_NONE: return true;
    case KW_SKIP:
      if (at_end(pos)) return false;
      pos++;
      return true;
    case KW_SOME: return repeat(rs, i + 1, pos, 1, -1);
    case KW_ANY: return repeat(rs, i + 1, pos, 0, -1);
    case KW_OPT: return repeat(rs, i + 1, pos, 0, 1);
    case KW_TO: return scan_to(rs, i + 1, pos, false);
    case KW_THRU: return scan_to(rs, i + 1, pos, true);
    case KW_COPY: return capture(rs, i + 1, pos, true);
    case KW_SET: return capture(rs, i + 1, pos, false);
    case KW_NOT: {
      int64_t probe = pos;
      return !match_item(rs, i + 1, probe);
    }
    case KW_AND: {
      int64_t probe = pos;
      return match_item(rs, i + 1, probe);
    }
    case KW_INTO: return into(rs, i + 1, pos);
    default: return false;  // `|` where a rule was expected
  }
}

// some / any / opt. An attempt that succeeds without advancing ends the
// repetition (it would only repeat itself); so does Z2_LOOP_LIMIT.
bool Parser::repeat(Series* rs, int32_t i, int64_t& pos, int64_t min, int64_t max) {
  Value lit;
  if (literal_rule(rs, i, &lit)) return repeat_literal(&lit, pos, min, max);
  int64_t matched = 0, limit = loop_limit();
  while (max < 0 || matched < max) {
    skip_space(pos);
    int64_t before = pos;
    if (!match_item(rs, i, pos)) {
      pos = before;
      break;
    }
    matched++;
    if (pos <= before || (limit && matched >= limit)) break;
  }
  return matched >= min;
}

// The text rule a repeated item stands for, when it is a char!, string! or
// bitset! (written out or named by a word): matching it runs no code, so
// the word's value cannot change while the repetition lasts and the rule is
// looked up once instead of once per character.
bool Parser::literal_rule(Series* rs, int32_t i, Value* lit) const {
  if (!text_ || i >= rs->length) return false;
  const Value* r = series_at(rs, i);
  if (r->type == T_WORD) {
    if (keyword_of(r) != KW_NONE_WORD) return false;
    r = lookup_word(r);
    if (!r) return false;
  }
  if (r->type != T_CHAR && r->type != T_STRING && r->type != T_BITSET) return false;
  *lit = *r;
  return true;
}

// some / any / opt / n of a text rule: what repeat does, with the rule read
// once and a charset tested in a tight loop.
bool Parser::repeat_literal(const Value* lit, int64_t& pos, int64_t min, int64_t max) {
  int64_t matched = 0, limit = loop_limit();
  if (lit->type == T_BITSET && all_) {
    // No spaces to skip: count the run of member characters.
    const uint8_t* text = bytes();
    const uint8_t* bits = lit->u.ser ? series_bytes(lit->u.ser) : nullptr;
    int64_t nbytes = lit->u.ser ? lit->u.ser->length : 0, n = len();
    while (pos < n && (max < 0 || matched < max)) {
      uint8_t c = text[pos];
      if (!bits || (c >> 3) >= nbytes || !((bits[c >> 3] >> (c & 7)) & 1)) break;
      pos++;
      if (++matched == limit) break;
    }
    return matched >= min;
  }
  while (max < 0 || matched < max) {
    skip_space(pos);
    int64_t after;
    if (!text_literal_at(lit, pos, &after)) break;
    matched++;
    bool moved = after > pos;
    pos = after;
    if (!moved || (limit && matched >= limit)) break;
  }
  return matched >= min;
}

// "n rule": exactly n matches in a row. A count of 0 or less matches the
// item once; a match that consumes nothing stands for all remaining ones.
bool Parser::count_repeat(int64_t n, Series* rs, int32_t i, int64_t& pos) {
  if (n <= 0) return match_item(rs, i, pos);
  int64_t saved = pos;
  Value lit;
  if (literal_rule(rs, i, &lit)) {
    for (int64_t k = 0; k < n; k++) {
      skip_space(pos);
      int64_t after;
      if (!text_literal_at(&lit, pos, &after)) {
        pos = saved;
        return false;
      }
      bool moved = after > pos;
      pos = after;
      if (!moved) break;
    }
    return true;
  }
  for (int64_t k = 0; k < n; k++) {
    skip_space(pos);
    int64_t before = pos;
    if (!match_item(rs, i, pos)) {
      pos = saved;
      return false;
    }
    if (pos <= before) break;
  }
  return true;
}

// Matches a literal text rule (char!, string!, bitset!) at pos without
// moving; *after receives the position past the match.
bool Parser::text_literal_at(const Value* r, int64_t pos, int64_t* after) const {
  int64_t n = len();
  if (r->type == T_STRING) {
    int64_t at = r->index < 0 ? 0 : r->index;
    int64_t m = r->u.ser->length - at;
    if (m < 0) m = 0;
    if (pos > n || m > n - pos) return false;
    const uint8_t* a = bytes() + pos;
    const uint8_t* b = series_bytes(r->u.ser) + at;
    if (cased_) {
      if (m && memcmp(a, b, (size_t)m) != 0) return false;
    } else {
      for (int64_t j = 0; j < m; j++)
        if (fold(a[j]) != fold(b[j])) return false;
    }
    *after = pos + m;
    return true;
  }
  if (pos >= n) return false;
  uint8_t c = bytes()[pos];
  bool ok = false;
  if (r->type == T_CHAR) {
    ok = cased_ ? c == r->u.c : fold(c) == fold(r->u.c);
  } else if (r->type == T_BITSET) {
    Series* bits = r->u.ser;
    ok = bits && (c >> 3) < bits->length && (series_bytes(bits)[c >> 3] >> (c & 7)) & 1;
  }
  if (ok) *after = pos + 1;
  return ok;
}

// to / thru: the first position, from here up to and including the end,
// where the rule matches.
bool Parser::scan_to(Series* rs, int32_t i, int64_t& pos, bool thru) {
  if (i >= rs->length) return false;
  Value r = *series_at(rs, i);
  if (keyword_of(&r) == KW_END) {
    if (pos < len()) pos = len();
    return true;
  }
  // A literal text rule (directly or through a word) cannot run code, so it
  // is searched for without the general matcher.
  if (text_ && r.type == T_WORD && keyword_of(&r) == KW_NONE_WORD) {
    const Value* v = lookup_word(&r);
    if (v && (v->type == T_STRING || v->type == T_CHAR || v->type == T_BITSET)) r = *v;
  }
  if (text_ && (r.type == T_STRING || r.type == T_CHAR || r.type == T_BITSET)) {
    for (int64_t p = pos, after; p <= len(); p++) {
      if (text_literal_at(&r, p, &after)) {
        pos = thru ? after : p;
        return true;
      }
    }
    return false;
  }
  for (int64_t p = pos;; p++) {
    int64_t q = p;
    if (match_item(rs, i, q)) {
      pos = thru ? q : p;
      return true;
    }
    if (p >= len()) return false;
  }
}

// copy word rule / set word rule.
bool Parser::capture(Series* rs, int32_t i, int64_t& pos, bool copy) {
  if (i >= rs->length) return false;
  Value word = *series_at(rs, i);
  if (!is_any_word(word.type)) return false;
  if (!copy && type_ == T_STRING) raise_error("invalid-arg", "set");
  int64_t before = pos;
  if (!match_item(rs, i + 1, pos)) {
    pos = before;
    return false;
  }
  int64_t end = pos < len() ? pos : len();
  int64_t n = end - before;
  Value v;
  init_none(&v);
  if (n > 0) {
    if (copy) {
      Series* s = series_copy(ser_, before, n);
      init_series(&v, type_ == T_STRING ? T_STRING : type_ == T_BINARY ? T_BINARY : T_BLOCK, s);
    } else if (text_) {
      init_integer(&v, bytes()[before]);  // binary input: the first byte
    } else {
      v = *series_at(ser_, before);
    }
  }
  assign_set_word(&word, &v);
  return true;
}

// into rule: the current value's contents must match the rule block to
// their end.
bool Parser::into(Series* rs, int32_t i, int64_t& pos) {
  if (text_ || at_end(pos) || i >= rs->length) return false;
  Value rule = *series_at(rs, i);
  if (rule.type == T_WORD && keyword_of(&rule) == KW_NONE_WORD) {
    const Value* v = lookup_word(&rule);
    if (v) rule = *v;
  }
  if (rule.type != T_BLOCK) return false;
  Value cur = *series_at(ser_, pos);
  if (cur.type != T_STRING && cur.type != T_BINARY && cur.type != T_BLOCK && cur.type != T_PAREN) return false;
  Parser sub(cur.u.ser, cur.index, cur.type, all_, cased_);
  int64_t p = sub.start();
  if (!sub.parse_block(&rule, p) || !sub.at_end(p)) return false;
  pos++;
  return true;
}

bool Parser::match_value(const Value* r, int64_t& pos) {
  if (r->type == T_DATATYPE) return match_type(r->u.dtype, pos);
  if (text_) {
    int64_t after;
    if (r->type != T_STRING && r->type != T_CHAR && r->type != T_BITSET) return false;
    if (!text_literal_at(r, pos, &after)) return false;
    pos = after;
    return true;
  }
  if (at_end(pos)) return false;
  const Value* cur = series_at(ser_, pos);
  bool ok;
  if (is_any_word(cur->type) && is_any_word(r->type)) {
    ok = same_name(cur->u.sym, r->u.sym);
  } else if (!cased_ && cur->type == T_CHAR && r->type == T_CHAR) {
    ok = fold(cur->u.c) == fold(r->u.c);
  } else if (!cased_ && cur->type == T_STRING && r->type == T_STRING) {
    int64_t ai = cur->index < 0 ? 0 : cur->index, bi = r->index < 0 ? 0 : r->index;
    int64_t an = cur->u.ser->length - ai, bn = r->u.ser->length - bi;
    if (an < 0) an = 0;
    if (bn < 0) bn = 0;
    ok = an == bn;
    const uint8_t* a = series_bytes(cur->u.ser) + ai;
    const uint8_t* b = series_bytes(r->u.ser) + bi;
    for (int64_t j = 0; ok && j < an; j++) ok = fold(a[j]) == fold(b[j]);
  } else {
    ok = values_equal(cur, r, false);
  }
  if (ok) pos++;
  return ok;
}

// A datatype matches one element: on blocks the value's type (code 0, the
// any-type code, matches every value); on text char! and integer! match any
// character.
bool Parser::match_type(uint32_t code, int64_t& pos) {
  if (at_end(pos)) return false;
  bool ok = code == 0 || (text_ ? code == T_CHAR || code == T_INTEGER : series_at(ser_, pos)->type == code);
  if (ok) pos++;
  return ok;
}

void Parser::run_paren(const Value* r) {
  Value out;
  do_block_value(&out, r);
  if (throw_kind != TK_NONE) throw ParseUnwind{};
}

void Parser::mark_position(const Value* word, int64_t pos) {
  Value v;
  int64_t at = pos < len() ? pos : len();
  init_series(&v, static_cast<Type>(type_), ser_, (int32_t)at);
  assign_set_word(word, &v);
}

// parse/all with a char!, string! or binary! rule: cut the input text at every
// occurrence of the delimiter.
void split_text(Value* result, const Value* input, const Value* delim) {
  uint8_t one;
  const uint8_t* d;
  int64_t dn;
  if (delim->type == T_CHAR) {
    one = delim->u.c;
    d = &one;
    dn = 1;
  } else {
    int64_t at = delim->index < 0 ? 0 : delim->index;
    dn = delim->u.ser->length - at;
    if (dn < 0) dn = 0;
    d = series_bytes(delim->u.ser) + (dn ? at : 0);
  }
  int64_t at = input->index < 0 ? 0 : input->index;
  int64_t n = input->u.ser->length;
  // The pieces are counted first, so that the block is made at its size
  // (a small one in a single allocation) instead of grown by doubling.
  int64_t pieces = 1;
  if (dn > 0) {
    const uint8_t* text = series_bytes(input->u.ser);
    for (int64_t p = at; p + dn <= n;) {
      const void* hit = memchr(text + p, d[0], (size_t)(n - dn + 1 - p));
      if (!hit) break;
      p = static_cast<const uint8_t*>(hit) - text;
      if (memcmp(text + p, d, (size_t)dn) == 0) {
        pieces++;
        p += dn;
      } else {
        p++;
      }
    }
  }
  Series* out = series_make_exact(SK_VALUES, pieces);
  init_series(result, T_BLOCK, out);
  if (dn == 0) {
    series_append_value(out, input);
    return;
  }
  Value piece;
  int64_t from = at;
  for (int64_t p = at; p + dn <= n;) {
    const uint8_t* text = series_bytes(input->u.ser);
    if (const void* hit = memchr(text + p, d[0], (size_t)(n - dn + 1 - p))) {
      p = static_cast<const uint8_t*>(hit) - text;
    } else {
      break;
    }
    if (memcmp(text + p, d, (size_t)dn) == 0) {
      init_string(&piece, reinterpret_cast<const char*>(text + from), (size_t)(p - from));
      series_append_value(out, &piece);
      p += dn;
      from = p;
    } else {
      p++;
    }
  }
  if (from > n) from = n;
  init_string(&piece, reinterpret_cast<const char*>(series_bytes(input->u.ser) + from), (size_t)(n - from));
  series_append_value(out, &piece);
}

}  // namespace

ZNATIVE(parse) {
  intern_keywords();
  const Value* input = &args[0];
  const Value* rules = &args[1];
  bool all = args.ref(REF(all));
  bool cased = args.ref(REF(case));
  bool text = input->type == T_STRING || input->type == T_BINARY;
  if (!text && input->type != T_BLOCK) {
    init_logic(result, false);
    return;
  }
  if (all && text && (rules->type == T_CHAR || rules->type == T_STRING || rules->type == T_BINARY)) {
    split_text(result, input, rules);
    return;
  }
  if (rules->type != T_BLOCK) {
    init_logic(result, false);
    return;
  }
  Value in = *input, rule_block = *rules;  // the arguments may be overwritten by the rules' code
  Parser parser(in.u.ser, in.index, in.type, all, cased);
  int64_t pos = parser.start();
  bool ok;
  try {
    ok = parser.parse_block(&rule_block, pos) && parser.at_end(pos);
  } catch (ParseUnwind&) {
    return;  // the pending break/return is left for its consumer
  }
  init_logic(result, ok);
}

}  // namespace zorva
