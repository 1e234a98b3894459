// Changing series and building new ones from them: insert, append, change,
// remove, clear, copy, reverse, the case converters, trim, split, collect and
// keep. Material that comes from the very series being changed is copied
// aside first, because opening a gap may move or overwrite it. Growth is
// checked against the series limit before any memory is asked for, so an
// absurd /dup count is a script error rather than a failed allocation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "core/context.h"
#include "core/copy.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/arith.h"
#include "core/compare.h"
#include "natives/part.h"
#include "natives/port_action.h"
#include "natives/series_modify.h"
#include "text/mold.h"

namespace zorva {

namespace {

inline bool value_series(int t) { return t == T_BLOCK || t == T_PAREN; }

// A count argument (/dup): integers as they are, decimals truncated, anything
// else as if the refinement were absent.
int64_t read_count(const Value* v) {
  if (v->type == T_INTEGER) return v->u.i;
  if (v->type == T_DECIMAL) return truncate64(v->u.d);
  return 1;
}

// Bytes that a value contributes to a text or binary series. Points either
// into the value's own series (when that is not the destination) or into a
// private buffer.
struct Material {
  const uint8_t* p = nullptr;
  int64_t n = 0;
  uint8_t one = 0;
};

void form_into(Series* out, const Value* v) { mold_value(out, v, false); }

// Text series receive the form of the value; a block gives the forms of its
// elements from its position without separators. A binary receives binary
// bytes, char bytes and raw characters of string-like values, the form of the
// rest. Texts whose form is their raw characters skip the molder.
Material material_of(const Value* v, bool into_binary, bool join_block, const Series* dst) {
  Material m;
  int t = v->type;
  bool raw = into_binary ? (t == T_BINARY || t == T_STRING || t == T_FILE || t == T_URL || t == T_EMAIL || t == T_TAG)
                         : (t == T_STRING || t == T_FILE || t == T_URL || t == T_EMAIL || t == T_ISSUE);
  if (t == T_CHAR) {
    m.one = v->u.c;
    m.p = &m.one;
    m.n = 1;
    return m;
  }
  if (raw) {
    m.n = series_remaining(v);
    if (m.n == 0) return m;
    m.p = text_bytes(v);
    if (v->u.ser == dst) {  // inserting a series into itself
      uint8_t* copy = static_cast<uint8_t*>(gc_alloc_atomic(m.n));
      memcpy(copy, m.p, m.n);
      m.p = copy;
    }
    return m;
  }
  Series* tmp = series_make(SK_CHARS, 32);
  if (join_block && t == T_BLOCK) {
    int64_t n = series_remaining(v);
    for (int64_t i = 0; i < n; i++) {
      // Re-read the cell each time: forming may run script code in principle,
      // and the block may not stay where it was.
      if (v->index + i >= v->u.ser->length) break;
      Value e = *series_at(v->u.ser, v->index + i);
      form_into(tmp, &e);
    }
  } else {
    form_into(tmp, v);
  }
  m.p = series_bytes(tmp);
  m.n = tmp->length;
  return m;
}

// Values that a value contributes to a block: the elements of a block from its
// position (with their new-line marks) unless `only`, else the value itself.
struct ValueMaterial {
  const Value* v = nullptr;
  const uint8_t* marks = nullptr;  // null: all marks clear
  int64_t n = 0;
};

ValueMaterial values_of(const Value* value, bool only, const Series* dst) {
  ValueMaterial m;
  if (value->type == T_BLOCK && !only) {
    m.n = series_remaining(value);
    if (m.n == 0) return m;
    m.v = series_at(value->u.ser, value->index);
    m.marks = value->u.ser->breaks ? value->u.ser->breaks + value->index : nullptr;
    if (value->u.ser == dst) {
      Value* vc = gc_new_array<Value>(m.n);
      memcpy(vc, m.v, m.n * sizeof(Value));
      m.v = vc;
      if (m.marks) {
        uint8_t* mc = static_cast<uint8_t*>(gc_alloc_atomic(m.n));
        memcpy(mc, m.marks, m.n);
        m.marks = mc;
      }
    }
  } else {
    m.v = value;
    m.n = 1;
  }
  return m;
}

int64_t clamp_index(const Value* s) {
  int64_t p = s->index;
  if (p < 0) p = 0;
  if (p > s->u.ser->length) p = s->u.ser->length;
  return p;
}

// n * dup elements, or an "out-of-range" error when that is beyond any series.
int64_t total_size(const Series* s, int64_t n, int64_t dup, const char* who) {
  if (n <= 0 || dup <= 0) return 0;
  int64_t total;
  if (__builtin_mul_overflow(n, dup, &total)) total = INT64_MAX;  // reported as asked, saturated
  check_series_growth(s, total, who);
  return total;
}

// Inserts material `dup` times at pos; returns the position after it.
int64_t put_bytes(Series* s, int64_t pos, const Material& m, int64_t dup, const char* who) {
  int64_t total = total_size(s, m.n, dup, who);
  if (total == 0) return pos;
  pos = series_open_gap(s, pos, total);
  uint8_t* d = series_bytes(s) + pos;
  for (int64_t r = 0; r < dup; r++, d += m.n) memcpy(d, m.p, m.n);
  return pos + total;
}

int64_t put_values(Series* s, int64_t pos, const ValueMaterial& m, int64_t dup, bool keep_marks, const char* who) {
  int64_t total = total_size(s, m.n, dup, who);
  if (total == 0) return pos;
  pos = series_open_gap(s, pos, total);  // marks of the gap are clear
  for (int64_t r = 0; r < dup; r++) {
    int64_t at = pos + r * m.n;
    memcpy(series_at(s, at), m.v, m.n * sizeof(Value));
    if (keep_marks && m.marks && s->breaks)
      for (int64_t i = 0; i < m.n; i++) s->breaks[at + i] = m.marks[i] ? 1 : 0;
  }
  return pos + total;
}

int64_t dup_count(NativeArgs& args, RefId dup) {
  Value* d;
  return args.ref(dup, &d) ? read_count(d) : 1;
}

}  // namespace

ZNATIVE(insert) {
  if (port_action(PortAction::Insert, result, args)) return;
  const Value* s = &args[0];
  const Value* value = &args[1];
  *result = *s;
  int t = s->type;
  if (!(value_series(t) || is_string_type(t) || t == T_BINARY)) return;
  int64_t dup = dup_count(args, REF(dup));
  int64_t pos = clamp_index(s);
  if (value_series(t)) {
    ValueMaterial m = values_of(value, args.ref(REF(only)), s->u.ser);
    result->index = (int32_t)put_values(s->u.ser, pos, m, dup, true, "insert");
  } else if (t == T_BINARY) {
    Material m = material_of(value, true, false, s->u.ser);
    put_bytes(s->u.ser, pos, m, dup, "insert");
  } else {
    Material m = material_of(value, false, true, s->u.ser);
    result->index = (int32_t)put_bytes(s->u.ser, pos, m, dup, "insert");
  }
}

// append puts its material where `insert tail` would and answers the series
// at its head: the same work as the script definition it replaces, without a
// user-function call and four native calls per value (what a loop that
// builds a string or a block pays for each element).
ZNATIVE(append) {
  if (port_action(PortAction::Append, result, args)) return;
  append_value(result, &args[0], &args[1], args.ref(REF(only)));
}

void append_value(Value* result, const Value* s, const Value* value, bool only) {
  *result = *s;
  int t = s->type;
  if (!(value_series(t) || is_string_type(t) || t == T_BINARY) || !s->u.ser) return;
  Series* ser = s->u.ser;
  result->index = 0;
  if (value_series(t)) {
    put_values(ser, ser->length, values_of(value, only, ser), 1, true, "insert");
  } else if (t == T_BINARY) {
    put_bytes(ser, ser->length, material_of(value, true, false, ser), 1, "insert");
  } else {
    put_bytes(ser, ser->length, material_of(value, false, true, ser), 1, "insert");
  }
}

ZNATIVE(change) {
  const Value* s = &args[0];
  const Value* value = &args[1];
  *result = *s;
  int t = s->type;
  // Binaries change like text, taking the same material that insert puts
  // into a binary: leaving them unchanged would report success for nothing.
  if (!(value_series(t) || is_string_type(t) || t == T_BINARY)) return;
  Series* ser = s->u.ser;
  Value* range;
  int64_t k = args.ref(REF(part), &range) ? part_count(s, range) : 1;
  int64_t pos = clamp_index(s);
  int64_t remaining = ser->length - pos;
  // The removal and the insertion move the tail once (not at all when the
  // material has the length it replaces), so that replacing every occurrence
  // in a long series stays linear. A series that would grow past the limit
  // loses the part and then reports the error, as removing first would.
  if (is_string_type(t) || t == T_BINARY) {
    Material m = material_of(value, t == T_BINARY, t != T_BINARY, ser);
    int64_t removed = std::min(k, remaining);
    if (m.n > series_limit(ser->kind) - (ser->length - removed)) {
      series_remove(ser, pos, removed);
      result->index = (int32_t)put_bytes(ser, pos, m, 1, "change");
      return;
    }
    int64_t p = series_splice(ser, pos, removed, m.n);
    if (m.n) memcpy(series_bytes(ser) + p, m.p, m.n);
    result->index = (int32_t)(p + m.n);
    return;
  }
  int64_t dup = dup_count(args, REF(dup));
  if (dup <= 0) return;
  ValueMaterial m = values_of(value, args.ref(REF(only)), ser);
  // Each round removes the next k elements and puts the material in their
  // place; the removals are consecutive, so do them at once.
  int64_t removed = (k > 0 && dup > remaining / k) ? remaining : std::min(remaining, k * dup);
  int64_t total;
  if (m.n <= 0 || __builtin_mul_overflow(m.n, dup, &total) ||
      total > series_limit(ser->kind) - (ser->length - removed)) {
    series_remove(ser, pos, removed);
    result->index = (int32_t)put_values(ser, pos, m, dup, false, "change");
    return;
  }
  if (total == removed) {
    // As many cells as were there (a value put in place of a value, what
    // a dictionary's update does): written over, nothing moves.
    series_written(ser, pos, total);
    for (int64_t r = 0; r < dup; r++) memcpy(series_at(ser, pos + r * m.n), m.v, m.n * sizeof(Value));
    if (ser->breaks) memset(ser->breaks + pos, 0, total);
    result->index = (int32_t)(pos + total);
    return;
  }
  int64_t p = series_splice(ser, pos, removed, total);
  for (int64_t r = 0; r < dup; r++) memcpy(series_at(ser, p + r * m.n), m.v, m.n * sizeof(Value));
  result->index = (int32_t)(p + total);
}

ZNATIVE(remove) {
  const Value* s = &args[0];
  *result = *s;
  int t = s->type;
  if (!(t == T_BLOCK || is_string_type(t) || t == T_BINARY)) return;
  Value* range;
  int64_t k = args.ref(REF(part), &range) ? part_count(s, range) : 1;
  series_remove(s->u.ser, s->index, k);
}

ZNATIVE(clear) {
  const Value* s = &args[0];
  *result = *s;
  int t = s->type;
  if (!(t == T_BLOCK || is_string_type(t) || t == T_BINARY)) return;
  if (s->index >= 0 && s->index < s->u.ser->length) series_set_length(s->u.ser, s->index);
}

ZNATIVE(copy) {
  if (port_action(PortAction::Copy, result, args)) return;
  const Value* v = &args[0];
  int t = v->type;
  if (is_string_type(t) || t == T_BINARY || value_series(t)) {
    Value* range;
    int64_t n = args.ref(REF(part), &range) ? part_count(v, range) : series_remaining(v);
    int64_t from = v->index < v->u.ser->length ? v->index : v->u.ser->length;
    Series* c;
    if (value_series(t) && args.ref(REF(deep))) c = copy_deep(v->u.ser, (int32_t)from, (int32_t)n, true);
    else c = series_copy(v->u.ser, from, n);
    init_series(result, (Type)t, c, 0);
    return;
  }
  if (t == T_OBJECT && v->u.obj) {
    Context* src = v->u.obj;
    Context* c = ctx_make(src->parent);
    for (int32_t i = 0; i < src->count; i++) ctx_append(c, src->names[i], ctx_slot(src, i));
    init_object(result, c);
    return;
  }
  *result = *v;
}

ZNATIVE(reverse) {
  const Value* v = &args[0];
  *result = *v;
  int t = v->type;
  if (t == T_PAIR) {
    init_pair(result, v->u.pair.y, v->u.pair.x);
    return;
  }
  if (!(t == T_BLOCK || is_string_type(t) || t == T_BINARY)) return;
  Series* s = v->u.ser;
  int64_t len = s->length;
  int64_t from = v->index;
  int64_t end = len;
  Value* range;
  if (args.ref(REF(part), &range)) {
    if (range->type == T_INTEGER || range->type == T_DECIMAL) {
      int64_t r = range->type == T_INTEGER ? range->u.i : truncate64(range->u.d);
      end = r < len - from ? from + r : len;  // no overflow for any r
    } else if ((has_series(range->type) && range->type != T_BITSET) || range->type == T_IMAGE) {
      end = range->index;
    }
  }
  if (end > len) end = len;
  if (from < 0 || from >= end) return;
  series_written(s, from, end - from);
  if (t == T_BLOCK) std::reverse(series_at(s, from), series_at(s, end));  // marks stay with their slots
  else std::reverse(series_bytes(s) + from, series_bytes(s) + end);
}

template <class Row>
static void convert_case(Value* result, NativeArgs& args, bool upper) {
  const Value* v = &args[0];
  if (v->type == T_CHAR) {
    init_char(result, upper ? upper_ascii(v->u.c) : fold_ascii(v->u.c));
    return;
  }
  if (v->type != T_STRING) {
    *result = *v;
    return;
  }
  Value* range;
  int64_t k = args.ref(REF_IN(Row, part), &range) ? part_count(v, range) : series_remaining(v);
  int64_t from = v->index < v->u.ser->length ? v->index : v->u.ser->length;
  Series* c = series_copy(v->u.ser, from, series_remaining(v));
  uint8_t* p = series_bytes(c);
  for (int64_t i = 0; i < k; i++) p[i] = upper ? upper_ascii(p[i]) : fold_ascii(p[i]);
  init_series(result, T_STRING, c, 0);
}

ZNATIVE(uppercase) { convert_case<native_uppercase>(result, args, true); }
ZNATIVE(lowercase) { convert_case<native_lowercase>(result, args, false); }

// trim: always a new string of the characters after the position.
namespace {

struct TrimSet {
  bool in[256] = {};
  TrimSet() { in[(uint8_t)' '] = in[(uint8_t)'\t'] = in[(uint8_t)'\r'] = in[(uint8_t)'\n'] = true; }
};

bool is_edge_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void trim_auto(Series* out, const uint8_t* p, int64_t n) {
  // Drop leading lines that hold only spaces, tabs and CRs.
  int64_t start = 0;
  for (;;) {
    int64_t i = start;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r')) i++;
    if (i < n && p[i] == '\n') {
      start = i + 1;
      continue;
    }
    if (i == n) start = n;
    break;
  }
  int64_t indent = 0;
  while (start + indent < n && (p[start + indent] == ' ' || p[start + indent] == '\t')) indent++;
  int64_t i = start;
  while (i < n) {
    int64_t cut = 0;
    while (cut < indent && i < n && (p[i] == ' ' || p[i] == '\t')) {
      i++;
      cut++;
    }
    int64_t e = i;
    while (e < n && p[e] != '\n') e++;
    if (e < n) e++;  // keep the line break
    series_append_bytes(out, p + i, e - i);
    i = e;
  }
}

}  // namespace

ZNATIVE(trim) {
  const Value* v = &args[0];
  if (v->type != T_STRING) {
    *result = *v;
    return;
  }
  int64_t n = series_remaining(v);
  const uint8_t* p = n ? text_bytes(v) : nullptr;
  Series* out = series_make(SK_CHARS, n);
  TrimSet set;
  Value* with;
  bool has_with = args.ref(REF(with), &with);
  if (has_with) {
    if (with->type == T_CHAR) set.in[with->u.c] = true;
    else if (with->type == T_STRING)
      for (int64_t i = 0, m = series_remaining(with); i < m; i++) set.in[text_bytes(with)[i]] = true;
  }
  bool lines = args.ref(REF(lines));
  if (args.ref(REF(all)) || has_with) {
    for (int64_t i = 0; i < n; i++)
      if (!set.in[p[i]]) series_append_byte(out, p[i]);
  } else if (args.ref(REF(auto))) {
    trim_auto(out, p, n);
  } else if (!lines) {
    bool head = args.ref(REF(head)), tail = args.ref(REF(tail));
    if (!head && !tail) head = tail = true;
    int64_t b = 0, e = n;
    if (head)
      while (b < e && is_edge_space(p[b])) b++;
    if (tail)
      while (e > b && is_edge_space(p[e - 1])) e--;
    series_append_bytes(out, p + b, e - b);
  } else {
    bool pending = false;
    for (int64_t i = 0; i < n; i++) {
      if (set.in[p[i]]) {
        pending = out->length > 0;
        continue;
      }
      if (pending) series_append_byte(out, ' ');
      pending = false;
      series_append_byte(out, p[i]);
    }
  }
  init_series(result, T_STRING, out, 0);
}

ZNATIVE(split) {
  const Value* v = &args[0];
  const Value* d = &args[1];
  uint8_t delim = ' ';
  if (d->type == T_CHAR) delim = d->u.c;
  else if (d->type == T_STRING && series_remaining(d) > 0) delim = text_bytes(d)[0];
  init_block(result);
  if (v->type != T_STRING) return;
  int64_t n = series_remaining(v);
  Series* out = result->u.ser;
  int64_t start = 0;
  for (int64_t i = 0;; i++) {
    const char* p = n ? reinterpret_cast<const char*>(text_bytes(v)) : "";
    if (i == n || (uint8_t)p[i] == delim) {
      Value piece;
      init_string(&piece, p + start, (size_t)(i - start));
      series_append_value(out, &piece);
      start = i + 1;
      if (i == n) break;
    }
  }
}

ZNATIVE(detab) { *result = *&args[0]; }
ZNATIVE(entab) { *result = *&args[0]; }
ZNATIVE(new_line) { *result = *&args[0]; }
ZNATIVE(new_line_q) { init_logic(result, false); }

// collect and keep share one process-wide state, saved and restored around
// every collect so that nested collects each get their own block.
namespace {
static constexpr bool& collecting = interp.collecting;
static constexpr Value& collect_output = interp.collect_output;

struct CollectScope {
  bool saved_flag;
  Value saved_out;
  CollectScope() : saved_flag(collecting), saved_out(collect_output) {}
  ~CollectScope() {
    collecting = saved_flag;
    collect_output = saved_out;
  }
};
}  // namespace

ZNATIVE(collect) {
  const Value* body = &args[0];
  Value out;
  init_block(&out);
  {
    CollectScope scope;
    collecting = true;
    collect_output = out;
    if (body->type == T_BLOCK || body->type == T_PAREN) {
      Value ignored;
      do_block_value(&ignored, body);
    }
  }
  *result = out;
}

ZNATIVE(keep) {
  const Value* v = &args[0];
  if (collecting && collect_output.type == T_BLOCK) series_append_value(collect_output.u.ser, v);
  *result = *v;
}

}  // namespace zorva
