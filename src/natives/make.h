// Hooks through which `make` and `to` reach subsystems built elsewhere, set
// at start-up (app/subsystems.cpp): install_ffi sets the routine and struct
// builders, install_graphics the face renderer. Should one be null, make
// routine! and make struct! raise "invalid-arg" and to image! returns its
// argument unchanged.
#pragma once
#include "core/value.h"

namespace zorva {

// make routine! with the make native's whole argument array (type first);
// false when the arguments make no routine.
extern bool (*make_routine_hook)(Value* out, const Value* args, int count);
// make struct! spec init (init is none when not given); false on a bad spec.
extern bool (*make_struct_hook)(Value* out, const Value* spec, const Value* init);
// to binary! of a struct!: its bytes; false when it cannot.
extern bool (*struct_to_binary_hook)(Value* out, const Value* st);
// Renders a face object into a new image!; false when it cannot.
extern bool (*face_to_image_hook)(Value* out, const Value* face);

// to image! of a face: true when the hook rendered it into out.
bool face_to_image(Value* out, const Value* v);

}  // namespace zorva
