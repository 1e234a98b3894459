// Fuzz target: parse with generated rules over generated input. The input
// bytes choose two rule blocks (r1 and r2, which may refer to each other and
// to themselves), a string or block to match, and the /all and /case
// refinements; the program then runs under the harness's guards:
//
//     digit: charset "0123456789"  r1: [...]  r2: [...]
//     parse/all "ab 1" r1
//
// Rules mix every keyword with literals, charsets, datatypes, repeat counts,
// sub-blocks, set-words and parens. False, true and script errors (such as
// "stack-overflow" for left recursion) are all correct answers; a crash, a
// sanitizer report or a hang is a finding.
#include <cstdio>
#include <string>
#include "gen.h"
#include "harness.h"

namespace {

void rule_items(fuzz::Gen& g, int depth);

void rule_item(fuzz::Gen& g, int depth) {
  static const char* const keywords[] = {"some", "any",  "opt", "to",     "thru",  "skip",   "end",  "none", "not",
                                         "and",  "into", "|",   "copy x", "set x", "copy y", "some", "any",  "|"};
  static const char* const literals[] = {"\"a\"",   "\"b\"",  "\"ab\"", "\"\"",  "#\"a\"",    "#\"B\"",   "#\" \"",
                                         "digit",   "alpha",  "'a",     "'b",    "a",         "integer!", "word!",
                                         "string!", "block!", "char!",  "none!", "lit-word!", "#{61}",    "1.5",
                                         "x:",      ":x",     "r1",     "r2",    "end",       "skip",     "none"};
  static const char* const counts[] = {"0", "1", "2", "3", "-1", "1000000000", "2 4", "0 1", "1000000 1000000"};
  static const char* const parens[] = {"(n: n + 1)", "()",          "(x: 1)",           "(1 / 0)",
                                       "(clear s)",  "(r1: [end])", "(append s \"a\")", "(s: next s)"};
  switch (g.pick(10)) {
    case 0:
    case 1:
    case 2: g.put(g.one_of(keywords)); break;
    case 3:
    case 4:
    case 5: g.put(g.one_of(literals)); break;
    case 6: g.put(g.one_of(counts)); break;
    case 7: g.put(g.one_of(parens)); break;
    default:
      g.put("[");
      if (depth < 4) rule_items(g, depth + 1);
      g.out += ']';
      break;
  }
}

void rule_items(fuzz::Gen& g, int depth) {
  int n = g.pick(7);
  for (int i = 0; i < n && g.more(); i++) rule_item(g, depth);
}

void block_input(fuzz::Gen& g, int depth) {
  static const char* const items[] = {"a",     "b",      "'a",  "a:",   ":a",      "1",  "2",  "\"x\"",
                                      "\"a\"", "#\"a\"", "1.5", "none", "#[none]", "%f", "<t>"};
  int n = g.pick(6);
  g.put("[");
  for (int i = 0; i < n && g.more(); i++) {
    if (depth < 3 && g.pick(5) == 0) block_input(g, depth + 1);
    else g.put(g.one_of(items));
  }
  g.out += ']';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  fuzz::Gen g(p);
  g.out = "digit: charset \"0123456789\" alpha: charset [#\"a\" - #\"z\"] n: 0 x: y: none r1: [";
  rule_items(g, 0);
  g.out += "] r2: [";
  rule_items(g, 0);
  g.out += "] s: ";
  switch (g.pick(3)) {
    case 0: g.put(g.string_literal("ab c1\n")); break;
    case 1: block_input(g, 0); break;
    default: g.put("#{616231}"); break;
  }
  static const char* const calls[] = {"parse", "parse/all", "parse/case", "parse/all/case"};
  g.put(g.one_of(calls));
  g.put(g.pick(4) == 0 ? "s r2" : "s r1");
  if (g.pick(4) == 0) g.put("mold x");
  if (fuzz::verbose()) fprintf(stderr, ">> %s\n", g.out.c_str());
  fuzz::run_source(g.out.data(), g.out.size());
  return 0;
}
