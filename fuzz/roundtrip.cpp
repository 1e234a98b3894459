// Fuzz target: `mold` then `load` of what `load` produced. The input is read
// as source text; every top-level value, and the whole loaded block, is
// molded and loaded again, and must come back as one value equal to the
// original (fuzz::same_value) whose mold is the same text again.
//
// Where the syntax cannot carry a value, the check is skipped (the value is
// still molded and loaded, so a crash there is still found). These are the
// exceptions, each a property of the language's text forms:
//  - none!, logic! and unset! values, which only the construction forms
//    #[none], #[true], #[false] and #[unset] produce: mold writes them as the
//    words none, true, false and unset.
//  - decimal! infinities and NaN, which mold as the words inf, -inf and nan.
//    (Finite decimals keep 15 significant digits and money keeps whole cents:
//    they are compared through their molded text.)
//  - negative money!: mold writes "-$1.50", which reads as a word; only
//    "$-1.50" is money in source text.
//  - tuple! values of one or two components ("1.2." is a tuple of two): mold
//    writes "1.2", a decimal.
//  - url!, email!, issue! and tag! values holding a caret or a control
//    character: mold escapes them ("^^", "^/") but the scanner reads these
//    forms without escapes. (A file! name that the plain form cannot hold is
//    molded in the quoted form %"...", which reads escapes: files always
//    come back.)
//  - issue! values from the construction form #[...] that the plain form
//    cannot hold: a delimiter inside, a leading quote, brace or bracket, more
//    than 60 characters, or six hexadecimal digits (which read as a colour
//    tuple).
//  - words whose spelling cannot be written in their own kind: the empty
//    word, a set-word! whose text starts like a number, url or other literal
//    (from "'1:" or ":a@b:"), and words starting with "<" that a later ">" in
//    the molded text turns into a tag.
//  - path! values of a single element (from "a/"): mold writes a word.
//  - time! values (and times of day of dates) of 2^31 hours or more, which
//    minutes or seconds past their limit add to hours read at the 32-bit
//    maximum ("2147483647:99999"): the scanner saturates the hours. The same
//    holds for date! values whose year went past the 32-bit range.
//  - date! values without a time keep a zone offset that mold does not show;
//    the zone is compared only when the date has a time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "harness.h"
#include "core/calendar.h"
#include "text/mold.h"
#include "text/scan.h"

using namespace zorva;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

const char* text_of(const Value* v, size_t* n) {
  Series* s = v->u.ser;
  if (!s || v->index >= s->length) {
    *n = 0;
    return "";
  }
  *n = s->length - (v->index < 0 ? 0 : v->index);
  return series_chars(s) + (v->index < 0 ? 0 : v->index);
}

bool has_caret_or_control(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    if (c == '^' || c < 32 || c == 127) return true;
  }
  return false;
}

bool issue_needs_construction(const char* p, size_t n) {
  if (n > 60 || (n > 0 && (p[0] == '"' || p[0] == '{' || p[0] == '['))) return true;
  bool all_hex = n == 6;
  for (size_t i = 0; i < n; i++) {
    if (is_delimiter((unsigned char)p[i])) return true;
    if (!is_hex(p[i])) all_hex = false;
  }
  return all_hex;
}

// A word written alone must scan back as the same kind and spelling.
bool word_writable(const Value* v) {
  if (!v->u.sym || v->u.sym->len == 0) return false;
  const char* t = v->u.sym->text;
  if (t[0] == '<' && t[1] && !strchr(" \t\n\v\f\r=>", t[1])) return false;
  const char* molded = fuzz::mold_text(v);
  if (!molded) return false;
  Value block;
  load_text(&block, molded);
  if (block.type != T_BLOCK || !block.u.ser || block.u.ser->length != 1) return false;
  const Value* back = series_at(block.u.ser, 0);
  return back->type == v->type && back->u.sym == v->u.sym;
}

// Hours are read as a saturated 32-bit number, so a time whose minutes or
// seconds carried it past that (from "2147483647:99999") cannot be written.
bool hours_beyond_scanner(int64_t secs) {
  uint64_t s = secs < 0 ? 0 - (uint64_t)secs : (uint64_t)secs;
  return s / 3600 > (uint64_t)INT32_MAX;
}

// Years are read the same way: a date that a month or day past its limit
// carried beyond the 32-bit year ("2147483647-13-1") cannot be written.
bool year_beyond_scanner(int64_t day) {
  int64_t y;
  int m, d;
  civil_from_days(day, &y, &m, &d);
  return y > INT32_MAX || y < INT32_MIN;
}

bool inexpressible(const Value* v, int depth = 0) {
  if (depth > 2000) return true;
  switch (v->type) {
    case T_NONE:
    case T_LOGIC:
    case T_UNSET: return true;
    case T_DECIMAL: return !std::isfinite(v->u.d);
    case T_MONEY: return v->u.i < 0;
    case T_TUPLE: return v->count < 3;
    case T_TIME: return hours_beyond_scanner(v->u.time.secs);
    case T_DATE: return year_beyond_scanner(v->date_day) || (v->flag && hours_beyond_scanner(v->u.date.tod));
    default: break;
  }
  if (is_word_type(v->type)) return !word_writable(v);
  if (v->type == T_FILE || v->type == T_URL || v->type == T_EMAIL || v->type == T_TAG || v->type == T_ISSUE) {
    size_t n;
    const char* p = text_of(v, &n);
    if (v->type != T_FILE && has_caret_or_control(p, n)) return true;
    return v->type == T_ISSUE && issue_needs_construction(p, n);
  }
  if (is_block_type(v->type) && v->u.ser) {
    if (is_path_type(v->type) && v->u.ser->length < 2) return true;
    for (int32_t i = v->index < 0 ? 0 : v->index; i < v->u.ser->length; i++)
      if (inexpressible(series_at(v->u.ser, i), depth + 1)) return true;
  }
  return false;
}

[[noreturn]] void report(const char* what, const char* molded, const char* again) {
  fuzz::fail("round trip %s\n  molded:   %s\n  reloaded: %s", what, molded ? molded : "(error)",
             again ? again : "(error)");
}

// The innermost pair of values that differ, for the report.
void first_difference(const Value* a, const Value* b, const Value** da, const Value** db) {
  *da = a;
  *db = b;
  if (a->type != b->type || !is_block_type(a->type) || !a->u.ser || !b->u.ser) return;
  for (int32_t i = 0; i + a->index < a->u.ser->length && i + b->index < b->u.ser->length; i++) {
    const Value* x = series_at(a->u.ser, a->index + i);
    const Value* y = series_at(b->u.ser, b->index + i);
    if (!fuzz::same_value(x, y)) return first_difference(x, y, da, db);
  }
}

// Molds v, loads the text and checks the result.
void round_trip(const Value* v) {
  const char* molded = fuzz::mold_text(v);
  if (!molded) return;  // nesting too deep to write: "stack-overflow" is the answer
  Value block;
  load_text(&block, molded);
  if (inexpressible(v)) return;
  if (block.type != T_BLOCK || !block.u.ser || block.u.ser->length != 1)
    report("gave other than one value", molded, fuzz::mold_text(&block));
  const Value* back = series_at(block.u.ser, 0);
  const char* again = fuzz::mold_text(back);
  if (!fuzz::same_value(v, back)) {
    const Value *a, *b;
    first_difference(v, back, &a, &b);
    fuzz::fail("round trip changed the value\n  molded: %s\n  %s %s became %s %s", molded, type_name(a),
               fuzz::mold_text(a), type_name(b), fuzz::mold_text(b));
  }
  if (!again || strcmp(molded, again) != 0) report("changed the text", molded, again);
}

struct Input {
  const char* text;
  size_t size;
};

void check_all(void* p) {
  auto* in = static_cast<Input*>(p);
  Value block;
  load_text(&block, in->text, in->size, nullptr);
  if (block.type != T_BLOCK || !block.u.ser) return;
  for (int32_t i = 0; i < block.u.ser->length; i++) round_trip(series_at(block.u.ser, i));
  round_trip(&block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Input in{text.c_str(), size};
  if (!fuzz::guarded(check_all, &in) && strcmp(error_state.id, "stack-overflow") != 0 &&
      strcmp(error_state.id, "no-memory") != 0) {
    fuzz::fail("round trip raised %s %s %s", error_state.id, error_state.arg1 ? error_state.arg1 : "",
               error_state.arg2 ? error_state.arg2 : "");
  }
  return 0;
}
