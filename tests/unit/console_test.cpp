// The interactive console's internals: when an input typed over several lines
// is complete, and the asynchronous halt that Ctrl-C requests.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/context.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "app/program.h"
#include "text/scan.h"

using namespace zorva;

namespace {

TEST(ConsoleInput, OpenFormsAskForMoreLines) {
  struct Row {
    const char* text;
    bool more;
  };
  const Row rows[] = {
      {"", false},
      {"1 + 1", false},
      {"f: func [x] [", true},
      {"f: func [x] [\n  x * 2\n]", false},
      {"(1 + [2", true},
      {"[a ) b", false},  // the other kind of closer ends the block, as the scanner reads it
      {"] [", false},  // a stray closer ends the whole load
      {"print \"abc", true},
      {"print \"a^\"", true},  // an escaped quote does not close the string
      {"print \"a^^\"", false},
      {"{a {b} c", true},
      {"{a {b} c}", false},
      {"{a ^} b", true},  // an escaped brace does not count
      {"\"[\" {(}", false},  // brackets inside strings do not count
      {"#\"[\" #\"^\"\" #\"\"", false},  // nor char literals, escaped or empty
      {"#{0102", true},
      {"#{01 02}", false},
      {"64#{SGVs", true},
      {"64#\"SGVs\"", false},
      {"[; comment ]\n", true},  // a comment runs to the line end
      {"[; comment ]\n]", false},
      {"<a href=\"x\">", false},  // a tag holds its quotes
      {"<a href=\"[>", false},
      {"x < \"y", true},  // "<" alone is a word
      {"#[none] [", true},
      {"} [", true},  // a stray brace is a value of its own
      {"a\"b", true},  // the quote ends the word and starts a string
      {"%file\"", true},
      // The rules a hand-written lexer missed: the block's own closer right
      // after the other kind belongs to it, and a number ends before '#' or '<'.
      {"[a)] \"", true},
      {"6#[", false},  // 6, then the construct #[
      {"1<[>", false},  // 1, then the tag <[>
  };
  for (const Row& r : rows) EXPECT_EQ(input_needs_more(r.text), r.more) << r.text;
}

// A text nested too deeply to scan asks for no more lines: running it reports
// the error, and the console goes on.
TEST(ConsoleInput, TooDeepNestingIsComplete) {
  std::string deep(5000000, '[');
  EXPECT_FALSE(input_needs_more(deep.c_str()));
  EXPECT_TRUE(input_needs_more("[[a]"));  // the guard unwound: the next test works
}

// Evaluates a block of integers; the interrupt shows at the evaluator's first
// step, as "halted".
const char* run_block_error(Series* s) {
  ErrorTrap trap;
  try {
    Value out;
    do_block(&out, s, 0, current_context);
    return nullptr;
  } catch (ScriptError&) {
    trap.restore();
    return error_state.id;
  }
}

TEST(Interrupt, HaltsEveryStepUntilCleared) {
  Context* saved_root = root_context;
  Context* saved_current = current_context;
  if (!root_context) root_context = current_context = ctx_make(nullptr);
  Value block;
  load_text(&block, "1 2 3");

  EXPECT_EQ(run_block_error(block.u.ser), nullptr);
  request_interrupt();
  request_interrupt();  // a second Ctrl-C changes nothing
  ASSERT_NE(run_block_error(block.u.ser), nullptr);
  EXPECT_STREQ(run_block_error(block.u.ser), "halted");
  EXPECT_STREQ(run_block_error(block.u.ser), "halted");  // a trap does not end the request
  clear_interrupt();
  EXPECT_EQ(interrupt_requested, 0);
  EXPECT_EQ(run_block_error(block.u.ser), nullptr);
  clear_interrupt();  // clearing with no request is harmless
  EXPECT_EQ(run_block_error(block.u.ser), nullptr);

  root_context = saved_root;
  current_context = saved_current;
}

}  // namespace
