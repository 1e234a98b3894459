// The start-up wiring: after install_subsystems no hook through which a lower
// layer calls a higher one is left null, and the check names one that is.
#include <gtest/gtest.h>
#include <cstring>
#include "app/subsystems.h"
#include "platform/event_pump.h"
#include "text/load.h"

using namespace zorva;

TEST(Subsystems, InstallLeavesNoHookUnset) {
  install_subsystems();
  std::vector<const char*> unset = unset_hooks();
  std::string names;
  for (const char* n : unset) names += std::string(n) + " ";
  EXPECT_TRUE(unset.empty()) << "unset: " << names;
}

TEST(Subsystems, CheckNamesAHookLeftNull) {
  install_subsystems();
  auto saved_image = load_hooks.decode_image;
  auto saved_pump = event_pump;
  load_hooks.decode_image = nullptr;
  event_pump = nullptr;
  std::vector<const char*> unset = unset_hooks();
  load_hooks.decode_image = saved_image;
  event_pump = saved_pump;
  ASSERT_EQ(unset.size(), 2u);
  EXPECT_STREQ(unset[0], "load_hooks.decode_image");
  EXPECT_STREQ(unset[1], "event_pump");
  EXPECT_TRUE(unset_hooks().empty());
}
