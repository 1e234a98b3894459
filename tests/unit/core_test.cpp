// Core data model: series growth and edits, interning, context lookup.
#include <gtest/gtest.h>
#include <string>
#include "core/context.h"
#include "core/gc.h"
#include "core/known_words.h"
#include "core/series.h"
#include "core/spelling.h"

using namespace zorva;

// A requested capacity of 0 still yields one slot. From capacity 8, the ninth append overflows and
// the capacity doubles to 16; eight more make 17 values, one past 16, so it doubles again to 32.
TEST(Series, GrowthDoublesAndClampsCapacity) {
  Series* s = series_make(SK_VALUES, 0);
  EXPECT_EQ(s->capacity, 1);
  s = series_make(SK_VALUES, 8);
  Value v;
  init_integer(&v, 1);
  for (int i = 0; i < 9; i++) series_append_value(s, &v);
  EXPECT_EQ(s->capacity, 16);
  for (int i = 0; i < 8; i++) series_append_value(s, &v);
  EXPECT_EQ(s->capacity, 32);
}

TEST(Series, InsertRemoveClampAndKeepTerminator) {
  Series* s = series_make(SK_CHARS, 4);
  series_append_cstr(s, "abc");
  // Insert positions are clamped to the series: 99 on a three-char series lands at index 3, and -5
  // lands at index 0.
  series_insert_byte(s, 99, 'd');  // past the end appends
  series_insert_byte(s, -5, 'x');  // negative inserts at the head
  // STREQ reads up to a NUL, so this also checks that a terminator follows the last char after the
  // edits.
  EXPECT_STREQ(series_chars(s), "xabcd");
  // A count running past the end is cut to what remains, leaving only "x"; a start past the end or
  // a zero count then changes nothing.
  series_remove(s, 1, 100);
  EXPECT_STREQ(series_chars(s), "x");
  series_remove(s, 5, 1);
  series_remove(s, 0, 0);
  EXPECT_EQ(s->length, 1);
}

TEST(Series, InsertedValueHasNoMarkAppendedKeepsIt) {
  Series* s = series_make(SK_VALUES, 2);
  Value v;
  init_integer(&v, 7);
  // The true argument sets the value's break mark; inserting at 0 shifts that value to index 1,
  // and the new value comes without a mark.
  series_append_value(s, &v, true);
  series_insert(s, 0, &v);
  EXPECT_FALSE(series_get_break(s, 0));
  EXPECT_TRUE(series_get_break(s, 1));
}

TEST(Spelling, InternIsExactCanonIsFolded) {
  Spelling* a = intern("Print");
  Spelling* b = intern("print");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, intern("Print"));
  // intern keeps each spelling's exact case, while same_name compares the case-folded forms.
  EXPECT_TRUE(same_name(a, b));
}

// Each known word holds its own row's spelling, and the word test answers
// as the case-insensitive text test does, for any case of either side.
TEST(Spelling, KnownWordsMatchTheirRowsInAnyCase) {
  // The array is built from the same table as sym::Word, so texts[w] is the row of word w.
  const char* const texts[] = {
#define W(id, text) text,
#include "core/known_words.def"
#undef W
  };
  for (int w = 0; w < sym::word_count; w++) {
    const Spelling* known = spelling_of(sym::Word(w));
    ASSERT_STREQ(known->text, texts[w]);
    std::string upper(texts[w]);
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    EXPECT_TRUE(name_is(intern(upper.c_str()), sym::Word(w))) << texts[w];
    // Whether "page-up" is a known word or not, the word test must give the same answer as the
    // text test on its upper-case form.
    EXPECT_EQ(name_is(intern("page-up"), sym::Word(w)), name_is_text(known, "PAGE-UP")) << texts[w];
  }
}

TEST(Context, NewestNameWinsAndIndexSurvivesTruncate) {
  Context* c = ctx_make(nullptr);
  Value v;
  for (int i = 0; i < 40; i++) {
    char name[16];
    snprintf(name, sizeof name, "w%d", i);
    init_integer(&v, i);
    ctx_append(c, intern(name), &v);
  }
  init_integer(&v, 100);
  // "W3" is a separate spelling from "w3", yet a lookup of "w3" finds its value 100, appended at
  // index 40, ahead of the older w3.
  ctx_append(c, intern("W3"), &v);
  EXPECT_EQ(ctx_find_value(c, intern("w3"))->u.i, 100);
  // Cutting back to 40 entries drops "W3", so the lookup falls back to the original w3 and its
  // value 3.
  ctx_truncate(c, 40);
  EXPECT_EQ(ctx_find_value(c, intern("w3"))->u.i, 3);
  EXPECT_EQ(ctx_find(c, intern("nosuch")), -1);
}
