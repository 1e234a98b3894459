// The script header record in system/script and the default resolution of
// file names that `load` uses.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "text/file_name.h"
#include "text/load.h"
#include "text/mold.h"

using namespace zorva;

namespace {

// Fixture that swaps in a fresh root context holding an empty system/script object, so
// install_script_header and resolve_file_path see only what each test puts there; TearDown puts
// the previous root back.
class WithSystemScript : public ::testing::Test {
 protected:
  // The root context from before SetUp, restored in TearDown so later tests see the original
  // system object.
  Context* saved_root = nullptr;
  // The context bound to system/script; tests read title and header from it and append a path to
  // it.
  Context* script = nullptr;
  void SetUp() override {
    saved_root = root_context;
    root_context = ctx_make(nullptr);
    Value sys, scr;
    init_object(&scr, script = ctx_make(nullptr));
    init_object(&sys, ctx_make(nullptr));
    ctx_append(sys.u.obj, intern("script"), &scr);
    ctx_append(root_context, intern("system"), &sys);
  }
  void TearDown() override { root_context = saved_root; }

  // Returns the script title, or the marker "<not a text>" when title is missing or not a
  // string-type value, so a bad install shows up as a mismatch rather than a null dereference.
  std::string title() {
    Value* t = ctx_find_value(script, intern("title"));
    if (!t || !is_string_type(t->type)) return "<not a text>";
    return series_chars(t->u.ser);
  }
};

// Builds a block holding items in order, used as the header block handed to install_script_header.
Value header_of(std::initializer_list<Value> items) {
  Value b;
  init_block(&b);
  for (const Value& e : items) series_append_value(b.u.ser, &e);
  return b;
}

Value set_word(const char* name) {
  Value v;
  init_word(&v, T_SET_WORD, name);
  return v;
}
Value text(Type t, const char* s) {
  Value v;
  init_text(&v, t, s, strlen(s));
  return v;
}

// Builds a native record from spec and calls it with slots copied into the front of cells; cells
// not listed stay as Value{}, which molds as none, so unmentioned refinements are off. Only
// arg_slot_count(f) cells are passed, as many as the spec defines.
Value call_native(const char* name, const char* spec, std::initializer_list<Value> slots) {
  FuncRec* f = make_native_record(name, spec);
  Value cells[12] = {};
  int n = 0;
  for (const Value& v : slots) cells[n++] = v;
  Value out;
  call_function(&out, f, cells, arg_slot_count(f));
  return out;
}

// Slot order is source, then header, next, library, markup, all: the tests put true in slot 1 for
// /header and slot 3 for /library.
const char* LOAD_SPEC = "source /header /next /library /markup /all";
const char* SAVE_SPEC = "where value /header header-data /bmp /png /all";

Value load_of(const Value& src) { return call_native("load", LOAD_SPEC, {src}); }
std::string mold_of(const Value& v) { return mold_to_text(&v, true); }

// Runs f and returns the id and first argument of the error it raised.
template <class F>
std::string raised(F f) {
  // The trap is set up before f runs so that restore in the handler can bring back the evaluator
  // state from before the raise; the result is the id (or "?") and arg1 joined by a space.
  ErrorTrap trap;
  try {
    f();
  } catch (ScriptError&) {
    trap.restore();
    return std::string(error_state.id ? error_state.id : "?") + " " + (error_state.arg1 ? error_state.arg1 : "");
  }
  return "";
}

// A private directory for the files of one test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp replaces the six X characters in place with a unique name and creates the directory;
    // a null return fails SetUp.
    char tmpl[] = "/tmp/zorva-load-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  // Removes the directory and every file a test wrote into it, even after a failed expectation.
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Reads the whole file in binary mode so the saved bytes are compared exactly, with no newline
  // translation.
  std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace

TEST(LoadNative, TextSourcesAndSingleValues) {
  EXPECT_EQ(mold_of(load_of(text(T_STRING, "1"))), "1");
  // Two values come back as a block; the molded block ends with a line break before its bracket.
  EXPECT_EQ(mold_of(load_of(text(T_STRING, "1 2"))), "[1 2\n]");
  EXPECT_EQ(mold_of(load_of(text(T_STRING, ""))), "[\n]");
  // A header word followed by a block is taken as the script header and dropped; only the body is
  // loaded.
  EXPECT_EQ(mold_of(load_of(text(T_STRING, "zorva [title: {T}] print 1"))), "[print 1\n]");
  // A body of one value comes back as that value alone, not wrapped in a block.
  EXPECT_EQ(mold_of(load_of(text(T_STRING, "zorva [title: {T}] 7"))), "7");
  Value s = text(T_STRING, "1 2 3");
  // Index 4 is the character "3" in "1 2 3", so only the rest of the text is read.
  s.index = 4;  // from the position
  EXPECT_EQ(mold_of(load_of(s)), "3");
  Value b;
  init_binary(&b, "[a] 5", 5);
  b.index = 3;  // a binary is read whole
  EXPECT_EQ(mold_of(load_of(b)), "[[a] 5\n]");
  Value yes;
  init_logic(&yes, true);
  // Slot 1 is /header; with it set the test still expects the body block [1 2].
  Value h = call_native("load", LOAD_SPEC, {text(T_STRING, "zorva [] 1 2"), yes});
  EXPECT_EQ(mold_of(h), "[1 2\n]");
  // A none source loads as none, and a non-text value such as an integer passes through unchanged.
  EXPECT_EQ(mold_of(load_of(Value{})), "none");
  Value i;
  init_integer(&i, 3);
  EXPECT_EQ(mold_of(load_of(i)), "3");
  // /library hands a name to the foreign interface's loader.
  Value lib = call_native("load", LOAD_SPEC, {text(T_FILE, "libc.so.6"), Value{}, Value{}, yes});
  EXPECT_EQ(lib.type, T_LIBRARY);
}

TEST_F(TempDir, SaveWritesMoldedTextThatLoadsBack) {
  std::string path = dir + "/f.txt";
  Value where = text(T_FILE, path.c_str());
  Value blk = load_of(text(T_STRING, "a \"b\" 1 [c\n d]"));
  Value res = call_native("save", SAVE_SPEC, {where, blk});
  EXPECT_EQ(res.type, T_FILE);
  // The saved text drops the outer brackets but keeps the inner block's new-line mark before d,
  // indented one level.
  EXPECT_EQ(slurp(path), "a \"b\" 1 [c \n    d\n]");
  // Loading the file back nests the inner block one level deeper, so its indent doubles to eight
  // spaces.
  EXPECT_EQ(mold_of(load_of(where)), "[a \"b\" 1 [c \n        d\n    ]\n]");

  call_native("save", SAVE_SPEC, {where, text(T_STRING, "abc")});
  // A string is saved as its raw characters, without quotes, and a decimal as its molded text.
  EXPECT_EQ(slurp(path), "abc");
  Value d;
  init_decimal(&d, 0.1);
  call_native("save", SAVE_SPEC, {where, d});
  EXPECT_EQ(slurp(path), "0.1");
  EXPECT_EQ(mold_of(load_of(where)), "0.1");

  // An image goes to PNG only by name or /png; otherwise as molded text.
  Value img;
  init_image(&img, 1, 1);
  // The name ends in .dat and /png is off, so the image is written as molded text.
  call_native("save", SAVE_SPEC, {text(T_FILE, (dir + "/i.dat").c_str()), img});
  EXPECT_EQ(slurp(dir + "/i.dat"), "make image! [1x1 #{\n000000\n}]");

  // A file that cannot be created is no error.
  Value bad = text(T_FILE, (dir + "/no/such/dir/x").c_str());
  // An empty result from raised means save raised nothing for the uncreatable path.
  EXPECT_EQ(raised([&] { call_native("save", SAVE_SPEC, {bad, d}); }), "");
}

TEST_F(TempDir, LoadFileErrorsAndDirectories) {
  std::string missing = dir + "/missing.zr";
  // A missing file raises cannot-open with the full path as its first argument.
  EXPECT_EQ(raised([&] { load_of(text(T_FILE, missing.c_str())); }), "cannot-open " + missing);
  // A directory named without a trailing slash is not listed and raises the same error as a
  // missing file.
  EXPECT_EQ(raised([&] { load_of(text(T_FILE, dir.c_str())); }), "cannot-open " + dir);
  // A directory named with its trailing slash is listed.
  EXPECT_EQ(load_of(text(T_FILE, (dir + "/").c_str())).type, T_BLOCK);
  Value out;
  EXPECT_EQ(raised([&] { load_file(&out, missing.c_str()); }), "cannot-open " + missing);

  std::ofstream(dir + "/s.zr") << "zorva [title: \"S\"]\nprint 1\n";
  Value header;
  // With a header pointer load_file returns the header block separately from the body.
  load_file(&out, (dir + "/s.zr").c_str(), &header);
  EXPECT_EQ(mold_of(out), "[print 1\n]");
  EXPECT_EQ(mold_of(header), "[title: \"S\"]");
}

TEST_F(WithSystemScript, TitleIsTheLastTextAfterTitle) {
  Value forty_two;
  init_integer(&forty_two, 42);
  // Two title entries, the later one a file value: the expected title is that file name, so the
  // later entry wins and a file counts as text.
  Value h = header_of({set_word("Title"), text(T_STRING, "First"), set_word("title"), text(T_FILE, "second.zr"),
                       set_word("date"), forty_two});
  install_script_header(&h);
  EXPECT_EQ(title(), "second.zr");
  Value* hdr = ctx_find_value(script, intern("header"));
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->type, T_BLOCK);
  // system/script/header holds the very series that was installed, not a copy.
  EXPECT_EQ(hdr->u.ser, h.u.ser);

  Value numeric = header_of({set_word("title"), forty_two});
  install_script_header(&numeric);
  // A title whose value is not text, or a title word with nothing after it, leaves the title as
  // "Untitled".
  EXPECT_EQ(title(), "Untitled");
  Value dangling = header_of({set_word("title")});
  install_script_header(&dangling);
  EXPECT_EQ(title(), "Untitled");
}

TEST_F(WithSystemScript, OnlyBlocksAreInstalled) {
  Value s = text(T_STRING, "x");
  install_script_header(&s);
  // A non-block header adds no header field to system/script.
  EXPECT_EQ(ctx_find_value(script, intern("header")), nullptr);
}

TEST(LoadPaths, RelativeNamesFollowTheScriptPath) {
  Context* saved = root_context;
  // With no root context there is no system/script/path, so relative names are resolved against
  // "./": "a.txt" becomes "./a.txt", an absolute path stays as given, and "", "." and "./" all
  // become "./".
  root_context = nullptr;
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"a.txt", "./a.txt"}, {"/etc/x", "/etc/x"}, {"", "./"}, {".", "./"}, {"./", "./"}};
  for (auto& c : cases) {
    Value f = text(T_FILE, c.in);
    EXPECT_STREQ(resolve_file_path(&f), c.out);
  }
  std::string longname(5000, 'a');
  Value f = text(T_FILE, longname.c_str());
  // A 5000-character name yields no path at all.
  EXPECT_EQ(resolve_file_path(&f), nullptr);
  root_context = saved;
}

TEST_F(WithSystemScript, RelativeNamesUseSystemScriptPath) {
  Value base = text(T_FILE, "/home/u/scripts/");
  ctx_append(script, intern("path"), &base);
  Value f = text(T_FILE, "data/x.zr");
  // The script path ends in a slash, so the relative name is appended directly after it.
  EXPECT_STREQ(resolve_file_path(&f), "/home/u/scripts/data/x.zr");
}
