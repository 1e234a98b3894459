// The arithmetic core, equality and ordering, tested on cells directly:
// wrapping at the 64-bit edges, the type-pair table, error arguments, and the
// comparison rules that sort and find rely on.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "core/arith.h"
#include "core/compare.h"

using namespace zorva;

namespace {

Value I(int64_t i) {
  Value v;
  init_integer(&v, i);
  return v;
}
Value D(double d) {
  Value v;
  init_decimal(&v, d);
  return v;
}
Value M(int64_t m) {
  Value v;
  init_money(&v, m);
  return v;
}
Value C(uint8_t c) {
  Value v;
  init_char(&v, c);
  return v;
}
Value P(int64_t x, int64_t y) {
  Value v;
  init_pair(&v, x, y);
  return v;
}
Value T(int64_t s, int32_t ns = 0) {
  Value v;
  init_time(&v, s, ns);
  return v;
}
// count is the number of bytes given. With three or fewer, the fourth byte is set to 255, and the
// tuple tests expect arithmetic to keep that value.
Value Tup(std::initializer_list<int> bytes) {
  Value v;
  init_none(&v);
  v.type = T_TUPLE;
  int i = 0;
  for (int b : bytes) v.u.tup[i++] = (uint8_t)b;
  v.count = (uint8_t)i;
  if (i <= 3) v.u.tup[3] = 255;
  return v;
}
// day counts from 1-Jan-1970, tod is seconds into the day, zone is in minutes, and flag records
// whether the date carries a time.
Value Date(int64_t day, int64_t tod = 0, int32_t zone = 0, bool has_time = false) {
  Value v;
  init_none(&v);
  v.type = T_DATE;
  v.date_day = day;
  v.u.date.tod = tod;
  v.u.date.zone = zone;
  v.flag = has_time;
  return v;
}
Value S(const char* t) {
  Value v;
  init_string(&v, t);
  return v;
}
Value W(const char* t) {
  Value v;
  init_word(&v, T_WORD, t);
  return v;
}

Value op(const Value& a, const Value& b, ArithOp o) {
  Value r;
  arith_op(&r, &a, &b, o);
  return r;
}

// Runs the operation and returns "id arg1 arg2" of the error it raised.
std::string error_of(const Value& a, const Value& b, ArithOp o) {
  ErrorTrap trap;
  try {
    op(a, b, o);
  } catch (const ScriptError&) {
    // The id and arguments are read from error_state, and null parts are left out, so an error
    // without arguments gives just its id.
    std::string s = error_state.id ? error_state.id : "";
    if (error_state.arg1) s += std::string(" ") + error_state.arg1;
    if (error_state.arg2) s += std::string(" ") + error_state.arg2;
    return s;
  }
  // Reached only when the operation returns without raising.
  return "no error";
}

}  // namespace

TEST(Arith, IntegersWrapAndDivideExactly) {
  EXPECT_EQ(op(I(INT64_MAX), I(1), OP_ADD).u.i, INT64_MIN);
  EXPECT_EQ(op(I(INT64_MIN), I(1), OP_SUBTRACT).u.i, INT64_MAX);
  // Overflow wraps in two's complement, so INT64_MAX times 2 is -2.
  EXPECT_EQ(op(I(INT64_MAX), I(2), OP_MULTIPLY).u.i, -2);
  // Integer division stays integer when exact (6 / 2 = 3) and becomes decimal otherwise (7 / 2 =
  // 3.5).
  Value q = op(I(6), I(2), OP_DIVIDE);
  EXPECT_EQ(q.type, T_INTEGER);
  EXPECT_EQ(q.u.i, 3);
  q = op(I(7), I(2), OP_DIVIDE);
  EXPECT_EQ(q.type, T_DECIMAL);
  EXPECT_EQ(q.u.d, 3.5);
  // The one overflowing quotient wraps; its remainder is 0.
  EXPECT_EQ(op(I(INT64_MIN), I(-1), OP_DIVIDE).u.i, INT64_MIN);
  EXPECT_EQ(op(I(INT64_MIN), I(-1), OP_REMAINDER).u.i, 0);
  // The remainder takes the dividend's sign: -7 remainder 2 is -1.
  EXPECT_EQ(op(I(-7), I(2), OP_REMAINDER).u.i, -1);
  // Power gives a decimal even for integer operands.
  Value p = op(I(2), I(3), OP_POWER);
  EXPECT_EQ(p.type, T_DECIMAL);
  EXPECT_EQ(p.u.d, 8.0);
}

TEST(Arith, DivisionByZero) {
  // Zero divisors raise divide-by-zero for integers, decimals, pairs (a zero in either component),
  // money and time. A decimal remainder by zero is the exception: it gives NaN.
  EXPECT_EQ(error_of(I(7), I(0), OP_DIVIDE), "divide-by-zero");
  EXPECT_EQ(error_of(I(7), I(0), OP_REMAINDER), "divide-by-zero");
  EXPECT_EQ(error_of(D(7), I(0), OP_DIVIDE), "divide-by-zero");
  EXPECT_TRUE(std::isnan(op(D(7), I(0), OP_REMAINDER).u.d));
  EXPECT_EQ(error_of(P(10, 20), I(0), OP_DIVIDE), "divide-by-zero");
  EXPECT_EQ(error_of(P(10, 20), P(1, 0), OP_DIVIDE), "divide-by-zero");
  EXPECT_EQ(error_of(M(10), M(0), OP_DIVIDE), "divide-by-zero");
  EXPECT_EQ(error_of(T(10), T(0), OP_DIVIDE), "divide-by-zero");
  EXPECT_EQ(error_of(T(10), D(0), OP_DIVIDE), "divide-by-zero");
}

TEST(Arith, CannotUseNamesOperationAndType) {
  // The error's arguments are the operation's name and the type that cannot be used, on whichever
  // side that type stands.
  EXPECT_EQ(error_of(I(1), P(1, 1), OP_SUBTRACT), "cannot-use subtract pair!");
  EXPECT_EQ(error_of(I(1), C('a'), OP_ADD), "cannot-use add char!");
  EXPECT_EQ(error_of(I(1), S("a"), OP_ADD), "cannot-use add string!");
  EXPECT_EQ(error_of(S("a"), I(1), OP_ADD), "cannot-use add string!");
  EXPECT_EQ(error_of(P(1, 2), I(3), OP_REMAINDER), "cannot-use remainder pair!");
  // Money times money and time times time are refused, as is adding a time to a date built without
  // a time.
  EXPECT_EQ(error_of(M(10000), M(10000), OP_MULTIPLY), "cannot-use multiply money!");
  EXPECT_EQ(error_of(T(3600), T(3600), OP_MULTIPLY), "cannot-use multiply time!");
  EXPECT_EQ(error_of(Date(10957), T(3600), OP_ADD), "cannot-use add date!");
}

TEST(Arith, Tuples) {
  auto bytes = [](const Value& v) {
    std::string s;
    for (int i = 0; i < v.count; i++) s += (i ? "." : "") + std::to_string(v.u.tup[i]);
    return s;
  };
  // Bytes are clamped to 0..255. 200 + 100 gives 255, 1 - 2 gives 0, and 3 * 100 = 300 gives 255.
  EXPECT_EQ(bytes(op(Tup({1, 2, 3}), Tup({250, 250, 250}), OP_ADD)), "251.252.253");
  EXPECT_EQ(bytes(op(Tup({200, 200, 200}), Tup({100, 100, 100}), OP_ADD)), "255.255.255");
  EXPECT_EQ(bytes(op(Tup({1, 2, 3}), Tup({2, 2, 2}), OP_SUBTRACT)), "0.0.1");
  EXPECT_EQ(bytes(op(Tup({1, 2, 3}), I(100), OP_MULTIPLY)), "100.200.255");
  // Dividing a tuple by zero gives 0.0.0 rather than an error.
  EXPECT_EQ(bytes(op(Tup({100, 100, 100}), I(0), OP_DIVIDE)), "0.0.0");
  // A scalar acts on every byte, and the fourth byte of a three-byte tuple stays 255.
  Value r = op(Tup({1, 2, 3}), I(1), OP_ADD);
  EXPECT_EQ(bytes(r), "2.3.4");
  EXPECT_EQ(r.u.tup[3], 255);
  // Mixing three and four bytes gives four. In the last byte, 255 + 4 clamps to 255.
  r = op(Tup({1, 2, 3}), Tup({1, 2, 3, 4}), OP_ADD);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.u.tup[3], 255);
  // -1 times any byte clamps to 0, and 0.5 times 10, 20, 30 gives 5, 10, 15.
  EXPECT_EQ(bytes(op(I(-1), Tup({10, 20, 30}), OP_MULTIPLY)), "0.0.0");
  EXPECT_EQ(bytes(op(D(0.5), Tup({10, 20, 30}), OP_MULTIPLY)), "5.10.15");
  // Huge and tiny operands stay within the byte range without overflow.
  EXPECT_EQ(bytes(op(Tup({1, 0, 3}), I(INT64_MAX), OP_MULTIPLY)), "255.0.255");
  EXPECT_EQ(bytes(op(Tup({1, 0, 3}), I(INT64_MIN), OP_ADD)), "0.0.0");
  EXPECT_EQ(bytes(op(Tup({100, 0, 3}), D(1e-300), OP_DIVIDE)), "255.0.255");
}

TEST(Arith, PairsMoneyChars) {
  Value r = op(P(10, 20), I(3), OP_DIVIDE);
  // Pair division truncates: 10 / 3 is 3 and 20 / 3 is 6.
  EXPECT_EQ(r.u.pair.x, 3);
  EXPECT_EQ(r.u.pair.y, 6);
  // Adding 0.5 gives 10.5 and 20.5, which come out as 11 and 21.
  r = op(P(10, 20), D(0.5), OP_ADD);
  EXPECT_EQ(r.u.pair.x, 11);
  EXPECT_EQ(r.u.pair.y, 21);
  // Money divided by money is a plain decimal ratio: 100000 / 40000 = 2.5.
  r = op(M(100000), M(40000), OP_DIVIDE);
  EXPECT_EQ(r.type, T_DECIMAL);
  EXPECT_EQ(r.u.d, 2.5);
  // The integer 2 counts as 20000 money units, so 2 - 15000 leaves 5000 as money.
  r = op(I(2), M(15000), OP_SUBTRACT);
  EXPECT_EQ(r.type, T_MONEY);
  EXPECT_EQ(r.u.i, 5000);
  EXPECT_EQ(op(C('a'), I(1), OP_ADD).u.c, 'b');
  // Chars wrap modulo 256: 255 + 1 is 0, and 0 - 257 is 255.
  EXPECT_EQ(op(C(255), I(1), OP_ADD).u.c, 0);
  EXPECT_EQ(op(C(0), I(257), OP_SUBTRACT).u.c, 255);
}

TEST(Arith, TimesAndDates) {
  // Nanoseconds carry into seconds: 0.6 s + 0.6 s is 1 s and 200000000 ns.
  Value r = op(T(0, 600000000), T(0, 600000000), OP_ADD);
  EXPECT_EQ(r.u.time.secs, 1);
  EXPECT_EQ(r.u.time.ns, 200000000);
  // Time divided by time is an integer count: 3600 / 1800 = 2.
  r = op(T(3600), T(1800), OP_DIVIDE);
  EXPECT_EQ(r.type, T_INTEGER);
  EXPECT_EQ(r.u.i, 2);
  // 0.5 s - 1 s leaves secs at 0 and ns negative, so the sign can sit in the ns field alone.
  r = op(T(0, 500000000), T(1), OP_SUBTRACT);
  EXPECT_EQ(r.u.time.secs, 0);
  EXPECT_EQ(r.u.time.ns, -500000000);
  // 1-Jan-2000/23:00 + 2:00 is 2-Jan-2000/1:00.
  r = op(Date(10957, 23 * 3600, 0, true), T(7200), OP_ADD);
  EXPECT_EQ(r.date_day, 10958);
  EXPECT_EQ(r.u.date.tod, 3600);
  // Subtracting past midnight borrows a day: 0:30 on day 10957 minus 1:00 is 23:30 on day 10956.
  r = op(Date(10957, 1800, 0, true), T(3600), OP_SUBTRACT);
  EXPECT_EQ(r.date_day, 10956);
  EXPECT_EQ(r.u.date.tod, 23 * 3600 + 1800);
  // Date minus date is the day difference as an integer. An integer plus a date moves the date
  // forward that many days.
  r = op(Date(10959), Date(10957), OP_SUBTRACT);
  EXPECT_EQ(r.type, T_INTEGER);
  EXPECT_EQ(r.u.i, 2);
  r = op(I(5), Date(10957), OP_ADD);
  EXPECT_EQ(r.type, T_DATE);
  EXPECT_EQ(r.date_day, 10962);
  // Extreme times and dates wrap instead of overflowing.
  op(T(INT64_MAX), T(INT64_MAX), OP_ADD);
  op(Date(INT64_MIN, 0, 0, true), T(INT64_MIN), OP_ADD);
}

TEST(Equality, Rules) {
  // With the third argument false, integer 1 and decimal 1.0 are equal. With it true they are not.
  Value a = I(1), b = D(1.0);
  EXPECT_TRUE(values_equal(&a, &b, false));
  EXPECT_FALSE(values_equal(&a, &b, true));
  Value s1 = S("abc"), s2 = S("ABC"), w1 = W("abc"), w2 = W("ABC");
  // Strings keep case even in the non-strict comparison, while words ignore it.
  EXPECT_FALSE(values_equal(&s1, &s2, false));
  EXPECT_TRUE(values_equal(&w1, &w2, false));
  // 1-Jan-2000/10:00+1:00 = 1-Jan-2000/9:00
  Value d1 = Date(10957, 36000, 60, true), d2 = Date(10957, 32400, 0, true);
  EXPECT_TRUE(values_equal(&d1, &d2, false));
  Value n1 = D(NAN);
  EXPECT_FALSE(values_equal(&n1, &n1, false));
  // The same bytes are unequal when the counts differ, 3 against 4.
  Value t1 = Tup({1, 2, 3}), t2 = Tup({1, 2, 3, 255});
  EXPECT_FALSE(values_equal(&t1, &t2, false));
  // Strings compare from their positions.
  Value s3 = S("xabc");
  s3.index = 1;
  EXPECT_TRUE(values_equal(&s1, &s3, false));
}

TEST(Ordering, Rules) {
  Value one = I(1), str = S("b");
  // Values of types that share no order compare as 0 in both directions.
  EXPECT_EQ(compare_values(&one, &str), 0);
  EXPECT_EQ(compare_values(&str, &one), 0);
  Value abc = S("abc"), b = S("b"), ab = S("ab");
  abc.index = 1;  // "bc"
  // At index 1 the string is "bc", and "bc" orders after "b". Below, "ab" orders before "abc", as
  // a prefix orders before the longer string.
  EXPECT_EQ(compare_values(&abc, &b), 1);
  abc.index = 0;
  EXPECT_EQ(compare_values(&ab, &abc), -1);
  Value p1 = P(1, 5), p2 = P(2, 0);
  // Pairs order by x first, so 1x5 precedes 2x0.
  EXPECT_EQ(compare_values(&p1, &p2), -1);
  Value i = I(INT64_MAX), d = D(9.2e18);
  // INT64_MAX is about 9.223e18, above 9.2e18, so the integer orders after the decimal.
  EXPECT_EQ(compare_values(&i, &d), 1);
  Value nan = D(NAN);
  // NaN compares as 0 against a number.
  EXPECT_EQ(compare_values(&one, &nan), 0);
  Value wa = W("Apple"), wb = W("banana");
  EXPECT_EQ(compare_values(&wa, &wb), -1);
  Value ta = T(1, -500000000), tb = T(0, 600000000);
  // Times order by their full value. 1 s - 0.5 s is 0.5 s, below 0.6 s, although its secs field is
  // the larger one.
  EXPECT_EQ(compare_values(&ta, &tb), -1);
}

TEST(Conversions, Round64AndTruncate64) {
  // round64 rounds halves away from zero and saturates beyond the 64-bit range. truncate64 cuts
  // toward zero and gives INT64_MIN for NaN and for out-of-range values.
  EXPECT_EQ(round64(2.5), 3);
  EXPECT_EQ(round64(-2.5), -3);
  EXPECT_EQ(truncate64(-3.9), -3);
  EXPECT_EQ(truncate64(NAN), INT64_MIN);
  EXPECT_EQ(truncate64(1e300), INT64_MIN);
  EXPECT_EQ(round64(1e300), INT64_MAX);
  EXPECT_EQ(round64(-1e300), INT64_MIN);
}

TEST(Ordering, TextTypesOrderByBytes) {
  Value a, b;
  init_text(&a, T_FILE, "b.txt", 5);
  init_text(&b, T_FILE, "a.txt", 5);
  // Texts of one type order byte by byte, so "b.txt" comes after "a.txt". A string against a file
  // compares as 0.
  EXPECT_EQ(compare_values(&a, &b), 1);
  Value s = S("a.txt");
  EXPECT_EQ(compare_values(&s, &b), 0);  // different types have no order
}
