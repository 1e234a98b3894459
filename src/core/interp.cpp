// The one instance of the interpreter's state (core/interp.h). Constant
// initialised, so it is ready before any static initialiser runs.
#include "core/interp.h"

namespace zorva {

constinit Interp interp{};

}  // namespace zorva
