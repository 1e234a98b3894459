// Shared helpers of the series natives: the part-count rule of /part ranges,
// lengths and positions of series values, size guards for growing series, the
// port hook, and the case-aware equality used by searching and set natives.
#pragma once
#include <cstdint>
#include "core/series.h"
#include "core/value.h"
#include "eval/native.h"

namespace zorva {

// Elements in the series behind a series value (pixels for an image); 0 for
// values without a series.
int64_t series_length(const Value* v);
// Elements from the value's position to the tail (0 when the position lies
// beyond the tail).
int64_t series_remaining(const Value* v);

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

// Series natives that also act on ports (is_port_object). The port layer
// installs the hook; it answers the action on a port (returns true when it
// did) so that these natives need not know ports.
enum class PortAction { Insert, Append, Copy, First, Length };
using PortSeriesHook = bool (*)(PortAction action, Value* result, NativeArgs& args);
extern PortSeriesHook port_series_hook;
// Runs the hook for args[0] when it is a port; true when the port layer answered.
bool port_action(PortAction action, Value* result, NativeArgs& args);

// Equality with a case flag: values_equal (not strict), except that chars and
// texts of the same type compare without regard to ASCII case unless `cased`,
// and blocks and parens compare element-wise under the same rule.
bool equal_cased(const Value* a, const Value* b, bool cased);
// A hash consistent with equal_cased(a, b, false): equal values hash alike.
uint64_t hash_uncased(const Value* v);

inline uint8_t fold_ascii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }
inline uint8_t upper_ascii(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }


// Bytes of a text value (string-like or binary) from its position.
const uint8_t* text_bytes(const Value* v);

}  // namespace zorva
