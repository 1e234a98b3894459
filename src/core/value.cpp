// Value constructors and the datatype name table.
#include "core/value.h"
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"

namespace zorva {

// Indexed by Type, so entries must stay in the enum's order, one per code below T_COUNT.
const char* const type_names[T_COUNT] = {
    "none!",     "unset!",    "logic!",   "integer!",  "decimal!",  "char!",     "tuple!",      "pair!",   "string!",
    "binary!",   "block!",    "word!",    "set-word!", "get-word!", "lit-word!", "refinement!", "paren!",  "path!",
    "file!",     "url!",      "email!",   "issue!",    "tag!",      "object!",   "function!",   "native!", "op!",
    "datatype!", "error!",    "time!",    "date!",     "money!",    "image!",    "vector!",     "bitset!", "set-path!",
    "get-path!", "lit-path!", "library!", "routine!",  "struct!",   "port!"};

// Cleared first, so the unused tuple bytes and the binding are zero; count is 3 when the alpha
// byte is 255, so (10,20,30,255) reads as a three-byte tuple and (10,20,30,0) as four.
void init_tuple(Value* v, int r, int g, int b, int a) {
  init_none(v);
  v->type = T_TUPLE;
  v->u.tup[0] = (uint8_t)r;
  v->u.tup[1] = (uint8_t)g;
  v->u.tup[2] = (uint8_t)b;
  v->u.tup[3] = (uint8_t)a;
  v->count = (a & 255) == 255 ? 3 : 4;
}

void init_native(Value* v, FuncRec* f) {
  init_none(v);
  v->type = T_NATIVE;
  v->u.fn = f;
}
void init_function(Value* v, FuncRec* f) {
  init_none(v);
  v->type = T_FUNCTION;
  v->u.fn = f;
}

void init_word(Value* v, Type word_type, Spelling* s) {
  init_none(v);
  v->type = word_type;
  v->u.sym = s;
}

void init_word(Value* v, Type word_type, const char* text) { init_word(v, word_type, intern(text)); }
void init_word(Value* v, Type word_type, sym::Word w) { init_word(v, word_type, spelling_of(w)); }

void init_text(Value* v, Type string_type, const char* text, size_t len) {
  // Room for len plus the terminator that character series keep: "abc" gets capacity 4 and length
  // 3. Raw, since the append fills it at once.
  Series* s = series_make_raw(SK_CHARS, (int64_t)len + 1);
  series_append_bytes(s, text, len);
  init_series(v, string_type, s);
}

void init_string(Value* v, const char* text) { init_text(v, T_STRING, text, strlen(text)); }
void init_string(Value* v, const char* text, size_t len) { init_text(v, T_STRING, text, len); }

void init_binary(Value* v, const void* bytes, size_t len) {
  // Capacity is exactly len, with no extra cell reserved as for text.
  Series* s = series_make_raw(SK_BYTES, (int64_t)len);
  series_append_bytes(s, bytes, len);
  init_series(v, T_BINARY, s);
}

void init_block(Value* v) { init_series(v, T_BLOCK, series_make(SK_VALUES, 8)); }

void init_series(Value* v, Type t, Series* s, int32_t index) {
  // Cleared first, so the binding and the payload bytes beyond ser are zero.
  init_none(v);
  v->type = t;
  v->u.ser = s;
  v->index = index;
}

void init_object(Value* v, Context* c) {
  init_none(v);
  v->type = T_OBJECT;
  v->u.obj = c;
}

void init_image(Value* v, int width, int height) {
  init_image_raw(v, width, height);
  // Clears four bytes per pixel over the size init_image_raw clamped, so a 0 by 5 request gives a
  // cleared 1 by 5 image.
  memset(v->u.img->pixels, 0, (size_t)v->u.img->width * v->u.img->height * 4);
}

void init_image_raw(Value* v, int width, int height) {
  // Each side is at least 1, so the pixel buffer is never empty: (0, -3) gives a 1 by 1 image of 4
  // bytes.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  ImageRec* r = static_cast<ImageRec*>(gc_alloc(sizeof(ImageRec)));
  r->width = width;
  r->height = height;
  r->pixels = static_cast<uint8_t*>(gc_alloc_atomic((size_t)width * height * 4));
  init_none(v);
  v->type = T_IMAGE;
  v->u.img = r;
}

const char* type_name(const Value* v) {
  // Codes at or past T_COUNT read as "?" instead of indexing past the table.
  if (v->type == T_DATATYPE) return v->u.dtype < T_COUNT ? type_names[v->u.dtype] : "?";
  return v->type < T_COUNT ? type_names[v->type] : "?";
}

}  // namespace zorva
