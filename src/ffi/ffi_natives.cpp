// Glue between the foreign interface and the interpreter: the hooks through
// which load/library, make routine!, make struct!, routine calls, struct
// paths, free, to binary! and the molder reach this layer, put in place by
// install_ffi (called from app/subsystems.cpp). Each hook only unpacks and
// calls the plain API of library.h, routine.h and types.h.
#include "ffi/install.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "ffi/library.h"
#include "ffi/routine.h"
#include "ffi/types.h"
#include "natives/make.h"
#include "text/load.h"
#include "text/mold.h"

namespace zorva {

static bool load_library_hook(Value* out, const Value* name) {
  load_library(out, name);
  return true;
}

static bool make_struct_value(Value* out, const Value* spec, const Value* init) { return make_struct(out, spec, init); }

static bool struct_get(Value* out, const Value* st, const Spelling* field) {
  StructRec* s = struct_of(st);
  return s && struct_read_field(out, s, field);
}

static bool struct_set(Value* st, const Spelling* field, const Value* v) {
  StructRec* s = struct_of(st);
  if (!s) return false;
  struct_set_field(s, field, v);
  return true;
}

static bool struct_bytes(Value* out, const Value* st) {
  StructRec* s = struct_of(st);
  if (!s) return false;
  struct_to_binary(out, s);
  return true;
}

void install_ffi() {
  load_hooks.load_library = load_library_hook;
  make_routine_hook = make_routine;
  make_struct_hook = make_struct_value;
  routine_caller = call_routine;
  library_release = free_library;
  struct_path_get = struct_get;
  struct_path_set = struct_set;
  mold_struct_bytes = mold_struct;
  struct_to_binary_hook = struct_bytes;
}

}  // namespace zorva
