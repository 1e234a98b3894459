// The collector interface under the conditions the tests and users meet.
//
// Stress mode (ZORVA_GC_STRESS=1), which the script suite runs every case
// under: a series whose only reference sits in memory the collector does not
// scan (a std::vector, a new-ed struct) must be reclaimed within a short run
// of allocations, so that such a mistake fails the suite instead of reaching
// a user. A disappearing link tells when the series is gone.
//
// A request the heap cannot satisfy raises "no-memory" instead of ending the
// process, also for a standard container and when small records fill the
// heap, and allocation goes on afterwards.
//
// Both depend on settings read when the collector starts, so each check runs
// in a child process of this test binary with its environment set.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/gc.h"
#include "core/series.h"
#include "eval/error.h"

extern char** environ;

using namespace zorva;

namespace {

// The longest run of allocations a hidden reference may survive.
constexpr int kMaxWindow = 1000;
constexpr int kHidden = 4;

// Runs one test of this binary in a child with extra environment settings
// (and without the parent's ZORVA_GC_STRESS); its exit status.
int run_child(const char* test, std::vector<std::string> settings) {
  std::string filter = std::string("--gtest_filter=") + test;
  char* argv[] = {const_cast<char*>("unit_tests"), filter.data(), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZORVA_GC_STRESS", 15) != 0) env.push_back(*e);
  settings.push_back("ZORVA_GC_CHILD=1");
  for (std::string& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool in_child() { return getenv("ZORVA_GC_CHILD") != nullptr; }

// Keeps the only reference to a new series in malloc memory. Not inlined,
// so the pointer does not stay in the caller's frame.
__attribute__((noinline)) void hide_series(void** slot) {
  Series* s = series_make(SK_VALUES, 4);
  *slot = s;
  GC_general_register_disappearing_link(slot, s);
}

// Overwrites the stack below the caller, where copies of the pointer may
// linger in dead frames.
__attribute__((noinline)) void scrub_stack() {
  volatile char area[32768];
  memset(const_cast<char*>(area), 0, sizeof area);
}

// Links records of the smallest size into a chain until the heap is full:
// raising "no-memory" then has to find memory for itself.
__attribute__((noinline)) void fill_heap() {
  void** chain = nullptr;
  for (;;) {
    void** link = static_cast<void**>(gc_alloc(16));
    *link = chain;
    chain = link;
  }
}

// Allocations until every hidden series has been reclaimed (or the limit).
__attribute__((noinline)) int allocations_until_reclaimed(void** slots, int limit) {
  for (int n = 1; n <= limit; n++) {
    gc_alloc(24);
    bool all_gone = true;
    for (int i = 0; i < kHidden; i++)
      if (slots[i]) all_gone = false;
    if (all_gone) return n;
  }
  return -1;
}

}  // namespace

TEST(GcStress, HiddenReferenceIsReclaimedWithinAShortWindow) {
  if (getenv("GC_DONT_GC")) GTEST_SKIP() << "collection is switched off";
  EXPECT_EQ(run_child("GcChild.HiddenSeries", {"ZORVA_GC_STRESS=1"}), 0)
      << "a series referenced only from malloc memory outlived " << kMaxWindow
      << " allocations under ZORVA_GC_STRESS=1";
}

// Large series that nothing refers to any more are reclaimed: each one gets a
// heap mapping of its own, and no table of the interpreter may keep its
// address where the collector would take it for a reference.
__attribute__((noinline)) void make_and_drop_large_series() {
  Series* s = series_make(SK_VALUES, 1 << 20);  // 32 MB of cells
  s->length = 1;
}

TEST(GcLarge, DroppedLargeSeriesAreReclaimed) {
  if (getenv("GC_DONT_GC")) GTEST_SKIP() << "collection is switched off";
  for (int i = 0; i < 8; i++) make_and_drop_large_series();
  scrub_stack();
  GC_gcollect();
  size_t in_use = GC_get_heap_size() - GC_get_free_bytes();
  EXPECT_LT(in_use, size_t(100) << 20) << "large series stayed alive";
}

// Large growth hands back the pages of buffers a collection freed; a
// buffer something still points into is not free, so what it holds stays
// readable through that pointer, however often the series grows after.
TEST(GcLarge, GrowthKeepsBuffersStillPointedInto) {
  Series* s = series_make(SK_VALUES, 1);
  Value v;
  const Value* held = nullptr;
  for (int64_t i = 0; i < (int64_t)1 << 20; i++) {
    init_integer(&v, i);
    series_append_value(s, &v);
    if (i == 200000) held = series_at(s, 0);  // into a buffer of 256 Ki cells
  }
  ASSERT_NE(held, series_at(s, 0)) << "the series did not move";
  for (int64_t i = 0; i < 200000; i += 997) {
    ASSERT_EQ(held[i].type, T_INTEGER);
    ASSERT_EQ(held[i].u.i, i);
  }
  for (int64_t i = 0; i < (int64_t)1 << 20; i += 4099) ASSERT_EQ(series_at(s, i)->u.i, i);
}

TEST(GcLimit, RequestBeyondTheHeapRaisesNoMemory) {
  if (getenv("GC_DONT_GC")) GTEST_SKIP() << "memory comes from malloc";
  EXPECT_EQ(run_child("GcChild.BeyondTheHeap", {"GC_MAXIMUM_HEAP_SIZE=100000000"}), 0);
}

// The halves that run in the children started above.
TEST(GcChild, HiddenSeries) {
  if (!in_child()) GTEST_SKIP() << "runs as a child of GcStress";
  std::vector<void*> slots(kHidden);  // malloc memory: not scanned
  for (int i = 0; i < kHidden; i++) hide_series(&slots[i]);
  scrub_stack();
  int n = allocations_until_reclaimed(slots.data(), 4 * kMaxWindow);
  EXPECT_GT(n, 0) << "the hidden series were never reclaimed";
  EXPECT_LE(n, kMaxWindow);
}

TEST(GcChild, BeyondTheHeap) {
  if (!in_child()) GTEST_SKIP() << "runs as a child of GcLimit";
  for (int round = 0; round < 3; round++) {
    bool raised = false;
    {
      ErrorTrap trap;
      try {
        if (round == 0) {
          gc_alloc_atomic(size_t(400) << 20);
        } else if (round == 1) {  // a standard container grows through the same path
          gvec<Value> values;
          values.reserve((size_t(400) << 20) / sizeof(Value));
        } else {  // the heap fills with the smallest records
          fill_heap();
        }
      } catch (ScriptError&) {
        trap.restore();
        raised = true;
      }
    }
    ASSERT_TRUE(raised);
    EXPECT_STREQ(error_state.id, "no-memory");
    // The heap is still usable (the filled one may be held by copies of the
    // chain the collector still finds in registers or dead frames).
    if (round < 2) { EXPECT_NE(gc_alloc(1000), nullptr); }
  }
}
