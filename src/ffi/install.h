// The foreign interface's part of start-up wiring (app/subsystems.cpp).
#pragma once

namespace zorva {

// Fills the hooks the layers below leave to the foreign interface:
// load_hooks.load_library, make_routine_hook, make_struct_hook,
// struct_to_binary_hook, routine_caller, library_release, struct_path_get,
// struct_path_set and mold_struct_bytes (defined in ffi_natives.cpp).
void install_ffi();

}  // namespace zorva
