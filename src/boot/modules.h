// Script modules compiled into the binary: every src/boot/*.zr file becomes a
// generated source that registers its text under the file's stem.
#pragma once
#include <cstddef>

namespace zorva {

struct EmbeddedModule {
  const char* name;  // file stem, e.g. "boot", "mezz"
  const char* text;  // NUL-terminated
  size_t size;
};

struct ModuleRegistrar {
  explicit ModuleRegistrar(const EmbeddedModule* m);
};

// The module of that stem, or null when the binary carries none.
const EmbeddedModule* find_module(const char* name);

}  // namespace zorva
