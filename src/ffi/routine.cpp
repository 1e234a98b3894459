// Making and calling routines. Arguments convert by their declared type into
// slots on the machine stack (texts are passed in place, from the value's
// position, without copying); results are built afresh on every call, so a
// result never changes when the routine is called again.
//
// struct! declares a pointer to a struct: an argument passes the struct's
// bytes by address, and a returned pointer is copied into a new struct! of
// the declared layout (none for NULL), as gmtime or getpwnam return theirs.
// struct-value! declares a struct passed or returned by value, as div
// returns its div_t; it needs its layout.
//
// What the declaration says about sizes is checked before the call: a
// struct argument declared with a layout must be at least that large, and a
// text buffer declared with a byte count ([string! 64]) must have that much
// room from its position. Everything else C does with the memory it is
// given stays C's business. A fault inside the callee comes back as an
// error (platform/fault_guard.h).
#include "ffi/routine.h"
#include <ffi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "ffi/library.h"
#include "ffi/types.h"
#include "core/arith.h"
#include "platform/fault_guard.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

// More arguments than the evaluator collects for one call.
static constexpr int MAX_ROUTINE_ARGS = 255;

// One declared argument: its type, the layout a struct argument declares,
// and the room in bytes a text buffer declares (0 when none is declared).
struct ArgDecl {
  FfiType type;
  StructLayout* layout;
  int64_t room;
  Spelling* name;
};

struct RoutineRec {
  LibraryRec* lib;
  void* fn;
  const char* name;
  int32_t argc;
  ArgDecl* args;
  FfiType ret;
  bool returns;  // a return type was declared (else the result is unset)
  StructLayout* ret_layout;  // struct returns: the declared layout, or null
  ffi_type** arg_ffi;
  ffi_cif cif;
};

static ffi_type* arg_ffi_type(const ArgDecl& a) {
  switch (a.type) {
    case FT_CHAR: return &ffi_type_sint8;
    case FT_STRING:
    case FT_STRUCT: return &ffi_type_pointer;
    case FT_STRUCT_VALUE: return struct_ffi_type(a.layout);
    case FT_DECIMAL: return &ffi_type_double;
    case FT_FLOAT32: return &ffi_type_float;
    default: return &ffi_type_sint32;
  }
}

static ffi_type* return_ffi_type(RoutineRec* r) {
  switch (r->ret) {
    case FT_OTHER:
    case FT_INTEGER:
    case FT_CHAR:
    case FT_LOGIC:
    case FT_PAIR: return &ffi_type_sint32;
    case FT_STRING:
    case FT_STRUCT: return &ffi_type_pointer;
    case FT_STRUCT_VALUE: return struct_ffi_type(r->ret_layout);
    case FT_DECIMAL: return &ffi_type_double;
    case FT_FLOAT32: return &ffi_type_float;
  }
  return &ffi_type_sint32;
}

// The first value of the given type after the type word of a type block:
// the layout block of a struct, the byte count of a buffer.
static const Value* type_detail(const Value* type_block, uint8_t type) {
  Series* s = type_block->u.ser;
  int32_t from = type_block->index < 0 ? 0 : type_block->index;
  for (int32_t i = from + 1; s && i < s->length; i++)
    if (series_at(s, i)->type == type) return series_at(s, i);
  return nullptr;
}

static StructLayout* declared_layout(const Value* type_block) {
  const Value* spec = type_detail(type_block, T_BLOCK);
  return spec ? struct_layout_of(spec) : nullptr;
}

static const char* function_name(const Value* v) {
  if (is_string_type(v->type)) {
    size_t n;
    const char* text = text_from(v, &n);
    char* copy = static_cast<char*>(gc_alloc_atomic(n + 1));
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
  }
  return mold_to_text(v, false);
}

bool make_routine(Value* out, const Value* args, int count) {
  if (count < 4) return false;
  const Value* spec = &args[1];
  LibraryRec* lib = library_of(&args[2]);
  if (spec->type != T_BLOCK || !spec->u.ser || !lib || !lib->handle) return false;
  RoutineRec* r = static_cast<RoutineRec*>(gc_alloc(sizeof(RoutineRec)));
  r->lib = lib;
  r->name = function_name(&args[3]);

  // The argument words, in a block of their own, give the evaluator the
  // routine's arguments; type blocks and the return declaration stay out.
  Series* s = spec->u.ser;
  int32_t from = spec->index < 0 ? 0 : spec->index;
  Value arg_words;
  init_block(&arg_words);
  r->args = gc_new_array<ArgDecl>(s->length + 1);
  bool has_return = false;
  for (int32_t i = from; i + 1 < s->length; i++) {
    const Value* v = series_at(s, i);
    const Value* tb = series_at(s, i + 1);
    if (tb->type != T_BLOCK) continue;
    if (v->type == T_WORD || v->type == T_LIT_WORD) {
      if (r->argc == MAX_ROUTINE_ARGS) return false;
      ArgDecl& a = r->args[r->argc++];
      a.type = ffi_type_of_block(tb, false);
      a.name = v->u.sym;
      if (a.type == FT_STRUCT || a.type == FT_STRUCT_VALUE) a.layout = declared_layout(tb);
      // A struct passed by value cannot be described without its layout.
      if (a.type == FT_STRUCT_VALUE && !a.layout) return false;
      if (a.type == FT_STRING)
        if (const Value* n = type_detail(tb, T_INTEGER)) a.room = n->u.i > 0 ? n->u.i : 0;
      Value w = *v;
      series_append_value(arg_words.u.ser, &w);
      i++;
    } else if (v->type == T_SET_WORD && name_is(v->u.sym, sym::return_)) {
      has_return = true;
      r->ret = ffi_type_of_block(tb, false);
      if (r->ret == FT_STRUCT || r->ret == FT_STRUCT_VALUE) r->ret_layout = declared_layout(tb);
      if (r->ret == FT_STRUCT_VALUE && !r->ret_layout) return false;
      i++;
    }
  }

  r->fn = library_symbol(lib, r->name);
  if (!r->fn) raise_error("cannot-open", r->name);
  r->arg_ffi = gc_new_array<ffi_type*>(r->argc ? r->argc : 1);
  for (int i = 0; i < r->argc; i++) r->arg_ffi[i] = arg_ffi_type(r->args[i]);
  ffi_type* rtype = has_return ? return_ffi_type(r) : &ffi_type_void;
  r->returns = has_return;
  if (ffi_prep_cif(&r->cif, FFI_DEFAULT_ABI, r->argc, rtype, r->arg_ffi) != FFI_OK) return false;

  FuncRec* f = new_func_record();
  f->is_native = 1;
  f->is_routine = 1;
  f->native_index = -1;
  parse_spec(f->shape, &arg_words);
  f->shape->spec = *spec;
  f->shape->routine = r;
  init_none(out);
  out->type = T_ROUTINE;
  out->u.fn = f;
  return true;
}

// ---- calls ---------------------------------------------------------------------------

union ArgSlot {
  int8_t c;
  int32_t i;
  double d;
  float f;
  const void* p;
};

static double double_arg(const Value* v) {
  if (v->type == T_DECIMAL) return v->u.d;
  if (v->type == T_INTEGER) return static_cast<double>(v->u.i);
  raise_error("invalid-arg", "decimal!");
}

// The text a string argument passes: a string's own characters from its
// position (C sees, and may fill, the value's buffer), a binary's bytes, an
// empty text for none, else the formed text.
static const void* text_arg(const Value* v) {
  if (is_string_type(v->type)) {
    Series* s = v->u.ser;
    if (!s || !s->data) return "";
    int64_t at = v->index < 0 ? 0 : v->index;
    if (at > s->length) at = s->length;
    return series_chars(s) + at;
  }
  if (v->type == T_BINARY && v->u.ser) {
    // Binaries keep no NUL after their bytes: one is put in the spare
    // capacity, so that C reading a text stops there.
    Series* s = v->u.ser;
    series_reserve(s, (int64_t)s->length + 1);
    series_bytes(s)[s->length] = 0;
    int64_t at = v->index < 0 ? 0 : v->index;
    if (at > s->length) at = s->length;
    return series_bytes(s) + at;
  }
  if (v->type == T_NONE) return "";
  return ffi_text_copy(v);
}

// Refuses, before the call, memory smaller than the declaration promises C.
[[noreturn]] static void too_small(const RoutineRec* r, const ArgDecl& a, int64_t needed) {
  char what[96];
  snprintf(what, sizeof what, "%s needs %lld bytes", a.name ? a.name->text : "?", (long long)needed);
  raise_error("invalid-arg", r->name, what);
}

// The bytes from the value's position that C may use: the allocation
// behind a string (its closing NUL included) or a binary.
static int64_t buffer_room(const Value* v) {
  Series* s = v->u.ser;
  if (!s || !s->data) return 0;
  int64_t at = std::clamp<int64_t>(v->index, 0, s->length);
  int64_t total = (int64_t)s->capacity + (s->kind == SK_CHARS ? 1 : 0);
  return at < total ? total - at : 0;
}

// A text buffer declared with its size: only a string or binary with that
// much room goes, and none of it is copied.
static const void* buffer_arg(const RoutineRec* r, const ArgDecl& a, const Value* v) {
  if (!is_string_type(v->type) && v->type != T_BINARY) too_small(r, a, a.room);
  const void* p = text_arg(v);
  if (buffer_room(v) < a.room) too_small(r, a, a.room);
  return p;
}

// After the call a declared buffer holds what C left there: a string's text
// up to its first NUL, a binary's declared bytes.
static void take_buffer(const ArgDecl& a, const Value* v) {
  Series* s = v->u.ser;
  int64_t at = std::clamp<int64_t>(v->index, 0, s->length);
  series_moved_from(s, at);  // C may have written any of it
  if (s->kind == SK_CHARS) {
    int64_t n = (int64_t)strnlen(series_chars(s) + at, (size_t)(buffer_room(v) - 1));
    s->length = (int32_t)(at + n);
    series_chars(s)[s->length] = 0;
  } else if (at + a.room > s->length) {
    s->length = (int32_t)(at + a.room);
  }
}

static const StructRec* struct_arg(const RoutineRec* r, const ArgDecl& a, const Value* v) {
  const StructRec* s = struct_of(v);
  if (!s) {
    if (v->type == T_NONE && a.type == FT_STRUCT) return nullptr;  // NULL
    raise_error("invalid-arg", "struct!");
  }
  if (a.layout && s->layout->size < a.layout->size) too_small(r, a, a.layout->size);
  return s;
}

// Sets the slot of one argument, or points avalue at the bytes C receives
// (a struct passed by value).
static void convert_arg(const RoutineRec* r, const ArgDecl& a, ArgSlot* slot, void** avalue, const Value* v) {
  *avalue = slot;
  switch (a.type) {
    case FT_INTEGER:
    case FT_LOGIC: slot->i = ffi_int32_of(v); return;
    case FT_CHAR: slot->c = static_cast<int8_t>(ffi_int32_of(v)); return;
    case FT_STRING: slot->p = a.room ? buffer_arg(r, a, v) : text_arg(v); return;
    case FT_STRUCT: {
      const StructRec* s = struct_arg(r, a, v);
      slot->p = s ? s->data : nullptr;
      return;
    }
    case FT_STRUCT_VALUE: *avalue = struct_arg(r, a, v)->data; return;
    case FT_DECIMAL: slot->d = double_arg(v); return;
    case FT_FLOAT32: slot->f = static_cast<float>(double_arg(v)); return;
    default: slot->i = 0; return;  // pair and unknown types pass 0
  }
}

template <class T>
static T read_result(const void* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

struct ForeignCall {
  ffi_cif* cif;
  void* fn;
  void* rvalue;
  void** avalues;
};

static void call_foreign(void* p) {
  ForeignCall* c = static_cast<ForeignCall*>(p);
  ffi_call(c->cif, FFI_FN(c->fn), c->rvalue, c->avalues);
}

void call_routine(Value* out, FuncRec* f, Value* args, int count) {
  RoutineRec* r = static_cast<RoutineRec*>(f->shape->routine);
  // A freed library may be unmapped: its functions are out of reach.
  if (!r || !r->lib->handle) raise_error("invalid-arg", "routine!");
  ArgSlot slots[MAX_ROUTINE_ARGS];
  void* avalues[MAX_ROUTINE_ARGS];
  Value none_v;
  init_none(&none_v);
  for (int i = 0; i < r->argc; i++) convert_arg(r, r->args[i], &slots[i], &avalues[i], i < count ? &args[i] : &none_v);
  // Room for any return: scalars widened to ffi_arg, structs by value.
  alignas(16) uint8_t small[64];
  size_t rsize = r->cif.rtype->size > sizeof(ffi_arg) ? r->cif.rtype->size : sizeof(ffi_arg);
  void* rvalue = rsize <= sizeof small ? static_cast<void*>(small) : gc_alloc(rsize);
  // A callee that faults (a bad pointer from a wrong declaration or
  // argument) raises an error instead of ending the process.
  ForeignCall call = {&r->cif, r->fn, rvalue, avalues};
  if (run_fault_guarded(call_foreign, &call) != 0) raise_error("invalid-arg", "routine!", r->name);
  for (int i = 0; i < r->argc && i < count; i++)
    if (r->args[i].type == FT_STRING && r->args[i].room) take_buffer(r->args[i], &args[i]);

  if (!r->returns) {
    init_unset(out);
    return;
  }
  int32_t word = read_result<int32_t>(rvalue);
  switch (r->ret) {
    case FT_CHAR: init_char(out, static_cast<uint8_t>(word)); return;
    case FT_LOGIC: init_logic(out, word != 0); return;
    case FT_DECIMAL: init_decimal(out, read_result<double>(rvalue)); return;
    case FT_FLOAT32: init_decimal(out, read_result<float>(rvalue)); return;
    case FT_STRING: {
      const char* text = read_result<const char*>(rvalue);
      if (!text) init_none(out);
      else if (!read_c_text(out, text)) raise_error("invalid-arg", "routine!", r->name);
      return;
    }
    case FT_STRUCT_VALUE: init_struct(out, struct_from_bytes(r->ret_layout, rvalue)); return;
    case FT_STRUCT: {
      const void* p = read_result<const void*>(rvalue);
      if (!p || !r->ret_layout) {
        init_none(out);
        return;
      }
      StructRec* s = struct_new(r->ret_layout);
      if (!read_c_bytes(s->data, p, r->ret_layout->size)) raise_error("invalid-arg", "routine!", r->name);
      init_struct(out, s);
      return;
    }
    default: init_integer(out, word); return;
  }
}

}  // namespace zorva
