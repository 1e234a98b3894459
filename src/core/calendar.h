// Proleptic Gregorian calendar on day numbers (day 0 = 1970-01-01).
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

int64_t days_from_civil(int64_t y, int64_t m, int64_t d);
void civil_from_days(int64_t n, int64_t* y, int* m, int* d);

// Monday 1 .. Sunday 7.
int weekday_of(int64_t day);
// 1 for 1 January.
int64_t yearday_of(int64_t day);
// A date! cell from its parts (has_time sets the flag).
void init_date_parts(Value* v, int64_t day, int64_t tod, int32_t ns, int32_t zone, bool has_time);
// make/to date! from a block or paren read from its position; false when the
// block is no date (the caller raises "invalid-arg" "date").
bool date_from_block(Value* out, const Value* block);
// make time! from a block or paren of at least three numbers from its
// position; false when it holds fewer than three elements.
bool time_from_block(Value* out, const Value* block);

}  // namespace zorva
