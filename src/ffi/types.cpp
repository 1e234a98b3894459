// Type words, struct layouts and struct! records (see types.h for the design).
// A nested struct declared in place reads as a struct! that views the
// parent's bytes, so paths reach into it (s/inner/x) and writes land in the
// parent. Reads of pointer fields read what C holds now, not a kept copy, so
// a callee that moved a pointer (strsep, tm_zone) is seen.
#include "ffi/types.h"
#include "ffi/ffi_state.h"
#include <ffi.h>
#include <cmath>
#include <cstring>
#include "core/gc.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "platform/fault_guard.h"
#include "core/arith.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

// ---- type words ----------------------------------------------------------------

struct TypeWord {
  const char* word;
  FfiType type;
};

static const TypeWord type_words[] = {{"integer!", FT_INTEGER},
                                      {"integer", FT_INTEGER},
                                      {"int", FT_INTEGER},
                                      {"long", FT_INTEGER},
                                      {"int32", FT_INTEGER},
                                      {"word", FT_INTEGER},
                                      {"char!", FT_CHAR},
                                      {"char", FT_CHAR},
                                      {"byte", FT_CHAR},
                                      {"int8", FT_CHAR},
                                      {"logic!", FT_LOGIC},
                                      {"logic", FT_LOGIC},
                                      {"bool", FT_LOGIC},
                                      {"boolean", FT_LOGIC},
                                      {"string!", FT_STRING},
                                      {"string", FT_STRING},
                                      {"file!", FT_STRING},
                                      {"c-string", FT_STRING},
                                      {"struct!", FT_STRUCT},
                                      {"struct", FT_STRUCT},
                                      {"decimal!", FT_DECIMAL},
                                      {"decimal", FT_DECIMAL},
                                      {"float", FT_DECIMAL},
                                      {"double", FT_DECIMAL},
                                      {"pair!", FT_PAIR},
                                      {"pair", FT_PAIR},
                                      {"float32", FT_FLOAT32},
                                      {"single", FT_FLOAT32},
                                      {"struct*", FT_STRUCT},
                                      {"struct-value!", FT_STRUCT_VALUE},
                                      {"struct-value", FT_STRUCT_VALUE}};

static FfiType type_of_text(const char* text) {
  for (const TypeWord& t : type_words)
    if (strcasecmp(t.word, text) == 0) return t.type;
  return FT_OTHER;
}

FfiType ffi_type_of(const Value* first) {
  if (!first) return FT_OTHER;
  if (is_word_type(first->type)) return type_of_text(first->u.sym->text);
  if (first->type == T_STRING) {
    size_t n;
    const char* text = text_from(first, &n);
    return strlen(text) == n ? type_of_text(text) : FT_OTHER;
  }
  if (first->type == T_DATATYPE) return first->u.dtype < T_COUNT ? type_of_text(type_names[first->u.dtype]) : FT_OTHER;
  if (first->type == T_STRUCT) return FT_STRUCT;
  return FT_OTHER;
}

static const Value* block_first(const Value* block) {
  if (!block || block->type != T_BLOCK || !block->u.ser) return nullptr;
  int32_t at = block->index < 0 ? 0 : block->index;
  return at < block->u.ser->length ? series_at(block->u.ser, at) : nullptr;
}

FfiType ffi_type_of_block(const Value* block, bool empty_is_integer) {
  const Value* first = block_first(block);
  if (!first) return empty_is_integer ? FT_INTEGER : FT_OTHER;
  return ffi_type_of(first);
}

// ---- layouts ---------------------------------------------------------------------

// Limits that keep a hostile spec (a block nested in itself, or one nested
// block used many times on every level) from taking unbounded time or memory.
static constexpr int64_t MAX_LAYOUT_FIELDS = 100000;
static constexpr int64_t MAX_STRUCT_SIZE = 256 * 1024 * 1024;

static int32_t scalar_size(FfiType t) {
  switch (t) {
    case FT_CHAR: return 1;
    case FT_STRING:
    case FT_STRUCT: return 8;
    case FT_DECIMAL:
    case FT_PAIR: return 8;
    default: return 4;
  }
}

// The nested spec block after the struct word of a type block, or null.
static const Value* nested_spec(const Value* type_block) {
  const Value* first = block_first(type_block);
  if (!first) return nullptr;
  Series* s = type_block->u.ser;
  int32_t at = static_cast<int32_t>(first - series_values(s)) + 1;
  if (at < s->length && series_at(s, at)->type == T_BLOCK) return series_at(s, at);
  return nullptr;
}

static StructLayout* parse_layout(const Value* spec, int64_t* budget) {
  DepthGuard guard;
  Series* s = spec->u.ser;
  int32_t from = spec->index < 0 ? 0 : spec->index;
  int32_t n = 0;
  for (int32_t i = from; s && i + 1 < s->length; i++) {
    const Value* v = series_at(s, i);
    if ((v->type == T_WORD || v->type == T_LIT_WORD) && series_at(s, i + 1)->type == T_BLOCK) n++;
  }
  *budget -= n;
  if (*budget < 0) raise_error("invalid-arg", "struct!");
  StructLayout* L = static_cast<StructLayout*>(gc_alloc(sizeof(StructLayout)));
  L->fields = gc_new_array<StructField>(n ? n : 1);
  int64_t offset = 0;
  for (int32_t i = from; s && i + 1 < s->length; i++) {
    const Value* v = series_at(s, i);
    const Value* tb = series_at(s, i + 1);
    if (!((v->type == T_WORD || v->type == T_LIT_WORD) && tb->type == T_BLOCK)) continue;
    StructField& f = L->fields[L->count++];
    f.name = v->u.sym;
    f.type_block = *tb;
    f.type = ffi_type_of_block(tb, true);
    // A struct field declared by value is the same in-place nesting.
    if (f.type == FT_STRUCT_VALUE) f.type = FT_STRUCT;
    const Value* inner = f.type == FT_STRUCT ? nested_spec(tb) : nullptr;
    if (inner) {
      f.inline_struct = true;
      f.nested = parse_layout(inner, budget);
      f.size = f.nested->size;
    } else {
      f.size = scalar_size(f.type);
    }
    f.offset = static_cast<int32_t>(offset);
    offset += f.size;
    if (offset > MAX_STRUCT_SIZE) raise_error("invalid-arg", "struct!");
    i++;
  }
  L->size = static_cast<int32_t>(offset);
  return L;
}

StructLayout* struct_layout_of(const Value* spec) {
  if (!spec || spec->type != T_BLOCK) return nullptr;
  int64_t budget = MAX_LAYOUT_FIELDS;
  return parse_layout(spec, &budget);
}

// ---- records ---------------------------------------------------------------------

static StructRec* new_record(StructLayout* layout, uint8_t* data, StructRec* parent) {
  StructRec* s = static_cast<StructRec*>(gc_alloc(sizeof(StructRec)));
  s->layout = layout;
  s->data = data;
  s->side = gc_new_array<Value>(layout->count ? layout->count : 1);
  s->parent = parent;
  return s;
}

// Zeroed bytes past the layout's end: a script that declares only the
// leading fields of a C struct (a tm without its last members) and hands it
// to C, which fills the whole struct, then writes into these instead of into
// the collector's next object.
static constexpr int32_t STRUCT_SLACK = 64;

StructRec* struct_new(StructLayout* layout) {
  return new_record(layout, static_cast<uint8_t*>(gc_alloc((size_t)layout->size + STRUCT_SLACK)), nullptr);
}

StructRec* struct_from_bytes(StructLayout* layout, const void* p) {
  StructRec* s = struct_new(layout);
  if (p && layout->size) memcpy(s->data, p, layout->size);
  return s;
}

void init_struct(Value* out, StructRec* s) {
  init_none(out);
  out->type = T_STRUCT;
  out->u.ptr = s;
}

static int field_index(const StructLayout* L, const Spelling* name) {
  for (int i = 0; i < L->count; i++)
    if (same_name(L->fields[i].name, name)) return i;
  return -1;
}

// ---- reading C's memory ----------------------------------------------------------

struct TextLength {
  const char* p;
  size_t n;
};

static void measure_text(void* ctx) {
  TextLength* t = static_cast<TextLength*>(ctx);
  t->n = strlen(t->p);
}

bool read_c_text(Value* out, const char* p) {
  TextLength t = {p, 0};
  if (run_fault_guarded(measure_text, &t) != 0) return false;
  init_string(out, p, t.n);  // the bytes just measured are readable
  return true;
}

struct ByteCopy {
  void* dst;
  const void* src;
  size_t n;
};

static void copy_bytes(void* ctx) {
  ByteCopy* c = static_cast<ByteCopy*>(ctx);
  memcpy(c->dst, c->src, c->n);
}

bool read_c_bytes(void* dst, const void* src, size_t n) {
  ByteCopy c = {dst, src, n};
  return run_fault_guarded(copy_bytes, &c) == 0;
}

// ---- reading fields ----------------------------------------------------------------

template <class T>
static T load(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
static void store(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}

static void read_field(Value* out, StructRec* s, int i) {
  const StructField& f = s->layout->fields[i];
  const uint8_t* p = s->data + f.offset;
  if (f.inline_struct) {
    // One view per field, kept, so that its own kept values persist.
    if (s->side[i].type != T_STRUCT) init_struct(&s->side[i], new_record(f.nested, s->data + f.offset, s));
    *out = s->side[i];
    return;
  }
  switch (f.type) {
    case FT_LOGIC: init_logic(out, load<int32_t>(p) != 0); return;
    case FT_CHAR: init_char(out, p[0]); return;
    case FT_DECIMAL: init_decimal(out, load<double>(p)); return;
    case FT_FLOAT32: init_decimal(out, load<float>(p)); return;
    case FT_PAIR: init_pair(out, load<int32_t>(p), load<int32_t>(p + 4)); return;
    case FT_STRING: {
      // What C holds now; a pointer C left bad raises instead of faulting.
      const char* text = load<const char*>(p);
      if (!text) init_none(out);
      else if (!read_c_text(out, text)) raise_error("invalid-arg", "struct!", f.name->text);
      return;
    }
    case FT_STRUCT: {
      // The struct! stored in the field, as long as the field still points
      // at its bytes.
      void* addr = load<void*>(p);
      StructRec* kept = struct_of(&s->side[i]);
      if (addr && kept && kept->data == addr) *out = s->side[i];
      else init_none(out);
      return;
    }
    default: init_integer(out, load<int32_t>(p)); return;
  }
}

bool struct_read_field(Value* out, StructRec* s, const Spelling* name) {
  int i = field_index(s->layout, name);
  if (i < 0) return false;
  read_field(out, s, i);
  return true;
}

// ---- writing fields ----------------------------------------------------------------

int32_t ffi_int32_of(const Value* v) {
  switch (v->type) {
    case T_INTEGER: return static_cast<int32_t>(static_cast<uint32_t>(v->u.i));
    case T_DECIMAL: return static_cast<int32_t>(static_cast<uint32_t>(truncate64(v->u.d)));
    case T_CHAR: return v->u.c;
    case T_LOGIC: return v->u.logic ? 1 : 0;
    default: return 0;
  }
}

static double double_of(const Value* v) {
  if (v->type == T_DECIMAL) return v->u.d;
  if (v->type == T_INTEGER) return static_cast<double>(v->u.i);
  return 0.0;
}

char* ffi_text_copy(const Value* v) {
  size_t n = 0;
  const char* text = "";
  if (is_string_type(v->type)) {
    text = text_from(v, &n);
  } else if (v->type == T_BINARY && v->u.ser) {
    int64_t at = v->index < 0 ? 0 : v->index;
    if (at > v->u.ser->length) at = v->u.ser->length;
    text = reinterpret_cast<const char*>(series_bytes(v->u.ser)) + at;
    n = static_cast<size_t>(v->u.ser->length - at);
  } else {
    text = mold_to_text(v, false);
    n = strlen(text);
  }
  char* copy = static_cast<char*>(gc_alloc_atomic(n + 1));
  if (n) memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

static void write_field(StructRec* s, int i, const Value* v) {
  const StructField& f = s->layout->fields[i];
  uint8_t* p = s->data + f.offset;
  if (f.inline_struct) {
    // The bytes of a struct! of any layout, as many as fit.
    if (StructRec* from = struct_of(v)) {
      int32_t n = from->layout->size < f.size ? from->layout->size : f.size;
      if (n > 0 && from->data != p) memmove(p, from->data, n);
    }
    return;
  }
  switch (f.type) {
    case FT_LOGIC: store<int32_t>(p, is_truthy(v) ? 1 : 0); return;
    case FT_CHAR:
      store<uint8_t>(p, v->type == T_CHAR || v->type == T_INTEGER ? static_cast<uint8_t>(ffi_int32_of(v)) : 0);
      return;
    case FT_DECIMAL: store<double>(p, double_of(v)); return;
    case FT_FLOAT32: store<float>(p, static_cast<float>(double_of(v))); return;
    case FT_PAIR:
      store<int32_t>(p, v->type == T_PAIR ? static_cast<int32_t>(static_cast<uint32_t>(v->u.pair.x)) : 0);
      store<int32_t>(p + 4, v->type == T_PAIR ? static_cast<int32_t>(static_cast<uint32_t>(v->u.pair.y)) : 0);
      return;
    case FT_STRING: {
      if (v->type == T_NONE) {
        store<const char*>(p, nullptr);
        init_none(&s->side[i]);
        return;
      }
      // The data block is scanned by the collector: the pointer keeps the
      // copy alive, and a later write lets the previous one go.
      store<const char*>(p, ffi_text_copy(v));
      init_none(&s->side[i]);
      return;
    }
    case FT_STRUCT:
      if (StructRec* target = struct_of(v)) {
        store<void*>(p, target->data);
        s->side[i] = *v;
      } else {
        store<void*>(p, nullptr);
        init_none(&s->side[i]);
      }
      return;
    default: store<int32_t>(p, ffi_int32_of(v)); return;
  }
}

void struct_set_field(StructRec* s, const Spelling* name, const Value* v) {
  int i = field_index(s->layout, name);
  if (i < 0) raise_error("no-field", name->text);
  Value held = *v;
  write_field(s, i, &held);
}

// Bytes copied in from a binary carry no addresses of this process: pointer
// fields are cleared so that no read follows them.
static void clear_pointers(StructLayout* L, uint8_t* data) {
  for (int i = 0; i < L->count; i++) {
    const StructField& f = L->fields[i];
    if (f.inline_struct) clear_pointers(f.nested, data + f.offset);
    else if (f.type == FT_STRING || f.type == FT_STRUCT) memset(data + f.offset, 0, 8);
  }
}

bool make_struct(Value* out, const Value* spec, const Value* init) {
  StructLayout* L = struct_layout_of(spec);
  if (!L) return false;
  StructRec* s = struct_new(L);
  if (init && init->type == T_BLOCK && init->u.ser) {
    Series* b = init->u.ser;
    int32_t from = init->index < 0 ? 0 : init->index;
    for (int32_t k = 0; k < L->count && from + k < b->length; k++) {
      Value v = *series_at(b, from + k);
      write_field(s, k, &v);
    }
  } else if (init && init->type == T_BINARY && init->u.ser && init->u.ser->length == L->size) {
    if (L->size) memcpy(s->data, series_bytes(init->u.ser), L->size);
    clear_pointers(L, s->data);
  }
  init_struct(out, s);
  return true;
}

void struct_to_binary(Value* out, const StructRec* s) { init_binary(out, s->data, s->layout->size); }

// ---- molding ---------------------------------------------------------------------

// Structs being molded: one met again (through pointer fields) would recurse
// without end.
FfiState ffi_state;
static constexpr const StructRec* (&open_structs)[FFI_OPEN_STRUCTS] = ffi_state.open_structs;
static constexpr int& open_count = ffi_state.open_count;

struct OpenStruct {
  explicit OpenStruct(const StructRec* s) {
    for (int i = 0; i < open_count; i++)
      if (open_structs[i] == s) raise_error("stack-overflow");
    if (open_count == FFI_OPEN_STRUCTS) raise_error("stack-overflow");
    open_structs[open_count++] = s;
  }
  ~OpenStruct() { open_count--; }
  OpenStruct(const OpenStruct&) = delete;
  OpenStruct& operator=(const OpenStruct&) = delete;
};

void mold_struct(Series* out, const Value* v) {
  StructRec* s = struct_of(v);
  if (!s) {
    out_byte(out, '?');
    return;
  }
  DepthGuard guard;
  OpenStruct open(s);
  const StructLayout* L = s->layout;
  out_cstr(out, "make struct! [");
  for (int i = 0; i < L->count; i++) {
    const StructField& f = L->fields[i];
    if (i) out_byte(out, ' ');
    out_cstr(out, f.name->text);
    out_cstr(out, " [");
    Series* tb = f.type_block.u.ser;
    int32_t from = f.type_block.index < 0 ? 0 : f.type_block.index;
    if (!tb || from >= tb->length) out_cstr(out, "integer!");
    for (int32_t k = from; tb && k < tb->length; k++) {
      if (k > from) out_byte(out, ' ');
      Value e = *series_at(tb, k);
      mold_value(out, &e, true);
    }
    out_byte(out, ']');
  }
  out_cstr(out, "] [");
  for (int i = 0; i < L->count; i++) {
    if (i) out_byte(out, ' ');
    Value fv;
    read_field(&fv, s, i);
    mold_value(out, &fv, true);
  }
  out_byte(out, ']');
}

// ---- libffi description ----------------------------------------------------------------

// Elements that reproduce the packed layout byte for byte: a field at an
// offset its C type would align to is given with its type (so the calling
// convention classifies it as C would), a misaligned one as bytes.
struct ElementList {
  gvec<ffi_type*> items;
  int64_t pos = 0;

  void add(ffi_type* t, int64_t at) {
    while (pos < at) {
      items.push_back(&ffi_type_uint8);
      pos++;
    }
    if (pos % t->alignment == 0) {
      items.push_back(t);
    } else {
      for (size_t k = 0; k < t->size; k++) items.push_back(&ffi_type_uint8);
    }
    pos += t->size;
  }

  void add_layout(const StructLayout* L, int64_t base) {
    for (int i = 0; i < L->count; i++) {
      const StructField& f = L->fields[i];
      int64_t at = base + f.offset;
      if (f.inline_struct) {
        add_layout(f.nested, at);
        continue;
      }
      switch (f.type) {
        case FT_CHAR: add(&ffi_type_uint8, at); break;
        case FT_DECIMAL: add(&ffi_type_double, at); break;
        case FT_FLOAT32: add(&ffi_type_float, at); break;
        case FT_PAIR:
          add(&ffi_type_sint32, at);
          add(&ffi_type_sint32, at + 4);
          break;
        case FT_STRING:
        case FT_STRUCT: add(&ffi_type_pointer, at); break;
        default: add(&ffi_type_sint32, at); break;
      }
    }
    while (pos < base + L->size) {
      items.push_back(&ffi_type_uint8);
      pos++;
    }
  }
};

ffi_type* struct_ffi_type(StructLayout* layout) {
  if (layout->ffi) return layout->ffi;
  ElementList list;
  list.add_layout(layout, 0);
  if (list.items.empty()) list.items.push_back(&ffi_type_uint8);  // libffi has no empty struct
  ffi_type** elements = gc_new_array<ffi_type*>(list.items.size() + 1);
  for (size_t k = 0; k < list.items.size(); k++) elements[k] = list.items[k];
  elements[list.items.size()] = nullptr;
  ffi_type* t = static_cast<ffi_type*>(gc_alloc(sizeof(ffi_type)));
  t->size = 0;
  t->alignment = 0;
  t->type = FFI_TYPE_STRUCT;
  t->elements = elements;
  layout->ffi = t;
  return t;
}

}  // namespace zorva
