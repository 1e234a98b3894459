// Stress mode of the collector (ZORVA_GC_STRESS=1), which the script suite
// runs every case under: a series whose only reference sits in memory the
// collector does not scan (a std::vector, a new-ed struct) must be reclaimed
// within a short run of allocations, so that such a mistake fails the suite
// instead of reaching a user. The interval is read when the collector starts,
// so the check runs in a child process of this test binary with the variable
// set; a disappearing link tells when the series is gone.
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

extern char** environ;

using namespace zorva;

namespace {

// The longest run of allocations a hidden reference may survive.
constexpr int kMaxWindow = 1000;
constexpr int kHidden = 4;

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
  std::string filter = "--gtest_filter=GcStressChild.HiddenSeries";
  char* argv[] = {const_cast<char*>("unit_tests"), filter.data(), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZORVA_GC_STRESS", 15) != 0) env.push_back(*e);
  std::string stress = "ZORVA_GC_STRESS=1", child = "ZORVA_GC_STRESS_CHILD=1";
  env.push_back(stress.data());
  env.push_back(child.data());
  env.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a series referenced only from malloc memory outlived " << kMaxWindow
                                    << " allocations under ZORVA_GC_STRESS=1";
}

// Runs only in the child started above.
TEST(GcStressChild, HiddenSeries) {
  if (!getenv("ZORVA_GC_STRESS_CHILD")) GTEST_SKIP() << "runs as a child of GcStress";
  std::vector<void*> slots(kHidden);  // malloc memory: not scanned
  for (int i = 0; i < kHidden; i++) hide_series(&slots[i]);
  scrub_stack();
  int n = allocations_until_reclaimed(slots.data(), 4 * kMaxWindow);
  EXPECT_GT(n, 0) << "the hidden series were never reclaimed";
  EXPECT_LE(n, kMaxWindow);
}
