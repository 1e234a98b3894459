/*
 * Thin wrappers over the dlopen family: RTLD_NOW resolves every symbol at open time, and
 * RTLD_LOCAL keeps them out of later global lookups.
 */
#include "platform/shared_lib.h"
#include <dlfcn.h>

namespace zorva {

void* open_shared_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* shared_library_symbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void close_shared_library(void* lib) {
  if (lib) dlclose(lib);
}

const char* shared_library_error() { return dlerror(); }

}  // namespace zorva
