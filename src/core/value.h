// The Value cell: one fixed-size, copyable cell for every datum. The all-zero
// cell is none!. Large or rare payloads (errors) live in a side record the cell
// points to, so the cell stays at 32 bytes: a block of a million cells is
// 32 MB, and every object field, block element and argument pays for it.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/known_words.h"

namespace zorva {

struct Series;
struct Context;
struct Spelling;
struct FuncRec;
struct ErrorRec;
struct ImageRec;

// clang-format off
enum Type : uint8_t {
  T_NONE = 0, T_UNSET, T_LOGIC, T_INTEGER, T_DECIMAL, T_CHAR, T_TUPLE, T_PAIR,
  T_STRING, T_BINARY, T_BLOCK, T_WORD, T_SET_WORD, T_GET_WORD, T_LIT_WORD,
  T_REFINEMENT, T_PAREN, T_PATH, T_FILE, T_URL, T_EMAIL, T_ISSUE, T_TAG,
  T_OBJECT, T_FUNCTION, T_NATIVE, T_OP, T_DATATYPE, T_ERROR, T_TIME, T_DATE,
  T_MONEY, T_IMAGE, T_VECTOR, T_BITSET, T_SET_PATH, T_GET_PATH, T_LIT_PATH,
  T_LIBRARY, T_ROUTINE, T_STRUCT, T_PORT,
  T_COUNT  // 42 names; no cell ever has T_OP, T_VECTOR or T_PORT
};
// clang-format on

struct TimeVal {
  int64_t secs;
  int32_t ns;
};
// A date: time of day and zone in minutes here; the day number (0 =
// 1970-01-01) lives in Value::date_day, the one field of a date cell the
// payload does not cover, and the has-time flag in Value::flag.
struct DateVal {
  int64_t tod;
  int32_t ns;
  int32_t zone;
};

struct Value {
  uint8_t type;  // Type
  uint8_t count;  // tuple!: bytes in use
  uint8_t flag;  // date!: has-time
  uint8_t pad;
  int32_t index;  // series position (image!: pixel position)
  union {
    Context* ctx;  // word binding; path head context
    int64_t date_day;  // date!: the day number (no binding to hold)
  };
  union {
    uint32_t logic;
    int64_t i;  // integer!, money! (ten-thousandths)
    double d;
    uint8_t c;  // char!
    uint8_t tup[10];
    struct {
      int64_t x, y;
    } pair;
    Series* ser;  // series types, bitset!
    Spelling* sym;  // word family
    Context* obj;  // object!
    FuncRec* fn;  // function!, native!
    uint32_t dtype;  // datatype!
    ErrorRec* err;  // error!
    TimeVal time;
    DateVal date;
    ImageRec* img;
    void* ptr;  // library!, routine!, struct!
  } u;
};
static_assert(sizeof(Value) <= 32, "Value must stay compact");

// Side record of an error! value. Argument kinds: 0 none, 1 lit-word,
// 2 string, 3 list of datatype names, 4 word.
struct ErrorRec {
  int32_t code;
  const char* type;  // category; null reads as "user"
  const char* id;  // null reads as "error"
  const char* arg[3];
  uint32_t kind[3];
  Series* near;  // null: none
};

// Image record: width x height pixels of four bytes (r, g, b, transparency).
struct ImageRec {
  int32_t width, height;
  uint8_t* pixels;  // null: no pixel storage
};

extern const char* const type_names[T_COUNT];

inline void init_none(Value* v) { memset(v, 0, sizeof(Value)); }
inline void init_unset(Value* v) {
  init_none(v);
  v->type = T_UNSET;
}
inline void init_logic(Value* v, bool b) {
  init_none(v);
  v->type = T_LOGIC;
  v->u.logic = b ? 1 : 0;
}
inline void init_integer(Value* v, int64_t i) {
  init_none(v);
  v->type = T_INTEGER;
  v->u.i = i;
}
inline void init_decimal(Value* v, double d) {
  init_none(v);
  v->type = T_DECIMAL;
  v->u.d = d;
}
inline void init_char(Value* v, uint8_t c) {
  init_none(v);
  v->type = T_CHAR;
  v->u.c = c;
}
inline void init_money(Value* v, int64_t m) {
  init_none(v);
  v->type = T_MONEY;
  v->u.i = m;
}
inline void init_pair(Value* v, int64_t x, int64_t y) {
  init_none(v);
  v->type = T_PAIR;
  v->u.pair.x = x;
  v->u.pair.y = y;
}
inline void init_datatype(Value* v, uint32_t code) {
  init_none(v);
  v->type = T_DATATYPE;
  v->u.dtype = code;
}
inline void init_time(Value* v, int64_t secs, int32_t ns) {
  init_none(v);
  v->type = T_TIME;
  v->u.time.secs = secs;
  v->u.time.ns = ns;
}
void init_tuple(Value* v, int r, int g, int b, int a);  // a == 255 gives count 3
void init_native(Value* v, FuncRec* f);
void init_function(Value* v, FuncRec* f);
void init_word(Value* v, Type word_type, Spelling* s);
void init_word(Value* v, Type word_type, const char* text);  // interns text
void init_word(Value* v, Type word_type, sym::Word w);
void init_string(Value* v, const char* text);  // NUL-terminated
void init_string(Value* v, const char* text, size_t len);
void init_text(Value* v, Type string_type, const char* text, size_t len);  // file!, url!, ...
void init_binary(Value* v, const void* bytes, size_t len);
void init_block(Value* v);  // capacity 8
void init_series(Value* v, Type t, Series* s, int32_t index = 0);
void init_object(Value* v, Context* c);
void init_image(Value* v, int width, int height);
// The same with the pixels left as the allocator gives them: for callers that
// write every pixel at once (copies, decoders, filters).
void init_image_raw(Value* v, int width, int height);

const char* type_name(const Value* v);  // a datatype! names the type it denotes
inline bool is_truthy(const Value* v) {
  return !(v->type == T_NONE || v->type == T_UNSET || (v->type == T_LOGIC && !v->u.logic));
}

// Type classes.
inline bool is_word_type(int t) { return t >= T_WORD && t <= T_REFINEMENT; }
inline bool is_any_word(int t) { return t >= T_WORD && t <= T_LIT_WORD; }
inline bool is_string_type(int t) { return t == T_STRING || (t >= T_FILE && t <= T_TAG); }
inline bool is_block_type(int t) {  // holds a values series
  return t == T_BLOCK || t == T_PAREN || t == T_PATH || t == T_SET_PATH || t == T_GET_PATH || t == T_LIT_PATH;
}
inline bool is_path_type(int t) { return t == T_PATH || t == T_SET_PATH || t == T_GET_PATH || t == T_LIT_PATH; }
inline bool has_series(int t) { return is_string_type(t) || t == T_BINARY || t == T_BITSET || is_block_type(t); }
// The types that navigation natives treat as series.
inline bool is_series_type(int t) {
  return t == T_STRING || t == T_BINARY || t == T_BLOCK || t == T_PAREN || (t >= T_FILE && t <= T_TAG) || t == T_IMAGE;
}
inline bool is_callable(int t) { return t == T_FUNCTION || t == T_NATIVE || t == T_ROUTINE; }

}  // namespace zorva
