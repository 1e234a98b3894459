// find, select and the replace native. One search core serves all three: it
// picks a window of the series (forward from the position, limited by /part,
// or backward from the position with /reverse), then tries start positions in
// order until the sought value matches. Texts compare without regard to
// ASCII case unless /case; wildcard patterns use * and ? with the single
// backtrack point of the most recent *.
#include "natives/search.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include "core/block_index.h"
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "eval/function.h"
#include "natives/bitset.h"
#include "natives/part.h"
#include "core/compare.h"
#include "text/mold.h"

namespace zorva {

namespace {

inline bool searchable(int t) { return is_string_type(t) || t == T_BINARY || t == T_BLOCK || t == T_PAREN; }
inline bool text_value(int t) { return is_string_type(t) || t == T_BINARY; }

inline bool byte_eq(uint8_t a, uint8_t b, bool cased) { return cased ? a == b : fold_ascii(a) == fold_ascii(b); }

// Matches the pattern at the start of t[0, n); returns the number of text
// bytes consumed, or -1.
int64_t glob_match(const uint8_t* t, int64_t n, const uint8_t* p, int64_t m, const FindOptions& o) {
  int64_t ti = 0, pi = 0, star_p = -1, star_t = 0;
  while (pi < m) {
    if (p[pi] == o.star) {
      star_p = pi++;
      star_t = ti;
      continue;
    }
    if (ti < n && (p[pi] == o.one || byte_eq(p[pi], t[ti], o.cased))) {
      pi++;
      ti++;
      continue;
    }
    if (star_p >= 0 && star_t < n) {  // let the last * take one more character
      ti = ++star_t;
      pi = star_p + 1;
      continue;
    }
    return -1;
  }
  return ti;
}

// The bytes a non-text value is sought as in a text series: its form.
struct Needle {
  const uint8_t* p = nullptr;
  int64_t n = 0;
  uint8_t one = 0;
};

Needle needle_of(const Value* v) {
  Needle nd;
  if (text_value(v->type)) {
    nd.n = series_remaining(v);
    nd.p = nd.n ? text_bytes(v) : nullptr;
    return nd;
  }
  Series* tmp = series_make(SK_CHARS, 16);
  mold_value(tmp, v, false);
  nd.p = series_bytes(tmp);
  nd.n = tmp->length;
  return nd;
}

// Tries start positions of the window in the order the options ask for.
// `try_at(start, &len)` tests one start; `min_len` bounds the last start.
template <class Try>
bool scan(int64_t wstart, int64_t wend, int64_t min_len, const FindOptions& o, bool backward, Try try_at, int64_t* at,
          int64_t* len) {
  if (o.match) {
    if (wstart + min_len <= wend && try_at(wstart, len)) {
      *at = wstart;
      return true;
    }
    return false;
  }
  int64_t last_start = wend - min_len;
  if (!backward) {
    for (int64_t s = wstart; s <= last_start; s++)
      if (try_at(s, len)) {
        *at = s;
        return true;
      }
  } else {
    for (int64_t s = last_start; s >= wstart; s--)
      if (try_at(s, len)) {
        *at = s;
        return true;
      }
  }
  return false;
}

}  // namespace

bool find_value(const Value* s, const Value* value, const FindOptions& o, int64_t* at, int64_t* len) {
  if (!searchable(s->type) || !s->u.ser) return false;
  Series* ser = s->u.ser;
  int64_t length = ser->length;
  int64_t pos = s->index < 0 ? 0 : (s->index > length ? length : s->index);
  int64_t wstart, wend;
  if (o.reverse && !o.match) {
    wstart = 0;
    wend = pos;
  } else {
    wstart = pos;
    wend = pos + (o.part ? part_count(s, o.part) : length - pos);
  }
  bool backward = o.last || o.reverse;

  if (s->type == T_BLOCK || s->type == T_PAREN) {
    const Value* base = series_values(ser);
    if (value->type == T_BLOCK && !o.only) {
      int64_t n = series_remaining(value);
      const Value* seq = n ? series_at(value->u.ser, value->index) : nullptr;
      auto try_at = [&](int64_t st, int64_t* l) {
        for (int64_t i = 0; i < n; i++)
          if (!equal_cased(base + st + i, seq + i, o.cased)) return false;
        *l = n;
        return true;
      };
      return scan(wstart, wend, n, o, backward, try_at, at, len);
    }
    // One element sought forward: the block's index answers when it has
    // one, else the walk (core/block_index.cpp).
    if (!o.match && !backward) {
      *at = block_search(ser, wstart, wend, value, o.cased);
      *len = 1;
      return *at >= 0;
    }
    auto try_at = [&](int64_t st, int64_t* l) {
      *l = 1;
      return equal_cased(base + st, value, o.cased);
    };
    return scan(wstart, wend, 1, o, backward, try_at, at, len);
  }

  const uint8_t* text = series_bytes(ser);
  if (value->type == T_BITSET) {
    auto try_at = [&](int64_t st, int64_t* l) {
      *l = 1;
      return bitset_test(value->u.ser, text[st]);
    };
    return scan(wstart, wend, 1, o, backward, try_at, at, len);
  }
  if (value->type == T_CHAR) {
    uint8_t c = value->u.c;
    auto try_at = [&](int64_t st, int64_t* l) {
      *l = 1;
      return byte_eq(text[st], c, o.cased);
    };
    return scan(wstart, wend, 1, o, backward, try_at, at, len);
  }
  Needle nd = needle_of(value);
  const uint8_t* p = nd.p;
  int64_t m = nd.n;
  if (o.wild && text_value(value->type)) {
    int64_t min_len = 0;
    for (int64_t i = 0; i < m; i++) min_len += p[i] != o.star;
    auto try_at = [&](int64_t st, int64_t* l) {
      int64_t r = glob_match(text + st, wend - st, p, m, o);
      if (r < 0) return false;
      *l = r;
      return true;
    };
    return scan(wstart, wend, min_len, o, backward, try_at, at, len);
  }
  if (o.cased && !backward && !o.match && m > 0) {
    // Plain forward search: let memchr find the candidates.
    const uint8_t* from = text + wstart;
    const uint8_t* stop = text + wend - m;
    while (from <= stop) {
      const void* hit = memchr(from, p[0], stop - from + 1);
      if (!hit) return false;
      const uint8_t* h = static_cast<const uint8_t*>(hit);
      if (memcmp(h, p, m) == 0) {
        *at = h - text;
        *len = m;
        return true;
      }
      from = h + 1;
    }
    return false;
  }
  uint8_t first = m ? fold_ascii(p[0]) : 0;
  auto try_at = [&](int64_t st, int64_t* l) {
    *l = m;
    if (m == 0) return true;
    if (o.cased ? text[st] != p[0] : fold_ascii(text[st]) != first) return false;
    for (int64_t i = 1; i < m; i++)
      if (!byte_eq(text[st + i], p[i], o.cased)) return false;
    return true;
  };
  return scan(wstart, wend, m, o, backward, try_at, at, len);
}

namespace {

// Reads the refinements of find or select.
template <class Row>
FindOptions read_options(NativeArgs& args) {
  FindOptions o;
  Value* v;
  o.cased = args.ref(REF_IN(Row, case));
  o.only = args.ref(REF_IN(Row, only));
  if (args.ref(REF_IN(Row, part), &v)) o.part = v;
  if (args.ref(REF_IN(Row, any))) o.wild = true;
  if (args.ref(REF_IN(Row, with), &v)) {
    o.wild = true;
    if (v->type == T_STRING && series_remaining(v) > 0) {
      o.star = text_bytes(v)[0];
      if (series_remaining(v) > 1) o.one = text_bytes(v)[1];
    }
  }
  if constexpr (std::is_same_v<Row, native_find>) {
    o.match = args.ref(REF_IN(Row, match));
    o.last = args.ref(REF_IN(Row, last));
    o.reverse = args.ref(REF_IN(Row, reverse));
  }
  return o;
}

}  // namespace

ZNATIVE(find) {
  const Value* s = &args[0];
  const Value* value = &args[1];
  FindOptions o = read_options<native_find>(args);
  int64_t at, len;
  if (!find_value(s, value, o, &at, &len)) return;
  *result = *s;
  result->index = (int32_t)(o.match || args.ref(REF(tail)) ? at + len : at);
}

ZNATIVE(select) {
  const Value* s = &args[0];
  const Value* value = &args[1];
  if (s->type == T_OBJECT) {
    if (value->type == T_WORD && s->u.obj)
      if (Value* f = ctx_find_value(s->u.obj, value->u.sym)) *result = *f;
    return;
  }
  if (!(s->type == T_STRING || s->type == T_BLOCK || s->type == T_PAREN)) return;
  FindOptions o = read_options<native_select>(args);
  int64_t at, len;
  if (!find_value(s, value, o, &at, &len)) return;
  int64_t after = at + len;
  Series* ser = s->u.ser;
  if (after >= ser->length) return;
  if (s->type == T_STRING) init_char(result, series_bytes(ser)[after]);
  else *result = *series_at(ser, after);
}

// replace series search replacement: the first occurrence, found as find
// finds it, gives way to the replacement; the result is the series as given.
ZNATIVE(replace_all_text) {
  init_none(result);
  const Value* target = &args[0];
  const Value* sought = &args[1];
  const Value* repl = &args[2];
  auto as_text = [](const Value* v, std::string* out) {
    if (v->type == T_CHAR) {
      out->assign(1, (char)v->u.c);
      return true;
    }
    if (!is_string_type(v->type) || !v->u.ser) return false;
    int64_t n = std::max<int64_t>(0, series_remaining(v));
    out->assign(n ? (const char*)text_bytes(v) : "", (size_t)n);
    return true;
  };
  std::string needle, with;
  if (!is_string_type(target->type) || !target->u.ser || !as_text(sought, &needle) || !as_text(repl, &with)) return;
  *result = *target;
  Series* ser = target->u.ser;
  int64_t start = std::clamp<int64_t>(target->index, 0, ser->length);
  if (needle.empty()) return;
  FindOptions o;
  o.cased = args[3].type == T_LOGIC && args[3].u.logic;
  // Every occurrence: the pieces between them and the replacements go into
  // a new text, which then takes the place of the old content in one change.
  std::string out;
  Value pos = *target;
  pos.index = (int32_t)start;
  int64_t done = -1, at, len;
  while (find_value(&pos, sought, o, &at, &len)) {
    out.append((const char*)series_bytes(ser) + pos.index, (size_t)(at - pos.index));
    out += with;
    done = (int64_t)out.size();
    pos.index = (int32_t)(at + std::max<int64_t>(len, 1));
  }
  if (done < 0) return;
  out.append((const char*)series_bytes(ser) + pos.index, (size_t)(ser->length - pos.index));
  check_series_growth(ser, (int64_t)out.size() - (ser->length - start), "replace");
  int64_t p = series_splice(ser, start, ser->length - start, (int64_t)out.size());
  if (!out.empty()) memcpy(series_bytes(ser) + p, out.data(), out.size());
  if (args[4].type == T_LOGIC && args[4].u.logic) result->index = (int32_t)(start + done);
}

ZNATIVE(replace) {
  const Value* s = &args[0];
  const Value* sought = &args[1];
  const Value* repl = &args[2];
  *result = *s;
  if (!searchable(s->type)) return;
  FindOptions o;
  int64_t at, len;
  if (!find_value(s, sought, o, &at, &len)) return;
  Series* ser = s->u.ser;
  if (s->type == T_BLOCK || s->type == T_PAREN) {
    Value material = *repl;
    int64_t n = repl->type == T_BLOCK ? series_remaining(repl) : 1;
    const Value* src = repl->type == T_BLOCK ? (n ? series_at(repl->u.ser, repl->index) : nullptr) : &material;
    Value* copy = n ? gc_new_array<Value>(n) : nullptr;  // the replacement may live in this very block
    if (n) memcpy(copy, src, n * sizeof(Value));
    check_series_growth(ser, n, "replace");
    int64_t p = series_splice(ser, at, len, n);
    if (n) memcpy(series_at(ser, p), copy, n * sizeof(Value));
    return;
  }
  Series* text = series_make(SK_CHARS, 16);
  if (text_value(repl->type)) series_append_bytes(text, text_bytes(repl), series_remaining(repl));
  else mold_value(text, repl, false);
  check_series_growth(ser, text->length, "replace");
  int64_t p = series_splice(ser, at, len, text->length);
  memcpy(series_bytes(ser) + p, series_bytes(text), text->length);
}

}  // namespace zorva
