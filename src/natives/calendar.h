// Proleptic Gregorian calendar on day numbers (day 0 = 1970-01-01).
#pragma once
#include <cstdint>

namespace zorva {

int64_t days_from_civil(int64_t y, int64_t m, int64_t d);
void civil_from_days(int64_t n, int64_t* y, int* m, int* d);

}  // namespace zorva
