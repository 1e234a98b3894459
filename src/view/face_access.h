// Reading and writing the fields of face objects. A face is an ordinary
// object whose fields the engine reads by name; a missing field, or a face
// that is not an object, reads as none, so faces of any shape are safe to
// hand to every part of the engine.
#pragma once
#include <cstdint>
#include <string>
#include "core/value.h"
#include "graphics/canvas.h"

namespace zorva {

// The field's value, or a none cell (never null).
const Value* face_field(const Value* face, sym::Word name);
// Sets the field, adding it when missing; nothing for a non-object.
void set_face_field(const Value* face, sym::Word name, const Value* v);

// The face's text as characters: none and unset give "", string-like values
// their characters from the index, anything else is formed.
std::string face_text(const Value* face);

bool same_face(const Value* a, const Value* b);  // two objects with one context
bool word_is(const Value* v, sym::Word name);  // a word of that spelling (any case)
bool pair_of(const Value* v, int64_t* x, int64_t* y);
inline bool is_object(const Value* v) { return v && v->type == T_OBJECT && v->u.obj; }
// A tuple's first three components as a colour; false for anything else.
bool tuple_rgb(const Value* v, Rgb* out);

// system/view, system/view/screen-face and its pane (null when not a block).
const Value* view_object();
const Value* screen_face();
Value* screen_pane();
// The face with keyboard focus: system/view/focal-face, screen-face/focal-face
// or the global word focal-face, the first that is an object; else none.
const Value* focal_face();
void set_focal_face(const Value* face);

// Whether Z2_VIEW_DEBUG is set: read once, kept for the process.
bool view_trace();
// Short molded text of a value for trace lines ("?" when none).
std::string trace_text(const Value* v);

}  // namespace zorva
