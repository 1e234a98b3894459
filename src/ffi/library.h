// Shared libraries behind library! values: opened with the host's dynamic
// loader, closed by `free`. A record stays after it is freed (with no
// handle), so that routines made from it can tell and refuse to jump into a
// library that may be unmapped.
#pragma once
#include "core/value.h"

namespace zorva {

struct LibraryRec {
  void* handle;  // null once freed
  const char* name;  // as the script gave it
};

inline LibraryRec* library_of(const Value* v) {
  return v->type == T_LIBRARY ? static_cast<LibraryRec*>(v->u.ptr) : nullptr;
}

// load/library: tries the name as given, then with ".so", then "lib" + name +
// ".so"; raises "cannot-open" with the name when none loads.
void load_library(Value* out, const Value* name);
// free: closes the library once; freeing again does nothing.
void free_library(const Value* library);
// The address of an exported symbol; null when it is missing.
void* library_symbol(const LibraryRec* lib, const char* symbol);

}  // namespace zorva
