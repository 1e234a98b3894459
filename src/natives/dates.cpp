// `now`: the current date and time from the host clock, in the host's local
// time and zone (or UTC with /utc).
//
// The clock is read once (in whole seconds, with its nanoseconds kept for
// /precise), and both the local and the UTC calendar times of that moment
// are taken; the zone is their difference, so
// it follows the host's zone rules (daylight saving included) without asking
// for the zone's name. The date arithmetic itself lives in arith_op and the
// calendar conversions in calendar.cpp.
#include "natives/dates.h"
#include <ctime>
#include "eval/function.h"
#include "core/calendar.h"

namespace zorva {

struct CalendarTime {
  int64_t day;  // day number
  int64_t tod;  // seconds of the day
  int64_t year;
  int month, mday;
};

static bool calendar_of(const struct tm& t, CalendarTime* c) {
  c->year = (int64_t)t.tm_year + 1900;
  c->month = t.tm_mon + 1;
  c->mday = t.tm_mday;
  c->day = days_from_civil(c->year, c->month, c->mday);
  c->tod = (int64_t)t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  return true;
}

// The instant of a date in seconds since 1970 UTC (its nanoseconds apart).
static int64_t instant_of(const Value* d) {
  int64_t secs = d->date_day * 86400;
  return d->flag ? secs + d->u.date.tod - (int64_t)d->u.date.zone * 60 : secs;
}

void date_difference(Value* out, const Value* a, const Value* b) {
  int64_t secs = instant_of(a) - instant_of(b);
  int64_t ns = (a->flag ? a->u.date.ns : 0) - (b->flag ? b->u.date.ns : 0);
  // The nanoseconds carry the sign of the whole time, as in time arithmetic.
  if (secs > 0 && ns < 0) secs--, ns += 1000000000;
  if (secs < 0 && ns > 0) secs++, ns -= 1000000000;
  init_time(out, secs, (int32_t)ns);
}

ZNATIVE(now) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) ts.tv_sec = (time_t)-1, ts.tv_nsec = 0;
  time_t clock = ts.tv_sec;
  // Whole seconds unless /precise asks for the sub-second part, so that a
  // script can time itself.
  int32_t ns = args.ref(REF(precise)) ? (int32_t)ts.tv_nsec : 0;
  bool utc = args.ref(REF(utc));
  CalendarTime c;
  int32_t zone = 0;
  struct tm local_tm, utc_tm;
  bool have = clock != (time_t)-1 && gmtime_r(&clock, &utc_tm) != nullptr;
  if (have && !utc) {
    tzset();  // the zone rules may have changed (set-env "TZ")
    have = localtime_r(&clock, &local_tm) != nullptr;
  }
  if (have) {
    CalendarTime u;
    calendar_of(utc_tm, &u);
    if (utc) {
      c = u;
    } else {
      calendar_of(local_tm, &c);
      zone = (int32_t)(((c.day * 86400 + c.tod) - (u.day * 86400 + u.tod)) / 60);
    }
  } else {
    // No calendar time from the host: the fixed fields of 0-Jan-1900.
    c.year = 1900;
    c.month = 1;
    c.mday = 0;
    c.day = days_from_civil(1900, 1, 0);
    c.tod = 0;
  }

  if (args.ref(REF(year))) {
    init_integer(result, c.year);
    return;
  }
  if (args.ref(REF(month))) {
    init_integer(result, c.month);
    return;
  }
  if (args.ref(REF(day))) {
    init_integer(result, c.mday);
    return;
  }
  if (args.ref(REF(weekday))) {
    init_integer(result, have ? weekday_of(c.day) : 7);
    return;
  }
  if (args.ref(REF(yearday))) {
    init_integer(result, have ? yearday_of(c.day) : 1);
    return;
  }
  if (args.ref(REF(zone))) {
    init_time(result, (int64_t)zone * 60, 0);
    return;
  }
  if (args.ref(REF(time))) {
    init_time(result, c.tod, have ? ns : 0);
    return;
  }
  if (args.ref(REF(date))) {
    init_date_parts(result, c.day, 0, 0, 0, false);
    return;
  }
  init_date_parts(result, c.day, c.tod, have ? ns : 0, zone, true);
}

}  // namespace zorva
