// The seam through which the window engine keeps windows live while wait
// blocks: an installed EventPump is asked whether windows are open and given
// its turns; without open windows it is left alone.
#include <gtest/gtest.h>
#include <vector>
#include "core/value.h"
#include "ports/net.h"

using namespace zorva;

namespace {

bool windows = false;
bool popup_handled = false;
std::vector<int> pumped;
int popups = 0;

EventPump fake = {
    [] { return windows; },
    [](int ms) { pumped.push_back(ms); },
    [] {
      popups++;
      return popup_handled;
    },
};

struct PumpInstalled {
  PumpInstalled() {
    event_pump = &fake;
    pumped.clear();
    popups = 0;
  }
  ~PumpInstalled() { event_pump = nullptr; }
};

TEST(WaitPump, WaitingForATimeGivesTheEngineTurnsOnlyWhileWindowsAreOpen) {
  PumpInstalled installed;
  Value t, out;
  init_decimal(&t, 0.05);
  windows = false;
  wait_value(&out, &t, false);
  EXPECT_TRUE(pumped.empty());
  windows = true;
  wait_value(&out, &t, false);
  ASSERT_FALSE(pumped.empty());
  for (int ms : pumped) EXPECT_TRUE(ms >= 0 && ms <= 10) << ms;
  EXPECT_EQ(out.type, T_NONE);
}

TEST(WaitPump, NoneProcessesPendingEventsOnce) {
  PumpInstalled installed;
  Value none, out;
  init_none(&none);
  windows = true;
  wait_value(&out, &none, false);
  EXPECT_EQ(pumped, std::vector<int>{0});
}

TEST(WaitPump, AnEmptyBlockRunsThePopUpOrTheEventLoop) {
  PumpInstalled installed;
  Value block, out;
  init_block(&block);
  windows = true;
  popup_handled = false;
  wait_value(&out, &block, false);
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(pumped, std::vector<int>{-1});
  pumped.clear();
  popup_handled = true;
  wait_value(&out, &block, false);
  EXPECT_TRUE(pumped.empty());
  windows = false;
  wait_value(&out, &block, false);
  EXPECT_EQ(popups, 2);
}

}  // namespace
