/*
 * Registrars append modules to a fixed 32-slot table and drop any beyond it; find_module returns
 * the first exact name match.
 */
#include "boot/modules.h"
#include <cstring>

namespace zorva {

static const EmbeddedModule* modules[32];
static int module_count = 0;

ModuleRegistrar::ModuleRegistrar(const EmbeddedModule* m) {
  if (module_count < 32) modules[module_count++] = m;
}

const EmbeddedModule* find_module(const char* name) {
  for (int i = 0; i < module_count; i++)
    if (strcmp(modules[i]->name, name) == 0) return modules[i];
  return nullptr;
}

}  // namespace zorva
