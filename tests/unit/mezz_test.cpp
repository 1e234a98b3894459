// delete-dir against links: a link to a directory inside the tree, or given
// as the tree itself, goes by itself and never empties the directory it
// points to. Script cases cannot make links, so this test builds the tree
// with POSIX calls and runs the interpreter beside this test program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string interpreter_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, (size_t)n);
  return path.substr(0, path.rfind('/') + 1) + "zorva-view";
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

void write_file(const std::string& p) {
  FILE* f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("keep", f);
  fclose(f);
}

int run_code(const std::string& code) {
  std::string command = "Z2_SKIP_VIEW=1 '" + interpreter_path() + "' --do '" + code + "' >/dev/null 2>&1";
  return system(command.c_str());
}

TEST(MezzDeleteDir, LinksGoByThemselves) {
  std::string exe = interpreter_path();
  if (!exists(exe)) GTEST_SKIP() << "no interpreter beside the test program";
  char base_template[] = "/tmp/zorva-mezz-test-XXXXXX";
  ASSERT_NE(mkdtemp(base_template), nullptr);
  std::string base = base_template;
  ASSERT_EQ(mkdir((base + "/keep").c_str(), 0755), 0);
  write_file(base + "/keep/k.txt");
  ASSERT_EQ(mkdir((base + "/tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base + "/tree/a").c_str(), 0755), 0);
  write_file(base + "/tree/a/c.txt");
  ASSERT_EQ(symlink((base + "/keep").c_str(), (base + "/tree/a/link").c_str()), 0);
  ASSERT_EQ(symlink((base + "/keep").c_str(), (base + "/top").c_str()), 0);

  EXPECT_EQ(run_code("delete-dir %" + base + "/tree"), 0);
  EXPECT_FALSE(exists(base + "/tree"));
  EXPECT_TRUE(exists(base + "/keep/k.txt"));

  EXPECT_EQ(run_code("delete-dir %" + base + "/top/"), 0);
  EXPECT_FALSE(exists(base + "/top"));
  EXPECT_TRUE(exists(base + "/keep/k.txt"));

  EXPECT_EQ(run_code("delete-dir %" + base), 0);
  EXPECT_FALSE(exists(base));
}

}  // namespace
