// Sets up the collector, the nesting guard and the start-up wiring before any
// unit test runs, as main() does.
#include <gtest/gtest.h>
#include "app/subsystems.h"
#include "core/gc.h"
#include "eval/eval.h"

namespace {
struct ZorvaEnvironment : ::testing::Environment {
  void SetUp() override {
    char base;
    zorva::gc_init();
    zorva::depth_init(&base);
    zorva::install_subsystems();
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new ZorvaEnvironment);
}  // namespace
