// The resolution cache of the context layer: a cached chain lookup must give
// the slot a fresh walk would give after any change to the names of the
// contexts it walked through (a closer context gains the name, a context drops
// names, a context grows and moves its slots), while filling contexts nobody
// has looked through leaves the cache valid.
#include <gtest/gtest.h>
#include <cstdio>
#include "core/context.h"
#include "core/spelling.h"

using namespace zorva;

namespace {

Value int_value(int64_t i) {
  Value v;
  init_integer(&v, i);
  return v;
}

// The slot a plain walk finds (the uncached path of lookup_chain).
Value* walk(Context* start, const char* name) {
  Context* found = nullptr;
  return lookup_chain(start, intern(name), &found);
}

TEST(ResolveCache, CloserContextGainingTheNameWins) {
  Context* outer = ctx_make(nullptr);
  Context* inner = ctx_make(outer);
  Value one = int_value(1), two = int_value(2);
  ctx_append(outer, intern("cached-a"), &one);
  Value* first = lookup_cached(inner, intern("cached-a"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->u.i, 1);
  ctx_append(inner, intern("Cached-A"), &two);  // same name, other case
  Value* second = lookup_cached(inner, intern("cached-a"));
  EXPECT_EQ(second, walk(inner, "cached-a"));
  EXPECT_EQ(second->u.i, 2);
}

TEST(ResolveCache, DroppedNamesAreNotFoundAgain) {
  Context* outer = ctx_make(nullptr);
  Context* fn = ctx_make(outer);
  Value one = int_value(1), two = int_value(2);
  ctx_append(outer, intern("cached-b"), &one);
  int32_t kept = fn->count;
  ctx_append(fn, intern("cached-b"), &two);
  EXPECT_EQ(lookup_cached(fn, intern("cached-b"))->u.i, 2);
  ctx_truncate(fn, kept);  // what a function call does when it returns
  Value* after = lookup_cached(fn, intern("cached-b"));
  EXPECT_EQ(after, walk(fn, "cached-b"));
  EXPECT_EQ(after->u.i, 1);
  // A name only the dropped part held is gone altogether.
  ctx_append(fn, intern("cached-only"), &two);
  EXPECT_NE(lookup_cached(fn, intern("cached-only")), nullptr);
  ctx_truncate(fn, kept);
  EXPECT_EQ(lookup_cached(fn, intern("cached-only")), nullptr);
}

TEST(ResolveCache, GrowingContextMovesSlotsAndTheCacheFollows) {
  Context* c = ctx_make(nullptr);
  Value one = int_value(1);
  ctx_append(c, intern("cached-c"), &one);
  Value* before = lookup_cached(c, intern("cached-c"));
  for (int i = 0; i < 100; i++) {
    char name[32];
    snprintf(name, sizeof name, "cached-fill-%d", i);
    Value v = int_value(i);
    ctx_append(c, intern(name), &v);
  }
  Value* after = lookup_cached(c, intern("cached-c"));
  EXPECT_NE(before, after);  // the slots moved when the context grew
  EXPECT_EQ(after, ctx_find_value(c, intern("cached-c")));
  EXPECT_EQ(after->u.i, 1);
}

TEST(ResolveCache, FillingAFreshContextKeepsTheCache) {
  Context* root = ctx_make(nullptr);
  Value one = int_value(1);
  ctx_append(root, intern("cached-d"), &one);
  Context* start = ctx_make(root);
  lookup_cached(start, intern("cached-d"));
  uint64_t epoch = ctx_epoch;
  // An object or loop context being filled is no context anyone looked
  // through: the entries made so far stay valid.
  Context* fresh = ctx_make(root);
  for (int i = 0; i < 20; i++) {
    Value v = int_value(i);
    ctx_append(fresh, intern("cached-d"), &v);
  }
  EXPECT_EQ(ctx_epoch, epoch);
  EXPECT_EQ(lookup_cached(start, intern("cached-d"))->u.i, 1);
  // The root was looked through: it gaining a name invalidates.
  ctx_append(root, intern("cached-e"), &one);
  EXPECT_NE(ctx_epoch, epoch);
}

TEST(ResolveCache, AgreesWithTheWalkAlongLongChains) {
  Context* chain[6];
  chain[0] = ctx_make(nullptr);
  for (int i = 1; i < 6; i++) chain[i] = ctx_make(chain[i - 1]);
  const char* names[] = {"cached-n0", "cached-n1", "cached-n2", "cached-n3"};
  for (int round = 0; round < 6; round++) {
    // Each round one more context holds each name; the newest, closest wins.
    for (int k = 0; k < 4; k++) {
      Value v = int_value(round * 10 + k);
      ctx_append(chain[(round + k) % 6], intern(names[k]), &v);
    }
    for (int s = 0; s < 6; s++)
      for (int k = 0; k < 4; k++) EXPECT_EQ(lookup_cached(chain[s], intern(names[k])), walk(chain[s], names[k]));
  }
}

}  // namespace
