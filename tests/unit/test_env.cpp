// Sets up the collector and the nesting guard before any unit test runs.
#include <gtest/gtest.h>
#include "core/gc.h"
#include "core/known_words.h"
#include "eval/eval.h"

namespace {
struct ZorvaEnvironment : ::testing::Environment {
  void SetUp() override {
    char base;
    zorva::gc_init();
    zorva::depth_init(&base);
    zorva::intern_known_words();
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new ZorvaEnvironment);
}  // namespace
