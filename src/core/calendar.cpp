// Calendar arithmetic on day numbers: the proleptic Gregorian calendar with
// day 0 = 1970-01-01, years counted astronomically (the year before 1 is 0).
//
// The two conversions are the classic era-based algorithms on a year that
// starts in March. They make no range check, so out-of-range months and days
// fall where the formula puts them (day 0 is the last day of the month before,
// month 13 is January of the next year). Paths and arithmetic can hand in any
// 64-bit value, so the intermediate products are computed in 128 bits and the
// result wraps to 64 bits like the rest of the integer arithmetic.
#include "core/calendar.h"
#include <cmath>
#include "core/series.h"
#include "core/arith.h"
#include "core/compare.h"

namespace zorva {

using i128 = __int128;

static inline i128 floor_div(i128 a, i128 b) { return (a >= 0 ? a : a - (b - 1)) / b; }

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  i128 yy = y, mm = m;
  if (mm <= 2) yy -= 1;
  i128 era = floor_div(yy, 400);
  i128 yoe = yy - era * 400;
  i128 doy = (mm <= 2 ? 153 * (mm + 9) + 2 : 153 * (mm - 3) + 2) / 5 + (i128)d - 1;
  i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (int64_t)(era * 146097 + doe - 719468);
}

void civil_from_days(int64_t n, int64_t* y, int* m, int* d) {
  i128 z = (i128)n + 719468;
  i128 era = floor_div(z, 146097);
  int64_t doe = (int64_t)(z - era * 146097);  // 0 .. 146096
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  i128 year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  if (*m <= 2) year += 1;
  *y = (int64_t)year;
}

int weekday_of(int64_t day) {
  int r = (int)(day % 7) + 3;  // day % 7 keeps day + 3 from overflowing
  r %= 7;
  if (r < 0) r += 7;
  return r + 1;
}

int64_t yearday_of(int64_t day) {
  int64_t y;
  int m, d;
  civil_from_days(day, &y, &m, &d);
  return (int64_t)((uint64_t)day - (uint64_t)days_from_civil(y, 1, 1) + 1);
}

void init_date_parts(Value* v, int64_t day, int64_t tod, int32_t ns, int32_t zone, bool has_time) {
  init_none(v);
  v->type = T_DATE;
  v->date_day = day;
  v->u.date.tod = tod;
  v->u.date.ns = ns;
  v->u.date.zone = zone;
  v->flag = has_time ? 1 : 0;
}

// The elements of a block or paren from its position, and how many there are.
static const Value* block_items(const Value* block, int64_t* n) {
  *n = 0;
  if ((block->type != T_BLOCK && block->type != T_PAREN) || !block->u.ser) return nullptr;
  Series* s = block->u.ser;
  int64_t from = block->index < 0 ? 0 : block->index;
  if (from >= s->length) return nullptr;
  *n = s->length - from;
  return series_at(s, from);
}

// One calendar number: integers give their low 32 bits, decimals are rounded
// half away from zero, chars give their code. Other values give 0, or fail
// when `strict`.
static bool date_number(const Value* v, int64_t* out, bool strict) {
  switch (v->type) {
    case T_INTEGER: *out = (int32_t)(uint32_t)(uint64_t)v->u.i; return true;
    case T_DECIMAL: *out = std::isnan(v->u.d) ? 0 : round64(v->u.d); return true;
    case T_CHAR: *out = v->u.c; return true;
    default: *out = 0; return !strict;
  }
}

static int32_t clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v; }

bool date_from_block(Value* out, const Value* block) {
  int64_t n;
  const Value* it = block_items(block, &n);
  if (n < 3 || n > 5) return false;
  int64_t first, month, third;
  date_number(&it[0], &first, false);
  if (!date_number(&it[1], &month, true) || month < 1 || month > 12) return false;
  date_number(&it[2], &third, false);
  int64_t year = first > 99 ? first : third;
  int64_t day = first > 99 ? third : first;
  if (year < 0 || year > 9999) return false;
  int64_t tod = 0;
  int32_t zone = 0;
  if (n >= 4) {
    if (it[3].type != T_TIME) return false;
    tod = it[3].u.time.secs;
  }
  if (n == 5) {
    if (it[4].type != T_TIME) return false;
    zone = clamp32(it[4].u.time.secs / 60);
  }
  init_date_parts(out, days_from_civil(year, month, day), tod, 0, zone, n >= 4);
  return true;
}

// A time component: integers as they are, decimals rounded half away from
// zero, chars their code, anything else 0.
static int64_t time_number(const Value* v) {
  switch (v->type) {
    case T_INTEGER: return v->u.i;
    case T_DECIMAL: return std::isnan(v->u.d) ? 0 : round64(v->u.d);
    case T_CHAR: return v->u.c;
    default: return 0;
  }
}

bool time_from_block(Value* out, const Value* block) {
  int64_t n;
  const Value* it = block_items(block, &n);
  if (n < 3) return false;
  uint64_t secs =
      (uint64_t)time_number(&it[0]) * 3600u + (uint64_t)time_number(&it[1]) * 60u + (uint64_t)time_number(&it[2]);
  // A fourth number is the nanoseconds part, kept within one second.
  int64_t ns = n >= 4 ? time_number(&it[3]) : 0;
  if (ns < 0) ns = 0;
  if (ns > 999999999) ns = 999999999;
  init_time(out, (int64_t)secs, (int32_t)ns);
  return true;
}

}  // namespace zorva
