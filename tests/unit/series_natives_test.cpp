// Internals of the series natives that scripts reach only indirectly: the
// part-count rule on odd ranges, and the hash that set operations rely on
// agreeing with the case-blind equality.
#include <gtest/gtest.h>
#include <vector>
#include "core/series.h"
#include "natives/part.h"
#include "core/compare.h"

using namespace zorva;

namespace {
Value text(const char* t, int32_t index = 0) {
  Value v;
  init_string(&v, t);
  v.index = index;
  return v;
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
Value word(const char* t) {
  Value v;
  init_word(&v, T_WORD, t);
  return v;
}
Value block_of(std::vector<Value> items) {
  Value b;
  init_block(&b);
  for (auto& i : items) series_append_value(b.u.ser, &i);
  return b;
}
}  // namespace

TEST(PartCount, RangesOfEveryKind) {
  Value s = text("abcdef", 2);  // 4 remain
  Value same = s;
  same.index = 5;
  Value before = s;
  before.index = 0;
  Value other = text("xyz", 1);
  Value none{};
  struct {
    Value range;
    int64_t want;
  } cases[] = {
      {num(3), 3}, {num(99), 4}, {num(-2), 0}, {dec(2.9), 2}, {same, 3}, {before, 0}, {other, 2}, {none, 4},
  };
  for (auto& c : cases) EXPECT_EQ(part_count(&s, &c.range), c.want);
  Value past = s;
  past.index = 9;  // beyond the tail after a clear
  Value three = num(3);
  EXPECT_EQ(part_count(&past, &three), 0);
}

TEST(EqualCased, HashAgreesWithEquality) {
  // Pairs that are equal without the case flag must hash alike.
  std::pair<Value, Value> equal_pairs[] = {
      {num(1), dec(1.0)},         {dec(0.0), dec(-0.0)},
      {text("AbC"), text("aBc")}, {text("xabc", 1), text("ABC")},
      {word("Foo"), word("fOO")}, {block_of({num(2), text("A")}), block_of({dec(2.0), text("a")})},
  };
  for (auto& p : equal_pairs) {
    EXPECT_TRUE(equal_cased(&p.first, &p.second, false));
    EXPECT_EQ(hash_uncased(&p.first), hash_uncased(&p.second));
  }
  Value a = text("a"), A = text("A");
  EXPECT_FALSE(equal_cased(&a, &A, true));
  Value w = word("a");
  EXPECT_FALSE(equal_cased(&a, &w, false));  // different types never match
}
