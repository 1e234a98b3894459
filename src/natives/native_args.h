// Safe access to a native's argument array: a handler may be called with fewer
// slots than its spec names (apply, a short block), and a missing slot reads
// as none rather than past the array.
#pragma once
#include "core/value.h"

namespace zorva {

inline const Value* nat_arg(const Value* args, int count, int i) {
  static const Value none_cell{};
  return i < count ? &args[i] : &none_cell;
}

}  // namespace zorva
