// The process spawner: programs start from an argument vector without a
// shell, a program that cannot start is reported, and ended children are
// reaped so that the bounded table of children never fills up for good.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include "platform/spawn.h"

using namespace zorva;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Waits (a bounded while) for a file that a started child makes.
bool appears(const std::string& path) {
  for (int i = 0; i < 500 && !exists(path); i++) usleep(10000);
  return exists(path);
}

}  // namespace

TEST(Spawn, NothingToStartIsRefused) {
  EXPECT_FALSE(spawn_detached({}, true));
  EXPECT_FALSE(spawn_detached({"zorva-no-such-program-here"}, true));
}

TEST(Spawn, ArgumentsReachTheProgramUnchanged) {
  char dir[] = "/tmp/zorva-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A shell would split this at the blank and at the ';' into three names.
  std::string name = std::string(dir) + "/a b;c";
  ASSERT_TRUE(spawn_detached({"touch", name}, true));
  EXPECT_TRUE(appears(name));
  EXPECT_FALSE(exists(std::string(dir) + "/a"));
  unlink(name.c_str());
  rmdir(dir);
}

// More children than the table holds, one after another: each start reaps
// those that ended, so every one of them gets started in the end.
TEST(Spawn, EndedChildrenAreReaped) {
  for (int i = 0; i < 150; i++) {
    bool started = false;
    for (int tries = 0; tries < 500 && !started; tries++) {
      started = spawn_detached({"true"}, true);
      if (!started) usleep(10000);
    }
    ASSERT_TRUE(started) << "child " << i;
  }
}

// A text handed to the desktop's opener never reaches it as an option.
TEST(Spawn, TheOpenerGetsTextsAsDocumentsNeverAsOptions) {
  struct Case {
    const char* target;
    const char* passed;
  } cases[] = {
      {"--help", "./--help"},     {"-x file", "./-x file"},
      {"notes.txt", "notes.txt"}, {"http://example.org/-a", "http://example.org/-a"},
      {"/tmp/-a", "/tmp/-a"},     {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opener_argv(c.target), (std::vector<std::string>{"xdg-open", c.passed})) << c.target;
}
