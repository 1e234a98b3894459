// The foreign interface's state: the structs being molded, so that one met
// again through a pointer field is cut short. One instance (ffi_state,
// ffi/types.cpp).
#pragma once

namespace zorva {

struct StructRec;  // ffi/types.h

constexpr int FFI_OPEN_STRUCTS = 64;
struct FfiState {
  const StructRec* open_structs[FFI_OPEN_STRUCTS] = {};
  int open_count = 0;
};
extern FfiState ffi_state;

}  // namespace zorva
