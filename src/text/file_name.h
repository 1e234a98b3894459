// File names of values as the host sees them.
#pragma once
#include <string>
#include "core/value.h"

namespace zorva {

// The host name of a language file name (relative names against
// system/script/path); false when it cannot be made (a NUL byte in the name,
// or longer than the host allows).
bool resolve_file_name(std::string& out, const std::string& name);
// The same for a file! or string! value from its position, in collected
// memory; null for another type or when the name cannot be made.
const char* resolve_file_path(const Value* v);

}  // namespace zorva
