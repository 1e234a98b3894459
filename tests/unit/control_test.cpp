// Loop contexts (exact-name binding, hand-back under recursion) and the loop
// limit, which is read once per process and so is checked in a child process.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/loop_frame.h"
#include "text/scan.h"

using namespace zorva;

namespace {

Series* load_block(const char* text) {
  Value v;
  load_text(&v, text);
  EXPECT_EQ(v.type, T_BLOCK);
  return v.u.ser;
}

Value* at(Series* s, int i) { return series_at(s, i); }

}  // namespace

TEST(LoopFrame, BindsExactNamesInBlocksAndPaths) {
  // 0 i  1 i:  2 :i  3 'i  4 /i  5 I  6 j/i  7 i/j  8 [i]  9 (i)  10 /i/j  11 j
  // 12 j/:i/'i/I/1  13 j/:i:  14 :j/i  15 [k/:i]
  Series* body = load_block("i i: :i 'i /i I j/i i/j [i] (i) /i/j j j/:i/'i/I/1 j/:i: :j/i [k/:i]");
  Spelling* name = intern("i");
  LoopFrame frame(&name, 1, body);
  Context* c = frame.ctx;
  EXPECT_EQ(at(body, 0)->ctx, c);
  EXPECT_EQ(at(body, 1)->ctx, c);
  EXPECT_EQ(at(body, 2)->ctx, c);
  EXPECT_EQ(at(body, 3)->ctx, nullptr);  // lit-words are never bound
  EXPECT_EQ(at(body, 4)->ctx, nullptr);  // nor refinements outside paths
  EXPECT_EQ(at(body, 5)->ctx, nullptr);  // exact name: case counts
  // Inside a path: the head, and the word, set-word and get-word elements
  // after it, so that j/:i reads the loop's i wherever it is evaluated.
  EXPECT_EQ(series_at(at(body, 6)->u.ser, 1)->ctx, c);
  EXPECT_EQ(series_at(at(body, 7)->u.ser, 0)->ctx, c);
  EXPECT_EQ(series_at(at(body, 8)->u.ser, 0)->ctx, c);
  EXPECT_EQ(series_at(at(body, 9)->u.ser, 0)->ctx, c);
  EXPECT_EQ(at(body, 11)->ctx, nullptr);
  Series* mixed = at(body, 12)->u.ser;
  ASSERT_EQ(mixed->length, 5);
  EXPECT_EQ(series_at(mixed, 0)->ctx, nullptr);  // j
  EXPECT_EQ(series_at(mixed, 1)->ctx, c);  // :i
  EXPECT_EQ(series_at(mixed, 2)->ctx, nullptr);  // 'i: a lit-word
  EXPECT_EQ(series_at(mixed, 3)->ctx, nullptr);  // I: case counts
  EXPECT_EQ(series_at(at(body, 13)->u.ser, 1)->ctx, c);  // set-path j/:i:
  EXPECT_EQ(series_at(at(body, 14)->u.ser, 1)->ctx, c);  // get-path :j/i
  EXPECT_EQ(series_at(series_at(at(body, 15)->u.ser, 0)->u.ser, 1)->ctx, c);  // nested
  ASSERT_EQ(c->count, 1);
  EXPECT_EQ(c->slots[0].type, T_UNSET);
}

TEST(LoopFrame, SelfContainingBodyDoesNotHang) {
  Series* body = load_block("i [] []");
  Value self;
  init_series(&self, T_BLOCK, body);
  *at(body, 1) = self;
  *at(body, 2) = self;
  Spelling* name = intern("i");
  LoopFrame frame(&name, 1, body);
  EXPECT_EQ(at(body, 0)->ctx, frame.ctx);
}

TEST(LoopFrame, HandsWordsBackToAnEnclosingActiveLoopOnly) {
  Series* body = load_block("k [k] j/:k");
  Spelling* name = intern("k");
  Context* earlier;
  {
    LoopFrame outer(&name, 1, body);
    {
      LoopFrame inner(&name, 1, body);  // the same body, re-entered
      EXPECT_EQ(at(body, 0)->ctx, inner.ctx);
      EXPECT_EQ(series_at(at(body, 2)->u.ser, 1)->ctx, inner.ctx);
    }
    EXPECT_EQ(at(body, 0)->ctx, outer.ctx);
    EXPECT_EQ(series_at(at(body, 1)->u.ser, 0)->ctx, outer.ctx);
    EXPECT_EQ(series_at(at(body, 2)->u.ser, 1)->ctx, outer.ctx);
    earlier = outer.ctx;
  }
  // A finished loop's context is not taken back: the body stays bound to the
  // last loop that ran it.
  Context* last;
  {
    LoopFrame again(&name, 1, body);
    last = again.ctx;
    EXPECT_NE(last, earlier);
  }
  EXPECT_EQ(at(body, 0)->ctx, last);
}

TEST(LoopLimit, EveryLoopButRemoveEachStopsAtTheLimit) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string exe(self);
  exe = exe.substr(0, exe.rfind('/') + 1) + "zorva-view";
  if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "no interpreter beside the unit tests";
  const char* code =
      "n: 0 loop 10 [n: n + 1] prin n "
      "n: 0 repeat i 10 [n: n + 1] prin n "
      "n: 0 repeat c {abcdef} [n: n + 1] prin n "
      "n: 0 while [true] [n: n + 1] prin n "
      "n: 0 until [n: n + 1 false] prin n "
      "n: 0 forever [n: n + 1] prin n "
      "n: 0 for i 1 10 1 [n: n + 1] prin n "
      "n: 0 foreach x [1 2 3 4 5] [n: n + 1] prin n "
      "n: 0 s: [1 2 3 4 5] forall s [n: n + 1] prin n "
      "n: 0 s: [1 2 3 4 5 6 7 8] forskip s 2 [n: n + 1] prin n "
      "print length? remove-each x [1 2 3 4 5] [true]";
  std::string cmd = "Z2_LOOP_LIMIT=3 Z2_SKIP_VIEW=1 '" + exe + "' --do '" + code + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  // The banner line comes first.
  size_t nl = out.find('\n');
  std::string rest = nl == std::string::npos ? out : out.substr(nl + 1);
  EXPECT_EQ(rest, "33333333330\n") << out;
}
