// The boot specification against the native table: handlers read their
// arguments by position, so every action and native that the boot script
// declares must list the same arguments and refinements, in the same order,
// as the table row that start-up falls back to. Also the directory that a
// script named on the command line gets as system/script/path.
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include "boot/modules.h"
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/function.h"
#include "app/program.h"
#include "text/mold.h"
#include "text/scan.h"

using namespace zorva;

namespace {

// One declaration from the boot script: the set-word's text, the word after it ("action" or
// "native" in the sections checked below), and the spec reduced to its argument words and
// refinements, joined by single spaces.
struct Declaration {
  std::string name, kind, args;
};

// The set-word NAME followed by KIND and a spec block, for every declaration
// of one section; args is the spec without doc strings and type blocks.
std::vector<Declaration> declarations(const Value* section) {
  std::vector<Declaration> out;
  Series* s = section->u.ser;
  // Every position is tried as the start of a triple. The test i + 2 < length keeps the third item
  // inside the block. Positions whose three items are not set-word, word and block are passed
  // over, so other content in a section is ignored.
  for (int32_t i = 0; i + 2 < s->length; i++) {
    const Value* name = series_at(s, i);
    const Value* kind = series_at(s, i + 1);
    const Value* spec = series_at(s, i + 2);
    if (name->type != T_SET_WORD || kind->type != T_WORD || spec->type != T_BLOCK) continue;
    Declaration d{name->u.sym->text, kind->u.sym->text, ""};
    for (int32_t j = 0; j < spec->u.ser->length; j++) {
      const Value* item = series_at(spec->u.ser, j);
      // Doc strings and type blocks are left out, so only the order and spelling of arguments and
      // refinements reach the comparison. A spec such as [n [number!] /even "doc"] reduces to "n
      // /even", the form of the round row checked further down.
      if (item->type == T_STRING || item->type == T_BLOCK) continue;
      if (!d.args.empty()) d.args += ' ';
      d.args += mold_to_text(item, true);
    }
    out.push_back(d);
  }
  return out;
}

// Loads the embedded module named boot. Its text loads as a block holding one item, the
// specification block, and that item is returned. The tests read its sections by position: section
// 1 holds actions and section 2 holds natives.
Value boot_sections() {
  const EmbeddedModule* m = find_module("boot");
  EXPECT_NE(m, nullptr);
  Value loaded;
  load_text(&loaded, m->text, m->size, nullptr);
  EXPECT_EQ(loaded.type, T_BLOCK);
  EXPECT_EQ(loaded.u.ser->length, 1);
  return *series_at(loaded.u.ser, 0);
}

}  // namespace

TEST(BootSpecification, FirstFourSectionsAreBlocks) {
  // The tests below take the first two sections as blocks of declarations, so all four leading
  // sections must at least be blocks.
  Value spec = boot_sections();
  ASSERT_EQ(spec.type, T_BLOCK);
  ASSERT_GE(spec.u.ser->length, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(series_at(spec.u.ser, i)->type, T_BLOCK) << "section " << i + 1;
}

TEST(BootSpecification, DeclarationsMatchTheNativeTable) {
  Value spec = boot_sections();
  auto actions = declarations(series_at(spec.u.ser, 0));
  auto natives = declarations(series_at(spec.u.ser, 1));
  ASSERT_FALSE(actions.empty());
  ASSERT_FALSE(natives.empty());

  // The set is shared by both groups, so a name may appear only once across actions and natives
  // together, not just once within each.
  std::set<std::string> seen;
  for (auto* group : {&actions, &natives}) {
    const char* kind = group == &actions ? "action" : "native";
    for (const Declaration& d : *group) {
      EXPECT_EQ(d.kind, kind) << d.name;
      EXPECT_TRUE(seen.insert(d.name).second) << d.name << " declared twice";
      // native_index gives a negative row for a name the table lacks. ASSERT_GE then ends the
      // test, because the next line uses the row to index native_table.
      int row = native_index(d.name.c_str());
      ASSERT_GE(row, 0) << d.name << " has no table row";
      EXPECT_EQ(d.args, native_table[row].argspec) << d.name;
    }
  }
}

TEST(BootSpecification, KeepsTheTableSpecsThatStayInForce) {
  // Natives whose table specification stays in force are never declared by
  // the boot script; the modules and start-up use them as the table has them.
  static const char* const kept[] = {"probe",
                                     "random/seed",
                                     "to-integer",
                                     "to-string",
                                     "integer?",
                                     "words-of",
                                     "spec-of",
                                     "error",
                                     "native",
                                     "action",
                                     "op",
                                     "routine",
                                     "layout",
                                     "stylize",
                                     "join",
                                     "forever",
                                     "attempt",
                                     "reform",
                                     "rejoin",
                                     "size?",
                                     "dir?",
                                     "clean-path",
                                     "split-path",
                                     "delete",
                                     "size-text",
                                     "get-face",
                                     "show",
                                     "dirize",
                                     "suffix?",
                                     "do-events",
                                     "init-view-system",
                                     "caret-to-offset",
                                     "offset-to-caret",
                                     "func",
                                     "does",
                                     "forall",
                                     "forskip",
                                     "for",
                                     "apply",
                                     "with",
                                     "infix",
                                     "help",
                                     "round",
                                     "append",
                                     "empty?",
                                     "split",
                                     "replace",
                                     "draw",
                                     "local-request-file",
                                     "request-file",
                                     "exists?",
                                     "make-dir",
                                     "rename",
                                     "view",
                                     "unview",
                                     "set-face",
                                     "alert",
                                     "charset",
                                     "collect",
                                     "keep",
                                     "hide",
                                     "textinfo",
                                     "rgb-to-hsv",
                                     "hsv-to-rgb"};
  Value spec = boot_sections();
  std::set<std::string> declared;
  // Only the action and native sections are searched, and a kept name must be absent from both.
  for (int i = 0; i < 2; i++)
    for (const Declaration& d : declarations(series_at(spec.u.ser, i))) declared.insert(d.name);
  for (const char* name : kept) EXPECT_EQ(declared.count(name), 0u) << name;
  // The round row is checked word for word as one of the table specifications that stays in force.
  EXPECT_STREQ(native_table[native_index("round")].argspec,
               "n /even /down /half-down /floor /ceiling /half-ceiling /to scale");
}

TEST(ScriptDirectory, RelativeNamesStartAtTheWorkingDirectory) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir("/tmp"), 0);
  // The expected directory comes from getcwd after the chdir rather than from the literal "/tmp".
  // getcwd gives the resolved path, which differs where /tmp is a symbolic link.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = std::string(cwd) + "/";

  EXPECT_EQ(script_directory("a.zr"), here);
  EXPECT_EQ(script_directory("./a.zr"), here);
  EXPECT_EQ(script_directory("sub/dir/a.zr"), here + "sub/dir/");
  // Single-dot segments are dropped ("./sub/./a.zr" gives sub/), while ".." is kept as written, as
  // the next case shows.
  EXPECT_EQ(script_directory("./sub/./a.zr"), here + "sub/");
  EXPECT_EQ(script_directory("../up/a.zr"), here + "../up/");
  // Absolute names keep their own directory and ignore the working directory. A file at the root
  // gives "/".
  EXPECT_EQ(script_directory("/abs/dir/a.zr"), "/abs/dir/");
  EXPECT_EQ(script_directory("/a.zr"), "/");

  // The saved directory is restored so that later tests in the same process start where they
  // expect.
  ASSERT_EQ(chdir(saved), 0);
}
