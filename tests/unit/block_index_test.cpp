// The hash index of searched blocks against the walk it stands in for.
// Random scripts change random blocks through every native that writes cells
// (and change the texts held as keys), and search them after every change,
// with and without /case, from the head and from inside. They run in the
// interpreter beside this program with ZORVA_INDEX_CHECK=1, which indexes
// every block from its first search, keeps the index's limits small so that
// mending, cutting and dropping all happen, and compares every indexed answer
// with the walk (a difference aborts the run). Each script runs a second time
// under ZORVA_GC_STRESS, so that the index's memory meets collections.
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string interpreter_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, (size_t)n);
  return path.substr(0, path.rfind('/') + 1) + "zorva-view";
}

// Values that are equal across case or type, or nearly so.
const char* const POOL[] = {
    "\"ab\"", "\"AB\"", "\"Ab\"", "\"abc\"", "\"\"",  "'ab",   "'AB",  "'cd",         "1",   "2",     "1.0",   "2.5",
    "-0.0",   "0",      "#\"a\"", "#\"A\"",  "none",  "true",  "#ab",  "#AB",         "%ab", "%AB",   "#{AB}", "#{ab}",
    "<ab>",   "$1",     "1.2.3",  "1x2",     "12:30", "[1 2]", "[ab]", "first [(1)]", "'x",  "\"x\"", "3",     "4",
};
constexpr int POOL_N = sizeof POOL / sizeof POOL[0];

struct Gen {
  std::mt19937 rng;
  std::string out;
  explicit Gen(unsigned seed) : rng(seed) {}
  int pick(int n) { return (int)(rng() % (unsigned)n); }
  const char* val() { return POOL[pick(POOL_N)]; }
  std::string pos() { return std::to_string(1 + pick(40)); }
  void line(const std::string& s) { out += s + "\n"; }

  // One change through a writer of cells, or of a text held as a key.
  void change() {
    std::string v = val(), w = val(), i = pos();
    switch (pick(24)) {
      case 0: line("append b " + v); break;
      case 1: line("append/only b " + v); break;
      case 2: line("repend b [" + v + " " + w + "]"); break;
      case 3: line("insert at b " + i + " " + v); break;
      case 4: line("insert/dup at b " + i + " " + v + " 3"); break;
      case 5: line("change at b " + i + " " + v); break;
      case 6: line("change/part at b " + i + " " + v + " 2"); break;
      case 7: line("if p: find b " + v + " [change next p " + w + "]"); break;
      case 8: line("if " + i + " <= length? b [poke b " + i + " " + v + "]"); break;
      case 9: line("k: " + i + " if k <= length? b [b/:k: " + v + "]"); break;
      case 10: line("b/ab: " + v); break;
      case 11: line("remove at b " + i); break;
      case 12: line("remove/part at b " + i + " " + std::to_string(1 + pick(6))); break;
      case 13: line("if " + std::to_string(pick(3)) + " = 0 [clear at b " + i + "]"); break;
      case 14: line("reverse at b " + i); break;
      case 15: line("sort b"); break;
      case 16: line("remove-each x b [" + std::string(pick(2) ? "integer? x" : "x = " + v) + "]"); break;
      case 17: line("replace b " + v + " " + w); break;
      case 18: line("take b"); break;
      case 19: line("swap at b " + i + " at b " + pos()); break;
      // Texts held as keys, changed in place.
      case 20: line("foreach x b [if string? x [append x \"b\" break]]"); break;
      case 21: line("foreach x b [if all [string? x not empty? x] [poke x 1 #\"A\" break]]"); break;
      case 22: line("foreach x b [if string? x [clear x break]]"); break;
      default: line("foreach x b [if any-string? x [insert x \"a\" break]]"); break;
    }
  }

  // Searches of every kind after a change.
  void search() {
    line("attempt [");
    for (int k = 0; k < 4; k++) {
      std::string v = val();
      line("find b " + v);
      line("find/case b " + v);
      line("select b " + v);
      line("select/case b " + v);
      line("find at b " + pos() + " " + v);
      line("find/part b " + v + " " + pos());
      line("find/tail b " + v);
    }
    line("b/ab");
    line("b/cd");
    line("]");
  }

  std::string script(int rounds) {
    line("ZORVA []");
    line("b: copy []");
    int fill = pick(50);
    for (int k = 0; k < fill; k++) line("append b " + std::string(val()));
    for (int r = 0; r < rounds; r++) {
      line("attempt [");
      change();
      line("]");
      search();
    }
    line("print \"done\"");
    return out;
  }
};

// Runs the script in the interpreter; returns its output and exit code.
std::string run(const std::string& script, const char* env, int* rc) {
  char path[] = "/tmp/zorva_index_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  if (write(fd, script.data(), script.size()) != (ssize_t)script.size()) {
    close(fd);
    return "";
  }
  close(fd);
  std::string cmd =
      std::string("Z2_SKIP_VIEW=1 ZORVA_INDEX_CHECK=1 ") + env + " '" + interpreter_path() + "' " + path + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *rc = pclose(p);
  }
  unlink(path);
  return out;
}

TEST(BlockIndex, AgreesWithTheWalkThroughEveryWriter) {
  for (unsigned seed = 1; seed <= 12; seed++) {
    std::string script = Gen(seed).script(150);
    int rc = -1;
    std::string out = run(script, "", &rc);
    EXPECT_EQ(rc, 0) << "seed " << seed << ": " << out;
    EXPECT_NE(out.find("done"), std::string::npos) << "seed " << seed << ": " << out;
  }
}

TEST(BlockIndex, AgreesUnderCollectorStress) {
  for (unsigned seed = 101; seed <= 103; seed++) {
    std::string script = Gen(seed).script(60);
    int rc = -1;
    std::string out = run(script, "ZORVA_GC_STRESS=1", &rc);
    EXPECT_EQ(rc, 0) << "seed " << seed << ": " << out;
    EXPECT_NE(out.find("done"), std::string::npos) << "seed " << seed << ": " << out;
  }
}

}  // namespace
