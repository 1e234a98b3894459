// Face fields by name, the face's text, and the view system object's words.
#include "view/face_access.h"
#include <cstdio>
#include <cstdlib>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "text/mold.h"

namespace zorva {

// Shared result for any missing field or non-object face, so face_field and global never return
// null; it goes out as const, so callers only read it.
static Value none_cell;

const Value* face_field(const Value* face, sym::Word name) {
  if (!is_object(face)) return &none_cell;
  // The field is found by the word's spelling, so any word with that spelling reaches it.
  const Value* v = ctx_find_value(face->u.obj, spelling_of(name));
  return v ? v : &none_cell;
}

void set_face_field(const Value* face, sym::Word name, const Value* v) {
  if (!is_object(face)) return;
  Value copy = *v;  // v may live in the context being grown
  ctx_set(face->u.obj, spelling_of(name), &copy);
}

std::string face_text(const Value* face) {
  const Value* t = face_field(face, sym::text);
  if (t->type == T_NONE || t->type == T_UNSET) return std::string();
  if (is_string_type(t->type)) {
    // Only the characters from the series' index on are taken; an index at or past the tail gives
    // an empty string.
    int64_t n = series_remaining(t);
    if (n <= 0) return std::string();
    return std::string((const char*)text_bytes(t), (size_t)n);
  }
  // Any other type, a number or a block say, comes back as its molded text.
  return std::string(mold_to_text(t, false));
}

bool same_face(const Value* a, const Value* b) { return is_object(a) && is_object(b) && a->u.obj == b->u.obj; }

bool word_is(const Value* v, sym::Word name) {
  return v && (v->type == T_WORD || v->type == T_LIT_WORD) && name_is(v->u.sym, name);
}

bool pair_of(const Value* v, int64_t* x, int64_t* y) {
  if (!v || v->type != T_PAIR) return false;
  *x = v->u.pair.x;
  *y = v->u.pair.y;
  return true;
}

static const Value* global(sym::Word name) {
  const Value* v = ctx_find_value(root_context, spelling_of(name));
  return v ? v : &none_cell;
}

const Value* view_object() { return face_field(global(sym::system), sym::view); }
const Value* screen_face() { return face_field(view_object(), sym::screen_face); }

Value* screen_pane() {
  const Value* sf = screen_face();
  if (!is_object(sf)) return nullptr;
  // Read straight from the screen face's context rather than through face_field, so the caller
  // gets a pointer it can change in place.
  Value* p = ctx_find_value(sf->u.obj, spelling_of(sym::pane));
  return p && p->type == T_BLOCK ? p : nullptr;
}

const Value* focal_face() {
  const Value* f = face_field(view_object(), sym::focal_face);
  // With tracing on, each call prints the first candidate's type and style before any fallback is
  // tried.
  if (view_trace()) {
    const Value* style = face_field(f, sym::style);
    printf("[focusdbg] focal type=%d style=%s\n", (int)f->type,
           !is_object(f)           ? "(nonobj)"
           : style->type == T_WORD ? style->u.sym->text
                                   : "(noword)");
    fflush(stdout);
  }
  if (is_object(f)) return f;
  f = face_field(screen_face(), sym::focal_face);
  if (is_object(f)) return f;
  f = global(sym::focal_face);
  return is_object(f) ? f : &none_cell;
}

void set_focal_face(const Value* face) {
  // Without a screen face nothing is recorded; otherwise the face is written to all three places
  // focal_face reads, so whichever it tries first finds it.
  if (!is_object(screen_face())) return;
  if (is_object(view_object())) set_face_field(view_object(), sym::focal_face, face);
  set_face_field(screen_face(), sym::focal_face, face);
  // Copied first, as in set_face_field, since face may point into the root context that ctx_set
  // can grow.
  Value copy = *face;
  ctx_set(root_context, spelling_of(sym::focal_face), &copy);
}

bool view_trace() {
  static const bool on = getenv("Z2_VIEW_DEBUG") != nullptr;
  return on;
}

std::string trace_text(const Value* v) {
  if (!v || v->type == T_NONE) return "?";
  return mold_to_text(v, true);
}

bool tuple_rgb(const Value* v, Rgb* out) {
  if (v->type != T_TUPLE) return false;
  *out = Rgb{v->u.tup[0], v->u.tup[1], v->u.tup[2]};
  return true;
}

}  // namespace zorva
