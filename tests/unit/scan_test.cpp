// The scanner: literal forms, limits, escapes, new-line marks, the script
// header, and robustness against hostile text.
//
// Values are checked through `show`, a compact dump of every field that the
// scanner sets, so that one table row states a whole scan result.
#include <gtest/gtest.h>
#include <cinttypes>
#include <random>
#include <string>
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "core/calendar.h"
#include "text/scan.h"

using namespace zorva;

namespace {

// Turns bytes into printable text. Bytes below 32, bytes from 127 up, and the backslash itself
// become a backslash plus two uppercase hex digits; all other bytes pass through. A newline shows
// as "\0A" and a backslash as "\5C", so in expected strings a backslash always starts such a code.
std::string escaped(const char* p, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)p[i];
    if (c < 32 || c >= 127 || c == '\\') {
      char buf[8];
      snprintf(buf, sizeof buf, "\\%02X", c);
      r += buf;
    } else {
      r += (char)c;
    }
  }
  return r;
}

// Declared ahead because show and show_items call each other for nested blocks and parens.
std::string show(const Value& v);

// Joins the items with single spaces. With marks on, the two characters "\n" go before each item
// whose break flag is set, and once more at the end if the series has its tail break. "[a\n0\nb]"
// gives "a 0 \nb".
std::string show_items(Series* s, bool marks) {
  std::string r;
  for (int32_t i = 0; i < s->length; i++) {
    if (i) r += ' ';
    if (marks && series_get_break(s, i)) r += "\\n";
    r += show(*series_at(s, i));
  }
  if (marks && s->tail_break) r += "\\n";
  return r;
}

// Each type gets a short prefix so that values which would print alike stay apart, such as "d:1"
// against "1" or "s:" against "f:". A whole scan result then fits in one table string.
std::string show(const Value& v) {
  char buf[128];
  switch (v.type) {
    case T_NONE: return "none";
    case T_UNSET: return "unset";
    case T_LOGIC: return v.u.logic ? "true" : "false";
    case T_INTEGER: return std::to_string(v.u.i);
    // "%.17g" prints enough digits to tell any two doubles apart. Infinities print as "inf" and
    // "-inf".
    case T_DECIMAL: snprintf(buf, sizeof buf, "d:%.17g", v.u.d); return buf;
    // Money shows as its raw stored integer. The tables show four decimal places, so $1.50 is
    // 15000 and $0.0001 is 1.
    case T_MONEY: return "$" + std::to_string(v.u.i);
    case T_CHAR: return "c:" + std::to_string(v.u.c);
    case T_PAIR: return std::to_string(v.u.pair.x) + "x" + std::to_string(v.u.pair.y);
    // A negative nanosecond part prints with its own sign inside the zero-padded field. That is
    // why -0:00:01.5 reads "time:-1.-500000000".
    case T_TIME: snprintf(buf, sizeof buf, "time:%" PRId64 ".%09d", v.u.time.secs, v.u.time.ns); return buf;
    case T_DATE: {
      int64_t y;
      int m, d;
      // The day count becomes year, month and day. The time of day is added only when flag is set.
      // The zone is added only when it is nonzero, so a "Z" zone looks the same as no zone. The
      // tables show the zone in minutes: +2:00 is z120 and -5:30 is z-330.
      civil_from_days(v.date_day, &y, &m, &d);
      std::string r = "date:" + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
      if (v.flag) {
        snprintf(buf, sizeof buf, "/%" PRId64 ".%09d", v.u.date.tod, v.u.date.ns);
        r += buf;
      }
      if (v.u.date.zone) r += "z" + std::to_string(v.u.date.zone);
      return r;
    }
    case T_TUPLE: {
      std::string r = "tup" + std::to_string(v.count) + ":";
      int n = v.count > 4 ? v.count : 4;
      for (int i = 0; i < n; i++) r += (i ? "." : "") + std::to_string(v.u.tup[i]);
      return r;
    }
    case T_BINARY: {
      std::string r = "b:";
      for (int32_t i = 0; i < v.u.ser->length; i++) {
        snprintf(buf, sizeof buf, "%02X", series_bytes(v.u.ser)[i]);
        r += buf;
      }
      return r;
    }
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_EMAIL:
    case T_ISSUE:
    case T_TAG: {
      const char* tag = v.type == T_STRING  ? "s"
                        : v.type == T_FILE  ? "f"
                        : v.type == T_URL   ? "u"
                        : v.type == T_EMAIL ? "e"
                        : v.type == T_ISSUE ? "i"
                                            : "tag";
      // Text types keep their raw bytes, so they go through escaped. Quotes inside the text show
      // literally, and control bytes show as hex codes.
      return std::string(tag) + ":\"" + escaped(series_chars(v.u.ser), v.u.ser->length) + "\"";
    }
    case T_WORD: return v.u.sym->text;
    case T_SET_WORD: return std::string(v.u.sym->text) + ":";
    case T_GET_WORD: return ":" + std::string(v.u.sym->text);
    case T_LIT_WORD: return "'" + std::string(v.u.sym->text);
    case T_REFINEMENT: return "/" + std::string(v.u.sym->text);
    // Only blocks and parens show break marks. Path parts are joined with '|' so that parts
    // holding ':' or '\'' stay readable, as in "p<a|:b|'c|'>".
    case T_BLOCK: return "[" + show_items(v.u.ser, true) + "]";
    case T_PAREN: return "(" + show_items(v.u.ser, true) + ")";
    case T_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
    case T_LIT_PATH: {
      const char* tag = v.type == T_PATH ? "p" : v.type == T_SET_PATH ? "sp" : v.type == T_GET_PATH ? "gp" : "lp";
      std::string r = std::string(tag) + "<";
      for (int32_t i = 0; i < v.u.ser->length; i++) r += (i ? "|" : "") + show(*series_at(v.u.ser, i));
      return r + ">";
    }
    // Any type not handled above shows as '?' followed by its type name, so the dump never fails
    // silently.
    default: return std::string("?") + type_names[v.type];
  }
}

// The values of a loaded text, without the outer brackets and marks.
std::string load(const std::string& text) {
  Value b;
  // Blocks nested inside the loaded text still show their marks through show.
  load_text(&b, text.c_str());
  return show_items(b.u.ser, false);
}

// One value through scan_value, and what is left of the text after it.
std::string scan1(const char* text, std::string* rest = nullptr) {
  Value v;
  const char* p = text;
  // scan_value moves p past leading blanks, comments and the value itself. It returns false at the
  // end of the text and at a closing bracket; the "] x" case shows that the bracket is consumed.
  bool got = scan_value(&p, &v);
  if (rest) *rest = p;
  return got ? show(v) : "END";
}

struct Case {
  const char* text;
  const char* values;
};

void check_table(const std::vector<Case>& cases) {
  // The streamed text names the failing row, since one test holds many rows.
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.values) << "text: " << c.text;
}

}  // namespace

TEST(Scan, NumbersIntegersDecimalsPairs) {
  // Integers out of range clamp to the 64-bit limits. A number followed by letters splits into an
  // integer and a word. Pair parts are rounded half away from zero: 3.7 becomes 4, .5 becomes 1,
  // and -2.5 becomes -3. A number with a fractional part, such as 1.5x2, is not read as a pair.
  check_table({
      {"0 -7 +12 007", "0 -7 12 7"},
      {"9223372036854775807 9223372036854775808 -99999999999999999999",
       "9223372036854775807 9223372036854775807 -9223372036854775808"},
      {"1.5 -0.25 .5 -.5 1. 1e3 2E-2 1.5e+2", "d:1.5 d:-0.25 d:0.5 d:-0.5 d:1 d:1000 d:0.02 d:150"},
      {"1e999 -1e999 1e-999", "d:inf d:-inf d:0"},
      {"1st 1,5 1@b 1e 1ex", "1 st 1 ,5 1 @b 1 e 1 ex"},
      {"1.2 256.-1", "d:1.2 d:256 -1"},
      {"2x3 2x-3 2X+3 2x3.7 2x.5 -4x-2.5 2x 2x-a", "2x3 2x-3 2x3 2x4 2x1 -4x-3 2 x 2 x-a"},
      {"1.5x2", "d:1.5 x2"},
  });
}

TEST(Scan, MoneyIncludingNegativeForm) {
  // "$" alone, or a sign with a dollar and nothing numeric after it, stays a word. Trailing
  // letters split off as their own word.
  check_table({
      {"$1.50 $0.0001 $-2 $1e2 $", "$15000 $1 $-20000 $1000000 $"},
      // The molder writes negative money as "-$1.50"; it must load back.
      {"-$1.50 +$3 -$ -$x", "$-15000 $30000 -$ -$x"},
      {"$1.50abc", "$15000 abc"},
  });
}

TEST(Scan, Times) {
  // 12:30pm stays hour 12, giving 45000. 12:05am counts as hour 0, giving 300. 1:30PM is 13.5
  // hours, or 48600 seconds.
  check_table({
      {"12:30pm 1:30PM 12:05am 1:2:3.25",
       "time:45000.000000000 time:48600.000000000 time:300.000000000 time:3723.250000000"},
      {"0:00 10:00:00.5 1:30.5 0:0:0.3", "time:0.000000000 time:36000.500000000 time:5400.500000000 time:0.300000000"},
      // A sign applies to the whole time, so molded negative times load back.
      {"-1:30 -0:30 -0:00:01.5", "time:-5400.000000000 time:-1800.000000000 time:-1.-500000000"},
      {"1: 2:3x", "time:3600.000000000 time:7380.000000000 x"},
      // A fraction with an exponent carries whole seconds.
      {"0:0.5e1", "time:5.000000000"},
  });
}

TEST(Scan, Dates) {
  // Month and day overflow rolls forward. 2024-13-1 becomes 2025-1-1. 2024-2-30 becomes 3-1
  // because 2024 has a 29-day February. Day 0 becomes the last day of the month before. Only three
  // letters of a month name are taken, so "15-January-2024" gives year 0 and leaves "uary-2024" as
  // a word.
  check_table({
      {"15-Jan-2024 15/jan/2024 2024-1-15 2024/1-15", "date:2024-1-15 date:2024-1-15 date:2024-1-15 date:2024-1-15"},
      {"2024-1-15/10:30:15.5+2:00", "date:2024-1-15/37815.500000000z120"},
      {"2024-1-15T10:30Z x", "date:2024-1-15/37800.000000000 x"},
      {"15-Jan-2024/10:30-5:30 1-Mar-2000/0:00", "date:2024-1-15/37800.000000000z-330 date:2000-3-1/0.000000000"},
      {"15-January-2024", "date:0-1-15 uary-2024"},
      {"1-Foo-2000 1/2/2003", "1 -Foo-2000 1 /2/2003"},
      {"2024-1 2024-13-1 2024-2-30 0-Jan-2000", "2024 -1 date:2025-1-1 date:2024-3-1 date:1999-12-31"},
      {"15-Jan--44", "date:-44-1-15"},
      {"2024-1-15/10:30t", "date:2024-1-15/37800.000000000 t"},
  });
}

TEST(Scan, Tuples) {
  // Missing parts are 0, so 1..2 gives 1.0.2. A part over 255 clamps to 255 and a negative part to
  // 0. Beyond ten parts the rest are consumed and dropped.
  check_table({
      {"1.2.3 1.2.3.255 1.300.-3 1..2 1.2.3.",
       "tup3:1.2.3.255 tup4:1.2.3.255 tup3:1.255.0.255 tup3:1.0.2.255 tup3:1.2.3.255"},
      {"1.2.3.4.5.6.7.8.9.10.11.12 x", "tup10:1.2.3.4.5.6.7.8.9.10 x"},
      {"1.2.3.a 1.2.-", "tup3:1.2.3.255 a tup2:1.2.0.255 -"},
  });
}

TEST(Scan, StringsAndEscapes) {
  // ^ before a letter gives its control code, whatever its case: ^A and ^a are 1, ^z is 26. ^(..)
  // takes a name or hex code; the fourteen-digit code decodes while the sixteen-digit one is left
  // as text. An unknown name, or a ^( with no closing paren, stays literal. A string left open
  // ends at the end of the text.
  check_table({
      {"\"a^/b^-c^^d^\"e\" \"\"", "s:\"a\\0Ab\\09c^d\"e\" s:\"\""},
      {"\"^@^A^[^_^a^z^~^!\"", "s:\"\\00\\01\\1B\\1F\\01\\1A\\7F!\""},
      {"\"^(41)^(tab)^(TAB)^(Line)^(foo)^(41\"", "s:\"A\\09\\09\\0A(foo)(41\""},
      {"\"^(null)^(back)^(page)^(esc)^(del)^(space)^(cr)^(1FF)^(0000000000000A)^(000000000000000A)\"",
       "s:\"\\00\\08\\0C\\1B\\7F \\0D\\FF\\0A(000000000000000A)\""},
      {"\"^()\"", "s:\"()\""},
      {"\"a\nb;c{\" x", "s:\"a\\0Ab;c{\" x"},
      {"{a{b}c} {^{x^}} {\"q\"\n}", "s:\"a{b}c\" s:\"{x}\" s:\"\"q\"\\0A\""},
      {"\"open", "s:\"open\""},
      {"{a{b", "s:\"a{b\""},
      {"\"ab^", "s:\"ab\""},
  });
}

TEST(Scan, CharsBinariesIssues) {
  // #"ab" takes one character and leaves "b" and an opening quote behind. Inside #{}, a lone digit
  // between blanks is its own byte, and an odd last digit becomes one byte: ABC gives AB 0C. Only
  // the 64 prefix reads base 64; 16# and 2# split off as integers. Six hex digits after # make a
  // color tuple, any other text makes an issue.
  check_table({
      {"#\"a\" #\"^/\" #\"\" #\"^(41)\" #\"ab\"", "c:97 c:10 c:0 c:65 c:97 b s:\"\""},
      {"#{48656C6C6F} #{ 4 8 6 } #{ABC} #{", "b:48656C6C6F b:040806 b:AB0C b:"},
      {"64#{SGVsbG8=} 64#\"SGk\" 64#{\nSGVs\nbG8=\n}", "b:48656C6C6F b:4869 b:48656C6C6F"},
      {"16#{FF} 2#{01}", "16 b:FF 2 b:01"},
      {"#[none] #[true] #[false] #[unset] #[other] #[None]", "none true false unset i:\"other\" i:\"None\""},
      {"#FF8000 #abcdef #FF800 #abcdeg # x #a#b",
       "tup3:255.128.0.255 tup3:171.205.239.255 i:\"FF800\" i:\"abcdeg\" i:\"\" x i:\"a#b\""},
      {"%a/b.txt % %\"x\" %\"a b^\"c^-\" %\"\"", "f:\"a/b.txt\" f:\"\" f:\"x\" f:\"a b\"c\\09\" f:\"\""},
  });
}

TEST(Scan, LimitsCutOrSplitTokens) {
  // Issues are cut at 60 characters, constructions at 30 and files at 510; the extra characters
  // scan as a following value. Up to 499 characters a text is a url or email; one character more
  // and it scans as a path or word.
  std::string issue(70, 'z');
  EXPECT_EQ(load("#" + issue), "i:\"" + std::string(60, 'z') + "\" " + std::string(10, 'z'));
  std::string construct(35, 'c');
  EXPECT_EQ(load("#[" + construct + "]"), "i:\"" + std::string(30, 'c') + "\" ccccc");
  EXPECT_EQ(load("#[" + std::string(30, 'c') + "]x"), "i:\"" + std::string(30, 'c') + "\"");
  std::string file(520, 'f');
  EXPECT_EQ(load("%" + file), "f:\"" + std::string(510, 'f') + "\" " + std::string(10, 'f'));
  // Words are cut to 510 characters, but the whole token is consumed.
  std::string word(600, 'w');
  EXPECT_EQ(load(word + " x"), std::string(510, 'w') + " x");
  // Urls and emails longer than 499 characters are words.
  std::string url = "http://" + std::string(492, 'u');
  EXPECT_EQ(load(url), "u:\"" + url + "\"");
  EXPECT_EQ(load(url + "u"), "p<http:|" + std::string(493, 'u') + ">");
  std::string email = std::string(497, 'm') + "@x";
  EXPECT_EQ(load(email), "e:\"" + email + "\"");
  EXPECT_EQ(load(email + "x"), email + "x");
}

TEST(Scan, UrlsEmailsTagsWords) {
  check_table({
      {"http://a.b/c?d=1 a@b.c ftp://x@y", "u:\"http://a.b/c?d=1\" e:\"a@b.c\" u:\"ftp://x@y\""},
      {"<a href=\"x\">  <b\nc> < <= <> <=x> <", "tag:\"a href=\"x\"\" tag:\"b\\0Ac\" < <= <> <=x> <"},
      {"<a b", "<a b"},
      {"a A-b? a: :a 'a 'a: :a: ' : :: ::a", "a A-b? a: :a 'a a: a: ' : :: ::a"},
      {"/a /a/b // /1 / /_x /a:", "/a /a/b // /1 / /_x /a:"},
      {"a/b 'a/b :a/b a/b: a/1/-2 a//b a/ a/:b/'c/' a/+/-/+3",
       "p<a|b> lp<a|b> gp<a|b> sp<a|b> p<a|1|-2> p<a|b> p<a> p<a|:b|'c|'> p<a|+|-|3>"},
      {"'a/b: :a/b:", "lp<a|b> gp<a|b>"},
      {"} a}b", "none a none b"},
      {"\x80\xFF \x0B\x0C", "\x80\xFF \x0B\x0C"},
  });
}

TEST(Scan, BlocksAndNewLineMarks) {
  // A break flag marks an item that had a newline before it. The tail break marks a newline before
  // the closing bracket.
  EXPECT_EQ(load("[a\n0\nb]"), "[a 0 \\nb]");
  EXPECT_EQ(load("[a\n1 2\n]"), "[a 1 2\\n]");
  EXPECT_EQ(load("[\n\na ; note\n b ;x\n]"), "[\\na \\nb\\n]");
  EXPECT_EQ(load("(a [b\n] c)"), "(a [b\\n] c)");
  // A comment running to the end of the text does not count as a break.
  EXPECT_EQ(load("[a ;x"), "[a]");
  // A closer of either kind ends the innermost open block or paren. A stray closer at top level
  // ends the load, as "a ] b" shows.
  EXPECT_EQ(load("[a ) b]"), "[a] b");
  EXPECT_EQ(load("[a (b] c)"), "[a (b) c]");
  EXPECT_EQ(load("[a (b]] c"), "[a (b)] c");
  EXPECT_EQ(load("(a [b)) c"), "(a [b]) c");
  EXPECT_EQ(load("[a [b"), "[a [b]]");
  EXPECT_EQ(load("[#[unset]]"), "[unset]");
  EXPECT_EQ(load("a ] b"), "a");
  EXPECT_EQ(load(""), "");
}

TEST(Scan, LoadMarksTailAndSplitsHeader) {
  Value b, h;
  // A leading case-blind zorva word followed by a block is split off as the header. The rest of
  // the text gets a tail break.
  load_text(&b, "ZoRvA [title: {T}] print 1", &h);
  EXPECT_EQ(show(b), "[print 1\\n]");
  EXPECT_EQ(show(h), "[title: s:\"T\"]");
  load_text(&b, "print zorva [x]", &h);
  EXPECT_EQ(show(h), "none");
  EXPECT_EQ(show(b), "[print zorva [x]\\n]");
  // A set-word zorva: does not start a header.
  load_text(&b, "zorva: [x]", &h);
  EXPECT_EQ(show(h), "none");
  load_text(&b, "zorva [x]", nullptr);
  // Without a place for the header, it is still removed from the body.
  EXPECT_EQ(b.u.ser->length, 0);
  // The length-bounded form stops at the length, and at a NUL before it.
  load_text(&b, "1 2 3", 3, nullptr);
  EXPECT_EQ(show_items(b.u.ser, false), "1 2");
  load_text(&b, "1\0 2", 4, nullptr);
  EXPECT_EQ(show_items(b.u.ser, false), "1");
}

TEST(Scan, ScanValueCursorAndEndSignal) {
  std::string rest;
  // Leading blanks and comments, newlines included, are skipped before the value. The rest starts
  // right after it.
  EXPECT_EQ(scan1("  ; c\n 12:30 x", &rest), "time:45000.000000000");
  EXPECT_EQ(rest, " x");
  EXPECT_EQ(scan1("] x", &rest), "END");
  EXPECT_EQ(rest, " x");
  EXPECT_EQ(scan1("  ", &rest), "END");
  EXPECT_EQ(rest, "");
  EXPECT_EQ(scan1("15-January", &rest), "date:0-1-15");
  EXPECT_EQ(rest, "uary");
}

TEST(Scan, EscapeDecoderAndHelpers) {
  const char* p = "^(";
  // A "^(" with no closing paren decodes as a plain '('. A lone "^" gives -1 and moves the cursor
  // to the NUL.
  EXPECT_EQ(decode_escape(&p), '(');
  EXPECT_EQ(*p, 0);
  p = "^";
  EXPECT_EQ(decode_escape(&p), -1);
  EXPECT_EQ(*p, 0);
  p = "";
  EXPECT_EQ(decode_escape(&p), -1);
  p = "^(esc)z";
  EXPECT_EQ(decode_escape(&p), 27);
  EXPECT_STREQ(p, "z");
  for (int c = 0; c < 256; c++) {
    bool want = c == 0 || strchr("\t\n\r \"()[]{};", c);
    EXPECT_EQ(is_delimiter((unsigned char)c), want) << c;
  }
  p = "-2147483649x";
  // All the digits are consumed even though the value clamps.
  EXPECT_EQ(scan_int32(&p), INT32_MIN);
  EXPECT_STREQ(p, "x");
  p = "-x";
  EXPECT_EQ(scan_int64(&p), 0);
  EXPECT_STREQ(p, "-x");
  double d = 0;
  p = "0x1p3";
  // Hex floats are not read: only the "0" is taken, and the cursor stops at the 'x'.
  EXPECT_TRUE(scan_decimal(&p, &d));
  EXPECT_EQ(d, 0.0);
  EXPECT_STREQ(p, "x1p3");
  p = "inf";
  EXPECT_FALSE(scan_decimal(&p, &d));
  p = "-.e5";
  EXPECT_FALSE(scan_decimal(&p, &d));
  Value v;
  classify_path_segment(&v, "-12", 3);
  EXPECT_EQ(show(v), "-12");
  classify_path_segment(&v, "12a", 3);
  EXPECT_EQ(show(v), "12a");
}

TEST(Scan, DeepNestingRaisesStackOverflow) {
  // 500 levels of nesting load normally. Five million open parens raise a stack-overflow script
  // error, read through error_state.
  std::string ok = std::string(500, '[') + "x" + std::string(500, ']');
  Value b;
  load_text(&b, ok.c_str());
  EXPECT_EQ(b.u.ser->length, 1);
  std::string deep(5000000, '(');
  ErrorTrap trap;
  try {
    load_text(&b, deep.c_str());
    FAIL() << "no error";
  } catch (const ScriptError&) { EXPECT_STREQ(error_state.id, "stack-overflow"); }
  // The guard unwinds completely: the scanner still works afterwards.
  EXPECT_EQ(load("[[a]]"), "[[a]]");
}

TEST(Scan, HostileTextAlwaysReturns) {
  const char* hostile[] = {
      "^(",  "\"^(", "#[", "64#",  "#",       "#\"",       "#{",          "{",         "\"",          "<",   "<a",
      "$",   "-",    "1:", "1-",   "1-j",     "1-ja",      "2024-1",      "2024-1-",   "1.",          "1..", "1x",
      "1x-", "'",    ":",  "/",    "a/",      "%",         "[",           "(",         "]",           ")",   "}",
      ";",   "\"^",  "{^", "#\"^", "15-jan-", "2024-1-1/", "2024-1-1/1:", "2024-1-1+", "2024-1-1T1.", "1:2:"};
  for (const char* h : hostile) {
    Value b;
    load_text(&b, h);
    EXPECT_EQ(b.type, T_BLOCK) << h;
  }
  // Thousands of unclosed tags, escapes and constructions stay fast.
  std::string many;
  for (int i = 0; i < 20000; i++) many += "<a \"^(x\" #[y ";
  Value b;
  load_text(&b, many.c_str());
  EXPECT_GT(b.u.ser->length, 0);

  // A fixed seed makes every failing text repeat from run to run.
  std::mt19937 rng(12345);
  const char alphabet[] = "[](){}\"^#%$<>:/'@.-+xe0123456789 \n;aZT64";
  for (int i = 0; i < 4000; i++) {
    std::string text(rng() % 64, ' ');
    for (char& c : text) {
      unsigned r = rng();
      // Half from a syntax-heavy alphabet, half any byte but NUL.
      c = (r & 1) ? alphabet[(r >> 1) % (sizeof alphabet - 1)] : (char)(1 + (r >> 1) % 255);
    }
    load_text(&b, text.c_str());
    ASSERT_EQ(b.type, T_BLOCK) << escaped(text.data(), text.size());
    // Every scan_value step makes progress and never passes the NUL.
    const char* p = text.c_str();
    const char* end = p + text.size();
    Value v;
    // The guard stops the loop after 1000 steps, so a step that makes no progress cannot hang the
    // test.
    for (int guard = 0; guard < 1000 && scan_value(&p, &v); guard++) ASSERT_LE(p, end);
    ASSERT_LE(p, end);
  }
}
