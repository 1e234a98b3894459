// Routines: functions of a loaded library with a declared signature, called
// through libffi with the platform's own calling convention. The call
// description (ffi_cif) is prepared once when the routine is made, so a call
// only converts its arguments and jumps.
#pragma once
#include "core/value.h"
#include "eval/function.h"

namespace zorva {

// make routine! spec library name, from the make native's arguments (type
// first): false when they make no routine ("invalid-arg" "routine!"). A
// missing export raises "cannot-open" with its name.
bool make_routine(Value* out, const Value* args, int count);
// Calls the routine of f with the collected arguments. A routine whose
// library was freed raises "invalid-arg" "routine!".
void call_routine(Value* out, FuncRec* f, Value* args, int count);

}  // namespace zorva
