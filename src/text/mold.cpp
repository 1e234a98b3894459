// The molder: one recursive writer with a mold flag. Molding writes source text
// that the scanner reads back; forming writes plain text for people. Output is
// appended straight to a characters series; scalar types are written by
// mold_scalar.cpp, containers (blocks, paths, objects, ports, functions) here.
//
// Nesting is bounded three ways. The object guard list (64 contexts) writes an
// object met again inside itself as "make object! [...]". Every container the
// writer is inside is also on an open list of (series or context, position):
// meeting the same one again can only recurse forever, so blocks raise
// "stack-overflow" at once (before the indentation of a deep cycle could
// exhaust memory) and objects past the 64-entry list write the marker text.
// DepthGuard stops nesting that is merely very deep.
#include "text/mold.h"
#include <cstring>
#include <unordered_set>
#include <vector>
#include "core/context.h"
#include "core/spelling.h"
#include "core/error.h"
#include "core/depth.h"
#include "core/func_record.h"
#include "core/series.h"
#include "text/mold_out.h"

namespace zorva {

void (*mold_struct_bytes)(Series* out, const Value* v) = nullptr;

namespace {

struct OpenHash {
  size_t operator()(const OpenEntry& e) const {
    return std::hash<const void*>()(e.what) ^ ((size_t)(uint32_t)e.index * 0x9E3779B97F4A7C15ull);
  }
};
// Containers being written now. The entries point to data reachable from the
// value being written, so plain (uncollected) memory is fine here. The first
// few levels are scanned; deeper ones are also kept in a hash set, so that
// very deep data costs constant time per level.
constexpr size_t OPEN_SCANNED = 32;
constexpr std::vector<OpenEntry>& open_list = interp.mold_open;

}  // namespace

struct OpenSet : std::unordered_set<OpenEntry, OpenHash> {};

namespace {

// Made on the first container nested deeper than OPEN_SCANNED.
OpenSet& open_deep() {
  if (!interp.mold_open_deep) interp.mold_open_deep = new OpenSet;
  return *interp.mold_open_deep;
}

bool is_open(const void* what, int32_t index) {
  OpenEntry key{what, index};
  size_t n = open_list.size() < OPEN_SCANNED ? open_list.size() : OPEN_SCANNED;
  for (size_t i = 0; i < n; i++)
    if (open_list[i] == key) return true;
  return open_list.size() > OPEN_SCANNED && open_deep().count(key);
}

struct OpenMark {
  OpenMark(const void* what, int32_t index) {
    if (open_list.size() >= OPEN_SCANNED) open_deep().insert({what, index});
    open_list.push_back({what, index});
  }
  ~OpenMark() {
    OpenEntry e = open_list.back();
    open_list.pop_back();
    if (open_list.size() >= OPEN_SCANNED) open_deep().erase(e);
  }
};

// Restores the indentation depth on every exit, errors included.
struct DepthRestore {
  int saved;
  DepthRestore() : saved(mold_depth) {}
  ~DepthRestore() { mold_depth = saved; }
};

// Adds a context to the guard list while it is written (when there is room).
struct GuardEntry {
  bool added;
  explicit GuardEntry(Context* c) : added(interp.mold_guard_count < MOLD_GUARDS) {
    if (added) interp.mold_guards[interp.mold_guard_count++] = c;
  }
  ~GuardEntry() {
    if (added && interp.mold_guard_count > 0) interp.mold_guard_count--;
  }
};

bool in_guard_list(const Context* c) {
  for (int i = 0; i < interp.mold_guard_count; i++)
    if (interp.mold_guards[i] == c) return true;
  return false;
}

const char* const port_field_names[45] = {
    "scheme",      "host",      "port-id",       "user",           "pass",
    "target",      "path",      "proxy",         "access",         "allow",
    "buffer-size", "limit",     "handler",       "status",         "size",
    "date",        "url",       "sub-port",      "locals",         "state",
    "timeout",     "local-ip",  "local-service", "remote-service", "last-remote-service",
    "direction",   "key",       "strength",      "algorithm",      "block-chaining",
    "init-vector", "padding",   "async-modes",   "remote-ip",      "local-port",
    "remote-port", "backlog",   "device",        "speed",          "data-bits",
    "parity",      "stop-bits", "rts-cts",       "user-data",      "awake"};

}  // namespace

static void write_value(Series* out, const Value* v, bool mold);

static inline void out_spelling(Series* out, const Spelling* s) {
  if (s) out_bytes(out, s->text, s->len);
  else out_byte(out, '?');
}

// First element a block value writes; a position past the tail writes none.
static inline int32_t series_start(const Value* v) { return v->index < 0 ? 0 : v->index; }

// block! and paren!: brackets, one space between elements, line breaks where
// the elements carry new-line marks, indented four spaces a level.
static void mold_block(Series* out, const Value* v) {
  bool paren = v->type == T_PAREN;
  Series* s = v->u.ser;
  if (!s) {
    out_cstr(out, paren ? "()" : "[]");
    return;
  }
  DepthGuard guard;
  int32_t start = series_start(v);
  if (is_open(s, start)) raise_error("stack-overflow");
  OpenMark mark(s, start);
  DepthRestore restore;
  int d = mold_depth;
  out_byte(out, paren ? '(' : '[');
  bool any_break = false;
  for (int32_t i = start; i < s->length; i++) {
    if (i > start) out_byte(out, ' ');
    if (s->breaks && s->breaks[i]) {
      any_break = true;
      out_newline_indent(out, d + 1);
    }
    Value e = *series_at(s, i);
    mold_depth = d + 1;
    write_value(out, &e, true);
  }
  mold_depth = d;
  if (any_break || s->tail_break) out_newline_indent(out, d);
  // "<]" would load as the start of a tag: the word < ends with a space.
  if (out->length > 0 && series_chars(out)[out->length - 1] == '<') out_byte(out, ' ');
  out_byte(out, paren ? ')' : ']');
}

// Formed block contents: no brackets (nested blocks neither), parens keep
// theirs, new-line marks ignored.
static void form_items(Series* out, const Value* v) {
  Series* s = v->u.ser;
  if (!s) return;
  DepthGuard guard;
  int32_t start = series_start(v);
  if (is_open(s, start)) raise_error("stack-overflow");
  OpenMark mark(s, start);
  for (int32_t i = start; i < s->length; i++) {
    if (i > start) out_byte(out, ' ');
    Value e = *series_at(s, i);
    if (e.type == T_BLOCK) {
      form_items(out, &e);
    } else if (e.type == T_PAREN) {
      out_byte(out, '(');
      form_items(out, &e);
      out_byte(out, ')');
    } else {
      write_value(out, &e, false);
    }
  }
}

// Paths ignore their position and write every element, separated by "/".
static void mold_path(Series* out, const Value* v) {
  if (v->type == T_GET_PATH) out_byte(out, ':');
  else if (v->type == T_LIT_PATH) out_byte(out, '\'');
  if (Series* s = v->u.ser) {
    for (int32_t i = 0; i < s->length; i++) {
      if (i) out_byte(out, '/');
      const Value* e = series_at(s, i);
      switch (e->type) {
        case T_INTEGER: out_int(out, e->u.i); break;
        case T_WORD: out_spelling(out, e->u.sym); break;
        case T_GET_WORD:
          out_byte(out, ':');
          out_spelling(out, e->u.sym);
          break;
        case T_LIT_WORD:
          out_byte(out, '\'');
          out_spelling(out, e->u.sym);
          break;
        case T_SET_WORD:
          out_spelling(out, e->u.sym);
          out_byte(out, ':');
          break;
        case T_REFINEMENT:
          out_spelling(out, e->u.sym);
          out_byte(out, '/');
          break;
        default: out_byte(out, '?'); break;
      }
    }
  }
  if (v->type == T_SET_PATH) out_byte(out, ':');
}

// A field value as objects and ports write it: a word as a lit-word, so that
// evaluating the text gives the word back.
static void write_field_value(Series* out, const Value* field, bool mold) {
  Value v = *field;
  if (v.type == T_WORD) v.type = T_LIT_WORD;
  write_value(out, &v, mold);
}

static void mold_port(Series* out, Context* c, bool mold) {
  if (in_guard_list(c) || is_open(c, 0)) {
    out_cstr(out, "make port! [...]");
    return;
  }
  DepthGuard guard;
  GuardEntry entry(c);
  OpenMark mark(c, 0);
  DepthRestore restore;
  int f = mold_depth;
  if (mold) {
    out_cstr(out, "make port! [");
    mold_depth = f + 1;
  }
  static Spelling* names[45];
  for (int i = 0; i < 45; i++) {
    if (!names[i]) names[i] = intern(port_field_names[i]);
    const Value* field = ctx_find_value(c, names[i]);
    Value none_cell{};
    if (!field) field = &none_cell;
    if (mold) out_newline_indent(out, f + 1);
    else if (i) out_newline_indent(out, f);
    out_bytes(out, names[i]->text, names[i]->len);
    out_bytes(out, ": ", 2);
    int level = mold_depth;
    if (!mold && field->type == T_WORD) out_spelling(out, field->u.sym);
    else write_field_value(out, field, true);
    mold_depth = level;
  }
  mold_depth = f;
  if (mold) {
    out_newline_indent(out, f);
    out_byte(out, ']');
  } else {
    out_byte(out, '\n');
  }
}

static void mold_object(Series* out, Context* c, bool mold) {
  if (!c) {
    out_cstr(out, "make object! []");
    return;
  }
  if (is_port_context(c)) {
    mold_port(out, c, mold);
    return;
  }
  if (in_guard_list(c) || is_open(c, 0)) {
    out_cstr(out, "make object! [...]");
    return;
  }
  DepthGuard guard;
  GuardEntry entry(c);
  OpenMark mark(c, 0);
  DepthRestore restore;
  int f = mold_depth, e = f + 1;
  out_cstr(out, "make object! [");
  for (int32_t i = 0; i < c->count; i++) {
    const Spelling* name = c->names[i];
    if (name && strcmp(name->text, "self") == 0) continue;
    out_newline_indent(out, e);
    out_spelling(out, name);
    out_bytes(out, ": ", 2);
    mold_depth = e;
    Value field = c->slots[i];  // a copy: the context may grow meanwhile
    write_field_value(out, &field, mold);
  }
  mold_depth = f;
  out_newline_indent(out, f);
  out_byte(out, ']');
}

static void mold_function(Series* out, const Value* v) {
  const FuncRec* f = v->u.fn;
  if (!f) {
    out_cstr(out, "?function");
    return;
  }
  DepthGuard guard;
  Value spec = f->shape->spec, body = *function_body_view(f);
  body.ctx = nullptr;
  out_cstr(out, "func ");
  write_value(out, &spec, true);
  write_value(out, &body, true);
}

static void write_text(Series* out, const Value* v, bool mold) {
  size_t n;
  const char* p = text_from(v, &n);
  switch (v->type) {
    case T_STRING:
      if (mold) mold_string(out, p, n);
      else out_bytes(out, p, n);
      return;
    case T_FILE:
      if (!mold) break;
      mold_file(out, p, n);
      return;
    case T_ISSUE:
      if (mold) out_byte(out, '#');
      break;
    case T_TAG: out_byte(out, '<'); break;
    default: break;
  }
  if (mold) mold_escaped(out, p, n);
  else out_bytes(out, p, n);
  if (v->type == T_TAG) out_byte(out, '>');
}

static void write_value(Series* out, const Value* v, bool mold) {
  switch (v->type) {
    case T_NONE: out_bytes(out, "none", 4); return;
    case T_UNSET: out_bytes(out, "unset", 5); return;
    case T_LOGIC:
      if (v->u.logic) out_bytes(out, "true", 4);
      else out_bytes(out, "false", 5);
      return;
    case T_INTEGER: out_int(out, v->u.i); return;
    case T_DECIMAL: mold_decimal(out, v->u.d, mold_exact_numbers); return;
    case T_CHAR: mold_char(out, v->u.c, mold); return;
    case T_TUPLE: mold_tuple(out, v); return;
    case T_PAIR:
      out_int(out, v->u.pair.x);
      out_byte(out, 'x');
      out_int(out, v->u.pair.y);
      return;
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:
    case T_TAG: write_text(out, v, mold); return;
    case T_BINARY: {
      Series* s = v->u.ser;
      int64_t i = v->index < 0 ? 0 : v->index;
      if (!s || i > s->length) i = s ? s->length : 0;
      mold_binary(out, s ? series_bytes(s) + i : nullptr, s ? (size_t)(s->length - i) : 0);
      return;
    }
    case T_BLOCK:
      if (mold) mold_block(out, v);
      else form_items(out, v);
      return;
    case T_PAREN:
      if (mold) {
        mold_block(out, v);
      } else {
        out_byte(out, '(');
        form_items(out, v);
        out_byte(out, ')');
      }
      return;
    case T_WORD: out_spelling(out, v->u.sym); return;
    case T_SET_WORD:
      out_spelling(out, v->u.sym);
      if (mold) out_byte(out, ':');
      return;
    case T_GET_WORD:
      if (mold) out_byte(out, ':');
      out_spelling(out, v->u.sym);
      return;
    case T_LIT_WORD:
      if (mold) out_byte(out, '\'');
      out_spelling(out, v->u.sym);
      return;
    case T_REFINEMENT:
      if (mold) out_byte(out, '/');
      out_spelling(out, v->u.sym);
      return;
    case T_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
    case T_LIT_PATH: mold_path(out, v); return;
    case T_OBJECT: mold_object(out, v->u.obj, mold); return;
    case T_FUNCTION: mold_function(out, v); return;
    case T_NATIVE: out_cstr(out, "?native"); return;
    case T_DATATYPE: {
      const char* name = type_name(v);
      size_t n = strlen(name);
      if (!mold && n > 1 && name[n - 1] == '!') n--;
      out_bytes(out, name, n);
      return;
    }
    case T_ERROR: {
      const char* id = v->u.err && v->u.err->id ? v->u.err->id : "error";
      out_cstr(out, "make error! \"");
      out_cstr(out, id);
      out_byte(out, '"');
      return;
    }
    case T_TIME: mold_time(out, v->u.time.secs, v->u.time.ns); return;
    case T_DATE: mold_date(out, v); return;
    case T_MONEY: mold_money(out, v->u.i, mold_exact_numbers); return;
    case T_IMAGE: mold_image(out, v); return;
    case T_BITSET: mold_bitset(out, v); return;
    case T_LIBRARY: out_cstr(out, "library"); return;
    case T_ROUTINE: out_cstr(out, "routine"); return;
    case T_STRUCT:
      if (mold_struct_bytes) mold_struct_bytes(out, v);
      else out_byte(out, '?');
      return;
    default: out_byte(out, '?'); return;
  }
}

void mold_value(Series* out, const Value* v, bool mold) {
  if (mold_depth == 0) interp.mold_guard_count = 0;  // a top-level write starts afresh
  write_value(out, v, mold);
}

// A new text that no value points to until it is complete: the molder may
// grow it without keeping its old buffers (see out_reserve).
static Series* mold_new_text(const Value* v, bool mold) {
  Series* s = series_make(SK_CHARS, 32);
  s->tail_break |= SERIES_SOLE;
  mold_value(s, v, mold);
  s->tail_break &= ~SERIES_SOLE;
  return s;
}

void mold_to_string(Value* out, const Value* v, bool mold) { init_series(out, T_STRING, mold_new_text(v, mold)); }

const char* mold_to_text(const Value* v, bool mold) { return series_chars(mold_new_text(v, mold)); }

}  // namespace zorva
