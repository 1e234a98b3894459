// The part-count rule of /part ranges and the size guards for growing series,
// shared by the series natives.
#pragma once
#include <cstdint>
#include "core/series.h"
#include "core/value.h"

namespace zorva {

// The part-count rule: how many elements a /part range covers from the
// position of `s`, limited to what remains there.
//  - integer! r: max(0, r) (a decimal! is truncated first);
//  - a series value on the same series: max(0, its position - s's position);
//  - a series value on another series: max(0, that series' length - its position);
//  - anything else covers all that remains.
int64_t part_count(const Value* s, const Value* range);

// Raises "out-of-range" (with the native's name and the requested size) when a
// series would grow past what one series may hold, so that an absurd request
// becomes a script error instead of a failed allocation.
void check_series_growth(const Series* s, int64_t add, const char* who);
// The most elements a series of this kind may hold.
int64_t series_limit(int32_t kind);

}  // namespace zorva
