// Deep copies of value series: blocks, parens and the path types are copied
// recursively, new-line marks kept. Strings and binaries inside are copied too
// when `copy_strings` is set (object cloning), shared otherwise.
#pragma once
#include "core/series.h"

namespace zorva {

Series* copy_deep(Series* s, int32_t from, int32_t n, bool copy_strings);
// Copies the series behind a series value (from its head) in place of the value.
void copy_value_deep(Value* v, bool copy_strings);

}  // namespace zorva
