// The molder's per-type formats, its layout of blocks and objects, its bounds
// on cyclic and deep data, and the base encoders it shares with enbase.
#include <gtest/gtest.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/calendar.h"
#include "text/base_encode.h"
#include "text/mold.h"

using namespace zorva;

namespace {

// A true mold flag molds (text that reads back); false forms (text for display).
std::string mold_of(const Value& v, bool mold = true) { return mold_to_text(&v, mold); }
std::string form_of(const Value& v) { return mold_to_text(&v, false); }

Value dec(double d) {
  Value v;
  init_decimal(&v, d);
  return v;
}
Value str(const std::string& s) {
  Value v;
  init_string(&v, s.data(), s.size());
  return v;
}
Value word(Type t, const char* name) {
  Value v;
  init_word(&v, t, name);
  return v;
}
Value integer(int64_t i) {
  Value v;
  init_integer(&v, i);
  return v;
}

// The type is overwritten after init_block, so the same builder makes parens and every path type.
Value block_of(std::initializer_list<Value> items, Type t = T_BLOCK) {
  Value b;
  init_block(&b);
  b.type = t;
  for (const Value& e : items) series_append_value(b.u.ser, &e);
  return b;
}

// Byte i holds i modulo 256, so the hex rows are predictable: 000102... up to n bytes.
Value binary_of(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i++) bytes[i] = (char)i;
  Value v;
  init_binary(&v, bytes.data(), n);
  return v;
}

// Runs f and returns the id of the error it raised ("" when none).
template <class F>
std::string raised(F f) {
  ErrorTrap trap;
  try {
    f();
  } catch (ScriptError&) {
    trap.restore();
    return error_state.id ? error_state.id : "?";
  }
  return "";
}

// Calls a native handler through the call protocol with a record made from
// spec, the way the boot script registers it. slots: the whole argument array.
Value call_native(const char* name, const char* spec, std::initializer_list<Value> slots) {
  // Cells not listed stay Value{}, which molds as none, so unset refinements are off.
  FuncRec* f = make_native_record(name, spec);
  Value cells[8] = {};
  int n = 0;
  for (const Value& v : slots) cells[n++] = v;
  Value out;
  call_function(&out, f, cells, arg_slot_count(f));
  return out;
}

// Records a failure when the native did not return a string and returns a marker instead of
// reading a wrong series.
std::string text_of(const Value& v) {
  EXPECT_EQ(v.type, T_STRING);
  return v.type == T_STRING ? series_chars(v.u.ser) : "<not a string>";
}

}  // namespace

// The ExactNumbers guard turns exact number molding on for this call only; it ends when the
// function returns.
std::string mold_exact(const Value& v) {
  ExactNumbers exact(true);
  return mold_of(v);
}

// Three rand() results shifted by 33, 11 and 0 bits and xored fill the 64 bits, which are copied
// into a double with memcpy; patterns that decode to infinity or NaN are drawn again and counted
// in skipped.
double random_double(int* skipped) {
  for (;;) {
    uint64_t bits = ((uint64_t)rand() << 33) ^ ((uint64_t)rand() << 11) ^ (uint64_t)rand();
    double d;
    memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) return d;
    ++*skipped;
  }
}

TEST(Mold, DecimalsUseFifteenSignificantDigits) {
  struct {
    double d;
    const char* text;
  } cases[] = {{1.0, "1.0"},
               {0.1, "0.1"},
               {1e100, "1e+100"},
               {-0.5, "-0.5"},
               {1e20, "1e+20"},
               {0.1 + 0.2, "0.3"},
               {1.0 / 3, "0.333333333333333"},
               {23.0 / 6, "3.83333333333333"},
               {6.3088000000000006, "6.3088"},
               {0.9999999999999999, "1.0"},
               {1e15, "1e+15"},
               {123456789012345.0, "123456789012345.0"},
               {1234567890123456.0, "1.23456789012346e+15"},
               {0.0001, "0.0001"},
               {0.00001, "1e-05"},
               {1.5e-7, "1.5e-07"},
               {-0.0, "-0.0"},
               {100.0, "100.0"},
               {2.5e300, "2.5e+300"},
               {5e-324, "4.94065645841247e-324"},
               {INFINITY, "inf"},
               {-INFINITY, "-inf"},
               // The largest decimals would round up to a text that reads as infinity.
               {1.797693134862315e308, "1.79769313486231e+308"},
               {std::nextafter(1.797693134862315e308, INFINITY), "1.7976931348623151e+308"},
               {-DBL_MAX, "-1.7976931348623157e+308"}};
  for (auto& c : cases) {
    EXPECT_EQ(mold_of(dec(c.d)), c.text) << c.d;
    EXPECT_EQ(form_of(dec(c.d)), c.text) << c.d;
  }
  // Fifteen digits survive a trip through text: molding what was read back
  // gives the same text again.
  srand(11);
  int skipped = 0;
  for (int i = 0; i < 2000; i++) {
    std::string t = mold_of(dec(random_double(&skipped)));
    // Checks idempotence: molding, reading with strtod and molding again gives the same text.
    EXPECT_EQ(mold_of(dec(strtod(t.c_str(), nullptr))), t);
  }
}

// In exact mode the shortest digits that read back as the same double are used: 0.1 + 0.2 keeps
// all of 0.30000000000000004 and the smallest subnormal is just 5e-324.
TEST(Mold, ExactDecimalsUseShortestRoundTripDigits) {
  struct {
    double d;
    const char* text;
  } cases[] = {{1.0, "1.0"},        {0.1, "0.1"},
               {1e100, "1e+100"},   {-0.5, "-0.5"},
               {1e20, "1e+20"},     {0.1 + 0.2, "0.30000000000000004"},
               {1e15, "1e+15"},     {123456789012345.0, "123456789012345.0"},
               {0.0001, "0.0001"},  {0.00001, "1e-05"},
               {1.5e-7, "1.5e-07"}, {-0.0, "-0.0"},
               {100.0, "100.0"},    {2.5e300, "2.5e+300"},
               {5e-324, "5e-324"},  {INFINITY, "inf"},
               {-INFINITY, "-inf"}};
  for (auto& c : cases) {
    EXPECT_EQ(mold_exact(dec(c.d)), c.text) << c.d;
    // No ExactNumbers guard is active here, so form and mold are compared in normal mode.
    EXPECT_EQ(form_of(dec(c.d)), mold_of(dec(c.d))) << "forming is never exact";
  }
  // Every exactly molded decimal reads back as the same double.
  srand(7);
  int skipped = 0;
  for (int i = 0; i < 2000; i++) {
    double d = random_double(&skipped);
    std::string t = mold_exact(dec(d));
    EXPECT_EQ(strtod(t.c_str(), nullptr), d) << t;
  }
  // The exact mode ends with its guard, also when an error unwinds through it.
  EXPECT_EQ(raised([] {
              ExactNumbers exact(true);
              raise_error("test-error");
            }),
            "test-error");
  EXPECT_EQ(mold_of(dec(0.1 + 0.2)), "0.3");
}

// Amounts count ten-thousandths: 15000 is $1.50. Normal mold keeps two decimals, so 10050 shows as
// $1.00; exact mold keeps every nonzero digit, giving $1.005, and never fewer than two decimals.
TEST(Mold, ExactMoneyKeepsEveryDecimal) {
  Value v;
  struct {
    int64_t amount;
    const char* mold;
    const char* exact;
  } cases[] = {{15000, "$1.50", "$1.50"},      {10050, "$1.00", "$1.005"}, {10001, "$1.00", "$1.0001"},
               {-10055, "-$1.00", "-$1.0055"}, {0, "$0.00", "$0.00"},      {3333, "$0.33", "$0.3333"}};
  for (auto& c : cases) {
    init_money(&v, c.amount);
    EXPECT_EQ(mold_of(v), c.mold);
    EXPECT_EQ(mold_exact(v), c.exact);
  }
}

// Chars mold with caret escapes: quote as ^", NUL as ^@, tab as ^-, DEL as ^~; forming gives the
// raw character, and NUL forms as empty text. Times drop zero seconds (3600 gives 1:00), show 90
// seconds as 0:01:30, and write fractions after the seconds.
TEST(Mold, ScalarFormats) {
  Value v;
  struct {
    Value v;
    const char* mold;
    const char* form;
  } cases[] = {
      {Value{}, "none", "none"},
      {(init_logic(&v, true), v), "true", "true"},
      {integer(-42), "-42", "-42"},
      {(init_char(&v, '"'), v), "#\"^\"\"", "\""},
      {(init_char(&v, 0), v), "#\"^@\"", ""},
      {(init_char(&v, '\t'), v), "#\"^-\"", "\t"},
      {(init_char(&v, 127), v), "#\"^~\"", "\x7f"},
      {(init_tuple(&v, 1, 2, 3, 255), v), "1.2.3", "1.2.3"},
      {(init_tuple(&v, 1, 2, 3, 4), v), "1.2.3.4", "1.2.3.4"},
      {(init_pair(&v, 10, -20), v), "10x-20", "10x-20"},
      {(init_money(&v, -15000), v), "-$1.50", "-$1.50"},
      {(init_money(&v, 10050), v), "$1.00", "$1.00"},
      {(init_time(&v, 0, 0), v), "0:00", "0:00"},
      {(init_time(&v, 90, 0), v), "0:01:30", "0:01:30"},
      {(init_time(&v, 3600, 0), v), "1:00", "1:00"},
      {(init_time(&v, -1800, 0), v), "-0:30", "-0:30"},
      {(init_time(&v, 1, 500000000), v), "0:00:01.5", "0:00:01.5"},
      {(init_time(&v, 0, -250000000), v), "-0:00:00.25", "-0:00:00.25"},
      {(init_datatype(&v, T_INTEGER), v), "integer!", "integer"},
      {(init_unset(&v), v), "unset", "unset"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(mold_of(c.v), c.mold);
    EXPECT_EQ(form_of(c.v), c.form);
  }
}

TEST(Mold, Dates) {
  Value v;
  // The zone of 120 minutes molds as +2:00 and 10*3600 + 30*60 seconds as 10:30; with the last
  // flag false, time and zone are left out.
  init_date_parts(&v, days_from_civil(2024, 1, 15), 10 * 3600 + 30 * 60, 0, 120, true);
  EXPECT_EQ(mold_of(v), "15-Jan-2024/10:30+2:00");
  init_date_parts(&v, days_from_civil(2024, 1, 15), 10 * 3600 + 30 * 60, 0, 120, false);
  EXPECT_EQ(mold_of(v), "15-Jan-2024");
  // Year 5 pads to four digits, 3661 seconds plus 250000000 nanoseconds gives 1:01:01.25, and -330
  // minutes gives -5:30.
  init_date_parts(&v, days_from_civil(5, 12, 1), 3661, 250000000, -330, true);
  EXPECT_EQ(mold_of(v), "1-Dec-0005/1:01:01.25-5:30");
}

// Fifty characters stay in quotes while fifty-one switch to braces; a double quote also picks
// braces, an unmatched open brace inside braces is escaped as ^{, tab and newline in quotes become
// ^- and ^/, a caret doubles, and byte 0xE9 passes unchanged.
TEST(Mold, StringsChooseQuotesOrBraces) {
  std::string fifty(50, 'a');
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {fifty, "\"" + fifty + "\""},           {fifty + "b", "{" + fifty + "b}"}, {"a\"b", "{a\"b}"},
      {"x{" + fifty, "{x^{" + fifty + "}"},   {"a{b}c\"", "{a{b}c\"}"},          {"a{b", "\"a{b\""},
      {"t\tx\ny\n", "\"t^-x^/y^/\""},         {"a\nb\nc\n", "{a\nb\nc\n}"},      {"^", "\"^^\""},
      {std::string("a\0b\"", 4), "{a^@b\"}"}, {"\x1b\r\xe9", "\"^[^M\xe9\""},
  };
  for (auto& c : cases) {
    Value v = str(c.in);
    EXPECT_EQ(mold_of(v), c.out);
  }
  Value v = str("abc");
  v.index = 1;
  EXPECT_EQ(mold_of(v), "\"bc\"");
  EXPECT_EQ(form_of(v), "bc");
  // An index past the end yields empty text without reading beyond the data.
  v.index = 9;  // past the tail after a removal: nothing, no overrun
  EXPECT_EQ(mold_of(v), "\"\"");
}

// A file name with a space is quoted after %, a tab in a url is escaped, a caret in an issue
// doubles, and a tag keeps its angle brackets when formed too.
TEST(Mold, TextTypes) {
  Value v;
  struct {
    Type t;
    const char* text;
    const char* mold;
    const char* form;
  } cases[] = {
      {T_FILE, "dir/a b.txt", "%\"dir/a b.txt\"", "dir/a b.txt"},
      {T_FILE, "dir/a-b.txt", "%dir/a-b.txt", "dir/a-b.txt"},
      {T_URL, "http://x.y/\t", "http://x.y/^-", "http://x.y/\t"},
      {T_EMAIL, "a@b.c", "a@b.c", "a@b.c"},
      {T_ISSUE, "a^b", "#a^^b", "a^b"},
      {T_TAG, "img src=\"x\"", "<img src=\"x\">", "<img src=\"x\">"},
  };
  for (auto& c : cases) {
    init_text(&v, c.t, c.text, strlen(c.text));
    EXPECT_EQ(mold_of(v), c.mold);
    EXPECT_EQ(form_of(v), c.form);
  }
}

TEST(Mold, BinariesInBase16) {
  EXPECT_EQ(mold_of(binary_of(0)), "#{}");
  std::string one_line = mold_of(binary_of(31));
  // 31 bytes fit one line: "#{" plus 62 hex digits plus "}".
  EXPECT_EQ(one_line.size(), 2 + 62 + 1u);
  EXPECT_EQ(one_line.substr(0, 8), "#{000102");
  std::string rows = mold_of(binary_of(32));
  // At 32 bytes the data moves to rows: a newline after "#{", 64 hex digits per row, and a newline
  // before "}".
  EXPECT_EQ(rows, "#{\n000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n}");
  std::string three = mold_of(binary_of(65));
  // 65 bytes give rows of 32, 32 and 1 bytes: one newline after "#{" and one after each row, four
  // in all.
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 4);
  Value b = binary_of(4);
  b.index = 2;
  // Molding starts at the index: bytes 2 and 3 of 00 01 02 03; form writes the same text as mold.
  EXPECT_EQ(mold_of(b), "#{0203}");
  EXPECT_EQ(form_of(b), "#{0203}");
}

// The binary base comes from system/options/binary-base at every write.
class MoldWithSystem : public ::testing::Test {
 protected:
  Context* saved_root = nullptr;
  // Points into the options context so a test changes the base by writing base->u.i between molds.
  Value* base = nullptr;
  void SetUp() override {
    saved_root = root_context;
    root_context = ctx_make(nullptr);
    Value sys, opts, n;
    init_object(&opts, ctx_make(nullptr));
    init_integer(&n, 16);
    ctx_append(opts.u.obj, intern("binary-base"), &n);
    init_object(&sys, ctx_make(nullptr));
    ctx_append(sys.u.obj, intern("options"), &opts);
    ctx_append(root_context, intern("system"), &sys);
    base = ctx_find_value(opts.u.obj, intern("binary-base"));
  }
  void TearDown() override { root_context = saved_root; }
};

TEST_F(MoldWithSystem, BinariesInBase64And2) {
  base->u.i = 64;
  // Three bytes become four base-64 characters, and the base is written before "#{".
  EXPECT_EQ(mold_of(binary_of(3)), "64#{AAEC}");
  std::string t = mold_of(binary_of(60));  // 80 encoded characters
  // 60 bytes give 80 characters: "64#{" (4), newline, a 64-character row, newline, 16 characters,
  // newline, "}" (1), 88 in all; the first row ends at index 69.
  ASSERT_EQ(t.size(), 4 + 1 + 64 + 1 + 16 + 1 + 1u);
  EXPECT_EQ(t.substr(0, 5), "64#{\n");
  EXPECT_EQ(t[69], '\n');
  EXPECT_EQ(t.substr(86), "\n}");
  std::string exact = mold_of(binary_of(48));  // exactly 64 characters: one line
  // 48 bytes give exactly 64 characters, which stay on one line with no row breaks.
  EXPECT_EQ(exact.size(), 4 + 64 + 1u);
  std::string two_rows = mold_of(binary_of(96));  // 128 characters, no extra LF
  // 128 characters fill two full rows with no empty third row.
  EXPECT_EQ(two_rows.size(), 5 + 64 + 1 + 64 + 1 + 1u);
  base->u.i = 2;
  Value b;
  init_binary(&b, "\x81", 1);
  EXPECT_EQ(mold_of(b), "2#{10000001}");
  base->u.i = 7;
  // Base 7 is not one of the encoders, so the molder falls back to plain base 16 with no prefix.
  EXPECT_EQ(mold_of(b), "#{81}");
}

TEST(Mold, BlocksFollowNewLineMarks) {
  Value a = word(T_WORD, "a"), b = word(T_WORD, "b");
  EXPECT_EQ(mold_of(block_of({a, b})), "[a b]");
  Value blk = block_of({a});
  series_append_value(blk.u.ser, &b, true);
  // A new-line mark on b puts b on its own line indented four spaces and the closing bracket on a
  // line of its own; the space before the mark stays.
  EXPECT_EQ(mold_of(blk), "[a \n    b\n]");
  // Nested: the inner marks indent one level deeper.
  Value inner = block_of({a});
  series_append_value(inner.u.ser, &b, true);
  Value outer = block_of({a, inner});
  EXPECT_EQ(mold_of(outer), "[a [a \n        b\n    ]]");
  Value tail = block_of({a, b});
  // A tail break alone adds a newline before the closing bracket without indenting anything.
  tail.u.ser->tail_break = 1;
  EXPECT_EQ(mold_of(tail), "[a b\n]");
  Value first = block_of({});
  series_append_value(first.u.ser, &a, true);
  EXPECT_EQ(mold_of(first), "[\n    a\n]");
  Value paren = block_of({a, b}, T_PAREN);
  EXPECT_EQ(mold_of(paren), "(a b)");
  Value at = block_of({a, b});
  at.index = 1;
  EXPECT_EQ(mold_of(at), "[b]");
  at.index = 5;
  // An index past the end molds as an empty block, and a null series as empty brackets of its
  // type.
  EXPECT_EQ(mold_of(at), "[]");
  Value missing;
  init_series(&missing, T_PAREN, nullptr);
  EXPECT_EQ(mold_of(missing), "()");
}

TEST(Mold, FormDropsBracketsAndMarks) {
  Value a = word(T_WORD, "a"), b = word(T_WORD, "b"), c = word(T_WORD, "c"), d = word(T_WORD, "d");
  Value nested = block_of({b, c});
  series_set_break(nested.u.ser, 1, true);
  Value v = block_of({a, nested, block_of({d}, T_PAREN)});
  // Form drops brackets and new-line marks of nested blocks too, but a paren keeps its
  // parentheses.
  EXPECT_EQ(form_of(v), "a b c (d)");
  // Form writes strings without quotes, set-words without the colon and refinements without the
  // slash.
  EXPECT_EQ(form_of(block_of({str("x y"), word(T_SET_WORD, "s"), word(T_REFINEMENT, "r")})), "x y s r");
  EXPECT_EQ(form_of(block_of({a}, T_PAREN)), "(a)");
}

TEST(Mold, WordsAndPaths) {
  struct {
    Type t;
    const char* mold;
    const char* form;
  } words[] = {{T_WORD, "w", "w"},
               {T_SET_WORD, "w:", "w"},
               {T_GET_WORD, ":w", "w"},
               {T_LIT_WORD, "'w", "w"},
               {T_REFINEMENT, "/w", "w"}};
  for (auto& c : words) {
    EXPECT_EQ(mold_of(word(c.t, "w")), c.mold);
    EXPECT_EQ(form_of(word(c.t, "w")), c.form);
  }
  Value p = block_of({word(T_WORD, "a"), integer(1), word(T_GET_WORD, "b"), word(T_LIT_WORD, "c"),
                      word(T_SET_WORD, "d"), word(T_REFINEMENT, "e"), str("s")},
                     T_PATH);
  p.index = 3;  // paths ignore their position
  // Each path element keeps its own word marks, elements are joined by slashes, and a string
  // element shows as "?"; the whole path is written from its head.
  EXPECT_EQ(mold_of(p), "a/1/:b/'c/d:/e//?");
  EXPECT_EQ(form_of(p), "a/1/:b/'c/d:/e//?");
  Value ab = block_of({word(T_WORD, "a"), word(T_WORD, "b")}, T_SET_PATH);
  EXPECT_EQ(mold_of(ab), "a/b:");
  ab.type = T_GET_PATH;
  EXPECT_EQ(mold_of(ab), ":a/b");
  ab.type = T_LIT_PATH;
  EXPECT_EQ(mold_of(ab), "'a/b");
  Value empty = block_of({}, T_SET_PATH);
  // An empty set-path molds as its colon alone.
  EXPECT_EQ(mold_of(empty), ":");
}

TEST(Mold, ObjectsAndTheGuardList) {
  Context* c = ctx_make(nullptr);
  Value obj, v;
  init_object(&obj, c);
  ctx_append(c, intern("self"), &obj);
  init_integer(&v, 1);
  ctx_append(c, intern("a"), &v);
  Value w = word(T_WORD, "x");
  ctx_append(c, intern("w"), &w);
  ctx_append(c, intern("me"), &obj);
  Value s = str("t");
  ctx_append(c, intern("s"), &s);
  // The self field is left out; a word value molds as a lit-word so it reads back as the word; the
  // field holding the object itself is cut short as "make object! [...]".
  EXPECT_EQ(mold_of(obj), "make object! [\n    a: 1\n    w: 'x\n    me: make object! [...]\n    s: \"t\"\n]");
  EXPECT_EQ(form_of(obj), "make object! [\n    a: 1\n    w: x\n    me: make object! [...]\n    s: t\n]");
  // Inside a block the fields indent one level deeper; the guard is per write.
  Value blk = block_of({obj});
  EXPECT_EQ(mold_of(blk),
            "[make object! [\n        a: 1\n        w: 'x\n        me: make object! [...]\n"
            "        s: \"t\"\n    ]]");
  // mold_depth returns to zero once the write ends.
  EXPECT_EQ(mold_depth, 0);
}

TEST(Mold, LongObjectChainsStayBounded) {
  // 100 objects in a ring: more than the guard list holds, still finite.
  const int n = 100;
  Value objs[n];
  for (int i = 0; i < n; i++) {
    init_object(&objs[i], ctx_make(nullptr));
    ctx_append(objs[i].u.obj, intern("self"), &objs[i]);
  }
  // Each object's next field points to the following one and the last back to the first, making a
  // ring of n objects.
  for (int i = 0; i < n; i++) ctx_append(objs[i].u.obj, intern("next"), &objs[(i + 1) % n]);
  std::string t = mold_of(objs[0]);
  EXPECT_NE(t.find("make object! [...]"), std::string::npos);
  EXPECT_EQ(mold_depth, 0);
}

TEST(Mold, PortsWriteTheirFortyFiveFields) {
  Context* c = ctx_make(nullptr);
  Value port, t, kind = word(T_WORD, "file");
  init_object(&port, c);
  ctx_append(c, intern("scheme"), &kind);
  init_logic(&t, true);
  ctx_append(c, intern("rts-cts"), &t);
  ctx_append(c, intern("__port"), &t);
  std::string m = mold_of(port);
  EXPECT_EQ(m.substr(0, 35), "make port! [\n    scheme: 'file\n    ");
  // A port object lists a fixed set of 45 fields, one per line, with unset ones as none; the
  // opening line plus 45 field lines give 46 newlines, and __port itself is not shown.
  EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 46);
  EXPECT_NE(m.find("\n    rts-cts: true\n    user-data: none\n    awake: none\n]"), std::string::npos);
  EXPECT_EQ(m.find("__port"), std::string::npos);
  std::string f = form_of(port);
  EXPECT_EQ(f.substr(0, 20), "scheme: file\nhost: n");
  // Form writes the 45 "name: value" lines with no make header and ends with a newline.
  EXPECT_EQ(std::count(f.begin(), f.end(), '\n'), 45);
  EXPECT_EQ(f.back(), '\n');
}

TEST(Mold, CyclicAndDeepBlocksRaiseStackOverflow) {
  Value b = block_of({integer(1)});
  series_append_value(b.u.ser, &b, true);
  // The block holds itself at its head, so descent never ends and both mold and form raise
  // stack-overflow.
  EXPECT_EQ(raised([&] { mold_to_text(&b, true); }), "stack-overflow");
  EXPECT_EQ(raised([&] { mold_to_text(&b, false); }), "stack-overflow");
  EXPECT_EQ(mold_depth, 0);
  // A block holding itself at its tail position is finite: [1 []].
  Value c = block_of({integer(1)});
  Value at_tail = c;
  // After the append the series has two elements, so index 2 is its tail and the inner reference
  // molds as an empty block.
  at_tail.index = 2;
  series_append_value(c.u.ser, &at_tail);
  EXPECT_EQ(mold_of(c), "[1 []]");
  // Very deep nesting stops with an error instead of exhausting the stack:
  // element i of one long series is the series at position i + 1, so every
  // level is a different block position.
  const int levels = 1000000;
  // Element i is the same series at position i + 1, so molding goes one level deeper per element,
  // a million levels in all.
  Series* s = series_make(SK_VALUES, levels);
  for (int i = 0; i < levels; i++) {
    Value at;
    init_series(&at, T_BLOCK, s, i + 1);
    series_append_value(s, &at);
  }
  Value deep;
  init_series(&deep, T_BLOCK, s, 0);
  EXPECT_EQ(raised([&] { mold_to_text(&deep, true); }), "stack-overflow");
  EXPECT_EQ(mold_depth, 0);
  // A writer that recovered from the error starts the next write cleanly.
  EXPECT_EQ(mold_of(block_of({integer(2)})), "[2]");
}

// A text of several megabytes grows through the molder's own buffer moves
// (a megabyte at a time): every byte arrives in order, in mold and form.
TEST(Mold, LargeTextsArriveWhole) {
  Value b;
  init_block(&b);
  std::string want_mold = "[", want_form;
  // The expected mold and form are built alongside the block, with spaces between numbers and
  // brackets only in the mold.
  for (int64_t i = 0; i < 600000; i++) {
    Value e = integer(i * 7919);
    series_append_value(b.u.ser, &e);
    std::string n = std::to_string(i * 7919);
    if (i) want_mold += ' ', want_form += ' ';
    want_mold += n;
    want_form += n;
  }
  want_mold += ']';
  // More than four megabytes of text, so the buffer grows several times during one write.
  ASSERT_GT(want_mold.size(), (size_t)4 << 20);
  Value m;
  mold_to_string(&m, &b, true);
  // The length is taken from the series rather than a terminating NUL, so truncated or padded
  // output also fails.
  EXPECT_EQ(std::string(series_chars(m.u.ser), m.u.ser->length), want_mold);
  EXPECT_EQ(form_of(b), want_form);
}

TEST(Mold, OtherTypes) {
  Value v;
  init_series(&v, T_BITSET, series_make(SK_BYTES, 32));
  series_set_length(v.u.ser, 32);
  series_bytes(v.u.ser)[0] = 0x81;
  // A 32-byte bitset molds as one 64-digit hex row after "make bitset!".
  EXPECT_EQ(mold_of(v), "make bitset! #{\n81" + std::string(62, '0') + "\n}");
  init_image(&v, 2, 1);
  v.u.img->pixels[0] = 0xFF;
  // Two pixels mold as six hex bytes, three per pixel, with byte 0 first.
  EXPECT_EQ(mold_of(v), "make image! [2x1 #{\nFF0000000000\n}]");
  v.u.img->pixels[7] = 0x80;
  // Once byte 7, the fourth byte of the second pixel, is nonzero, a second binary with one byte
  // per pixel follows.
  EXPECT_EQ(mold_of(v), "make image! [2x1 #{\nFF0000000000\n} #{\n0080\n}]");
  v.u.img->pixels = nullptr;
  // An image with no pixel data molds with an empty spec block.
  EXPECT_EQ(mold_of(v), "make image! []");
  init_native(&v, nullptr);
  EXPECT_EQ(mold_of(v), "?native");
  init_function(&v, nullptr);
  EXPECT_EQ(mold_of(v), "?function");
  init_none(&v);
  v.type = T_OP;
  // A native or function with no record and an op carry question-mark placeholders; library and
  // error have fixed texts.
  EXPECT_EQ(mold_of(v), "?");
  v.type = T_LIBRARY;
  EXPECT_EQ(mold_of(v), "library");
  v.type = T_ERROR;
  EXPECT_EQ(mold_of(v), "make error! \"error\"");
}

TEST(BaseEncode, EncodersAndLenientDecoder) {
  auto enc = [](void (*f)(Series*, const uint8_t*, size_t), const char* text) {
    Series* s = series_make(SK_CHARS, 1);
    f(s, reinterpret_cast<const uint8_t*>(text), strlen(text));
    return std::string(series_chars(s));
  };
  EXPECT_EQ(enc(encode_base64, "abc"), "YWJj");
  // A one-byte input pads with two equals signs and a two-byte input with one.
  EXPECT_EQ(enc(encode_base64, "\xff"), "/w==");
  EXPECT_EQ(enc(encode_base64, "ab"), "YWI=");
  EXPECT_EQ(enc(encode_base16, "abc"), "616263");
  EXPECT_EQ(enc(encode_base2, "abc"), "011000010110001001100011");
  auto dec = [](const char* text, int base) {
    Series* s = decode_base(text, strlen(text), base);
    return std::string(reinterpret_cast<char*>(series_bytes(s)), s->length);
  };
  EXPECT_EQ(dec("YWJj", 64), "abc");
  // The decoder skips a space in base 64, and in base 16 keeps "6g" as one byte while a lone digit
  // or the odd last digit of "616" yields nothing.
  EXPECT_EQ(dec("YW Jj", 64), "abc");
  EXPECT_EQ(dec("/w==", 64), "\xff");
  EXPECT_EQ(dec("6g", 16), "\x60");
  EXPECT_EQ(dec("616", 16), "a");
  EXPECT_EQ(dec("6", 16), "");
  // In base 2 the first eight digits make one byte; the three digits after the x do not fill
  // another.
  EXPECT_EQ(dec("0110 0001x011", 2), "a");
  // An unknown base decodes as base 64.
  EXPECT_EQ(dec("YWJj", 99), "abc");
}

TEST(MoldNatives, MoldOnlyFormAndTheJoiners) {
  Value yes, no{};
  init_logic(&yes, true);
  const char* spec = "value /only /all /flat";
  Value ab = block_of({word(T_WORD, "a"), word(T_WORD, "b")});
  EXPECT_EQ(text_of(call_native("mold", spec, {ab, no, no, no})), "[a b]");
  // /only drops the outer brackets of a block, so an empty block gives empty text, but a string
  // keeps its quotes.
  EXPECT_EQ(text_of(call_native("mold", spec, {ab, yes, no, no})), "a b");
  EXPECT_EQ(text_of(call_native("mold", spec, {block_of({}), yes, no, no})), "");
  EXPECT_EQ(text_of(call_native("mold", spec, {str("ab"), yes, no, no})), "\"ab\"");
  // /all and /flat leave a short block on one line unchanged.
  EXPECT_EQ(text_of(call_native("mold", spec, {ab, no, yes, yes})), "[a b]");
  EXPECT_EQ(text_of(call_native("form", "value", {ab})), "a b");

  Value mixed = block_of({str("x"), integer(1), block_of({integer(2), integer(3)})});
  // Index 2 is the inner block, yet every joiner reads from the head.
  mixed.index = 2;  // the joiners start from the head
  // reform forms each value with spaces; rejoin and join put nothing between top-level values, so
  // the nested block still forms as "2 3".
  EXPECT_EQ(text_of(call_native("reform", "block", {mixed})), "x 1 2 3");
  EXPECT_EQ(text_of(call_native("rejoin", "block", {mixed})), "x12 3");
  EXPECT_EQ(text_of(call_native("join", "block", {mixed})), "x12 3");
  EXPECT_EQ(text_of(call_native("reform", "block", {block_of({})})), "");
  // Not a block: reform and rejoin form the value, join gives "".
  EXPECT_EQ(text_of(call_native("reform", "block", {integer(5)})), "5");
  EXPECT_EQ(text_of(call_native("rejoin", "block", {str("s")})), "s");
  EXPECT_EQ(text_of(call_native("join", "block", {integer(5)})), "");
  EXPECT_EQ(text_of(call_native("join", "block", {block_of({integer(1)}, T_PAREN)})), "");
}
