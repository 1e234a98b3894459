// Calendar conversions, weekday and yearday, and dates and times from blocks.
#include <gtest/gtest.h>
#include <climits>
#include "core/series.h"
#include "core/calendar.h"

using namespace zorva;

namespace {

// A civil date as civil_from_days fills it. The defaulted == lets tests compare year, month and
// day in one check.
struct Civil {
  int64_t y;
  int m, d;
  bool operator==(const Civil&) const = default;
};

Civil civil(int64_t n) {
  Civil c;
  civil_from_days(n, &c.y, &c.m, &c.d);
  return c;
}

// A block of the given items, standing at index.
Value block_of(std::initializer_list<Value> items, int32_t index = 0) {
  // index sets the position the block is read from, for cases that start inside the block.
  Value b;
  init_block(&b);
  for (const Value& v : items) series_append_value(b.u.ser, &v);
  b.index = index;
  return b;
}

Value num(int64_t i) {
  Value v;
  init_integer(&v, i);
  return v;
}
Value dec(double d) {
  Value v;
  init_decimal(&v, d);
  return v;
}
Value tim(int64_t s) {
  Value v;
  init_time(&v, s, 0);
  return v;
}
Value word() {
  Value v;
  init_word(&v, T_WORD, "x");
  return v;
}

}  // namespace

TEST(Calendar, KnownDaysAndRoundTrip) {
  // Day numbers count 1-Jan-1970 as 0. 1-Mar-2000 is 11017 because 1-Jan-2000 is day 10957, and
  // January plus the leap February add 31 + 29 = 60 days.
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(0, 3, 1), -719468);
  EXPECT_EQ(civil(-1), (Civil{1969, 12, 31}));
  // Year -400 is a leap year under the 400-year rule, so its 29 February survives the round trip.
  EXPECT_EQ(civil(days_from_civil(-400, 2, 29)), (Civil{-400, 2, 29}));
  EXPECT_EQ(days_from_civil(2000, 3, 1) - days_from_civil(2000, 2, 29), 1);
  EXPECT_EQ(civil(days_from_civil(1900, 2, 29)), (Civil{1900, 3, 1}));  // 1900 is no leap year
  // Every day over 800 years (two eras, negative years included) round-trips
  // and follows the one before it.
  Civil prev = civil(days_from_civil(-400, 1, 1) - 1);
  // The range runs from 1-Jan of year -400 to the end of year 399, two full 400-year eras.
  // next_month accepts day 1 either in the following month of the same year, or in January after a
  // December of the year before.
  for (int64_t n = days_from_civil(-400, 1, 1); n < days_from_civil(400, 1, 1); n++) {
    Civil c = civil(n);
    ASSERT_EQ(days_from_civil(c.y, c.m, c.d), n);
    bool next_day = c.d == prev.d + 1 && c.m == prev.m && c.y == prev.y;
    bool next_month = c.d == 1 && (c.m == prev.m + 1 ? c.y == prev.y : c.m == 1 && prev.m == 12 && c.y == prev.y + 1);
    ASSERT_TRUE(next_day || next_month) << n;
    prev = c;
  }
}

TEST(Calendar, OutOfRangeMonthsAndDaysFollowTheFormula) {
  // Out-of-range months and days carry over. Day 32 of January is 1 February, month 13 is January
  // of the next year, and day 0 is the last day of the month before. Months 0 and -2 step back
  // into the previous year.
  EXPECT_EQ(days_from_civil(2024, 1, 32), days_from_civil(2024, 2, 1));
  EXPECT_EQ(days_from_civil(2023, 13, 1), days_from_civil(2024, 1, 1));
  EXPECT_EQ(days_from_civil(2024, 3, 0), days_from_civil(2024, 2, 29));
  EXPECT_EQ(days_from_civil(2024, 0, 1), days_from_civil(2023, 12, 1));
  EXPECT_EQ(days_from_civil(2024, -2, 1), days_from_civil(2023, 10, 1));
  // Extreme values wrap instead of overflowing.
  days_from_civil(INT64_MAX, INT64_MAX, INT64_MAX);
  days_from_civil(INT64_MIN, INT64_MIN, INT64_MIN);
  // The two extreme conversions above have no checked result. Here only the month or day of the
  // wrapped dates must stay in range.
  Civil c = civil(INT64_MAX);
  EXPECT_GE(c.m, 1);
  EXPECT_LE(c.m, 12);
  c = civil(INT64_MIN);
  EXPECT_GE(c.d, 1);
  EXPECT_LE(c.d, 31);
}

TEST(Calendar, WeekdayAndYearday) {
  // Weekdays run from 1 for Monday to 7 for Sunday. Day 0 is a Thursday, so day -1 is 3, and day
  // -7, one week earlier, is 4 again.
  EXPECT_EQ(weekday_of(0), 4);  // Thursday
  EXPECT_EQ(weekday_of(-1), 3);
  EXPECT_EQ(weekday_of(days_from_civil(2024, 1, 14)), 7);  // a Sunday
  EXPECT_EQ(weekday_of(days_from_civil(2024, 1, 15)), 1);
  EXPECT_EQ(weekday_of(-7), 4);
  EXPECT_GE(weekday_of(INT64_MIN), 1);
  EXPECT_LE(weekday_of(INT64_MAX), 7);
  // Yeardays start at 1. 2000 is a leap year, so its 31 December is day 366. 1-Mar-1970 follows 31
  // January days and 28 February days, giving 60.
  EXPECT_EQ(yearday_of(days_from_civil(2000, 12, 31)), 366);
  EXPECT_EQ(yearday_of(days_from_civil(2001, 12, 31)), 365);
  EXPECT_EQ(yearday_of(days_from_civil(-5, 1, 1)), 1);
  EXPECT_EQ(yearday_of(days_from_civil(1970, 3, 1)), 60);
}

TEST(Calendar, DateFromBlock) {
  Value a, b;
  // Day-month-year and year-month-day give the same day here, so both orders are accepted.
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({num(15), num(3), num(2024)}))));
  Value c;
  ASSERT_TRUE(date_from_block(&c, &(b = block_of({num(2024), num(3), num(15)}))));
  EXPECT_EQ(a.type, T_DATE);
  EXPECT_EQ(a.date_day, days_from_civil(2024, 3, 15));
  EXPECT_EQ(c.date_day, a.date_day);
  EXPECT_EQ(a.flag, 0);

  // A fourth and a fifth item are the time of day and the zone. 37800 s is 10:30, and the 7200 s
  // zone is stored as 120 minutes. flag becomes 1 once a time is present.
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({num(15), num(3), num(2024), tim(37800), tim(7200)}))));
  EXPECT_EQ(a.u.date.tod, 37800);
  EXPECT_EQ(a.u.date.zone, 120);
  EXPECT_EQ(a.flag, 1);

  // Decimals round, other values read as 0, the day is not checked.
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({dec(14.5), dec(2.6), word()}))));
  // 14.5 and 2.6 round to 15 and 3, and the word reads as year 0, giving 15-Mar-0.
  EXPECT_EQ(a.date_day, days_from_civil(0, 3, 15));
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({num(2024), num(2), num(30)}))));
  // 30-Feb-2024 is not rejected; it carries into 1-Mar-2024.
  EXPECT_EQ(a.date_day, days_from_civil(2024, 3, 1));
  // The block is read from its position.
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({word(), num(1), num(2), num(2000)}, 1))));
  // From index 1 the word is skipped, and 1 2 2000 reads as 1-Feb-2000.
  EXPECT_EQ(a.date_day, days_from_civil(2000, 2, 1));

  // Each case gives false. The cases are: month 13 or 0, a word as month, only two items, and
  // years 10000 and -1. Also: an integer where a time is expected as the fourth or fifth item, a
  // sixth item, a position that leaves only two items, and a value that is no block.
  const Value none_cases[] = {
      block_of({num(15), num(13), num(2024)}),
      block_of({num(15), num(0), num(2024)}),
      block_of({num(15), word(), num(2024)}),
      block_of({num(15), num(3)}),
      block_of({num(15), num(3), num(10000)}),
      block_of({num(15), num(3), num(-1)}),
      block_of({num(15), num(3), num(2024), num(1)}),
      block_of({num(15), num(3), num(2024), tim(0), num(1)}),
      block_of({num(15), num(3), num(2024), tim(37800), tim(7200), num(1)}),
      block_of({num(15), num(3), num(2024)}, 1),
      num(1),
  };
  for (const Value& v : none_cases) EXPECT_FALSE(date_from_block(&a, &v));
  // Integers give their low 32 bits: 2^32 + 3 is month 3.
  ASSERT_TRUE(date_from_block(&a, &(b = block_of({num(1), num(4294967299LL), num(2000)}))));
  EXPECT_EQ(a.date_day, days_from_civil(2000, 3, 1));
}

TEST(Calendar, TimeFromBlock) {
  Value t, b;
  // 1:30:15 is 3600 + 1800 + 15 = 5415 seconds.
  ASSERT_TRUE(time_from_block(&t, &(b = block_of({num(1), num(30), num(15)}))));
  EXPECT_EQ(t.type, T_TIME);
  EXPECT_EQ(t.u.time.secs, 5415);
  // 1.5 hours rounds to 2 and the word reads as 0 minutes. -0.5 seconds rounds to -1, so the total
  // is 7200 - 1 = 7199. The fourth item becomes the nanoseconds.
  ASSERT_TRUE(time_from_block(&t, &(b = block_of({dec(1.5), word(), dec(-0.5), num(250)}))));
  EXPECT_EQ(t.u.time.secs, 2 * 3600 - 1);
  EXPECT_EQ(t.u.time.ns, 250);
  EXPECT_FALSE(time_from_block(&t, &(b = block_of({num(1), num(30)}))));
  EXPECT_FALSE(time_from_block(&t, &(b = num(5))));
  // 64-bit arithmetic that wraps rather than overflowing.
  ASSERT_TRUE(time_from_block(&t, &(b = block_of({num(INT64_MAX), num(INT64_MAX), num(0)}))));
}
