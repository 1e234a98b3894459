// Type descriptions of the foreign interface: the type words of arguments,
// returns and struct fields, the layout of structs, and struct! records with
// their field reads and writes.
//
// Layouts are packed: fields follow each other without padding, and a script
// matches a C struct by declaring pad fields where C pads. Pointers (string
// fields, struct pointer fields) are the machine's 8 bytes. A struct's data
// block is collected memory that the collector scans, so text copies and
// structs that its pointer fields point to stay alive as long as the block.
// The same layout also describes the struct to libffi, for struct results
// returned by value.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/series.h"
#include "core/value.h"

struct _ffi_type;

namespace zorva {

struct Spelling;

// Type codes of arguments, returns and fields; words outside the table are
// FT_OTHER, which converts like an integer.
enum FfiType : uint8_t {
  FT_OTHER = 0,
  FT_INTEGER = 1,  // 32-bit integer
  FT_CHAR = 2,  // 8-bit integer
  FT_LOGIC = 3,  // 32-bit truth value
  FT_STRING = 4,  // pointer to NUL-terminated text
  FT_STRUCT = 5,  // pointer to a struct (a returned one is copied)
  FT_DECIMAL = 6,  // 64-bit double
  FT_PAIR = 7,  // two 32-bit integers
  FT_FLOAT32 = 8,  // 32-bit float
  FT_STRUCT_VALUE = 9  // a struct passed or returned by value
};

// The type code of the first value of a type block (none for an empty one).
FfiType ffi_type_of(const Value* first);
// The type code named by the first value of a block value; FT_INTEGER for an
// empty or missing block when empty_is_integer, else FT_OTHER.
FfiType ffi_type_of_block(const Value* block, bool empty_is_integer);

struct StructLayout;

struct StructField {
  Spelling* name;
  Value type_block;  // as declared, for molding
  FfiType type;
  bool inline_struct;  // a nested struct laid out in place
  int32_t offset;
  int32_t size;
  StructLayout* nested;  // inline_struct: its layout
};

struct StructLayout {
  int32_t count;
  StructField* fields;
  int32_t size;
  _ffi_type* ffi;  // made on first use by struct_ffi_type
};

// A struct! value's record. A nested inline struct is a view into its
// parent's block (data points inside it; parent keeps the block alive).
struct StructRec {
  StructLayout* layout;
  uint8_t* data;  // layout->size bytes and a zeroed slack
  Value* side;  // per field: kept text copy, struct! of a pointer
                // field, or the view of an inline nested struct
  StructRec* parent;
};

// The layout of a spec block; null when the spec is not a block.
StructLayout* struct_layout_of(const Value* spec);
// A new zero-filled struct of the layout.
StructRec* struct_new(StructLayout* layout);
// A new struct holding a copy of size bytes at p (layout->size bytes).
StructRec* struct_from_bytes(StructLayout* layout, const void* p);
void init_struct(Value* out, StructRec* s);
inline StructRec* struct_of(const Value* v) {
  return v->type == T_STRUCT ? static_cast<StructRec*>(v->u.ptr) : nullptr;
}

// make struct! spec init: false when spec is no block.
bool make_struct(Value* out, const Value* spec, const Value* init);
// Field access by name. A read of a name the struct lacks returns false; a
// write raises "no-field".
bool struct_read_field(Value* out, StructRec* s, const Spelling* name);
void struct_set_field(StructRec* s, const Spelling* name, const Value* v);
// A NUL-terminated copy in collected memory of the text v gives a string
// field or argument: any string from its position, a binary's bytes, anything
// else its formed text.
char* ffi_text_copy(const Value* v);
// A C int from integer!, decimal! (truncated), char! or logic!; 0 for the rest.
int32_t ffi_int32_of(const Value* v);
// Reads of memory that C handed over, which may be a bad address: false
// when the read faults. The text at p into a new string!; n bytes at src.
bool read_c_text(Value* out, const char* p);
bool read_c_bytes(void* dst, const void* src, size_t n);
// A new binary! of the struct's bytes.
void struct_to_binary(Value* out, const StructRec* s);
// "make struct! [x [integer!]] [5]".
void mold_struct(Series* out, const Value* v);

// libffi's description of the layout (a struct of exactly these bytes).
_ffi_type* struct_ffi_type(StructLayout* layout);

}  // namespace zorva
