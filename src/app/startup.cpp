// Start-up: the fixed sequence that turns an empty process into a running
// interpreter. The root context receives the natives of the table, the infix
// operators, the datatype words and the constants; the boot specification and
// the script modules compiled into the program are then evaluated in order,
// with the native-side patches between them (the system object's run-time
// fields, the face and feel prototypes, the natives put back over script
// versions). Only then are the command-line options looked at.
//
// Errors raised before the command line is processed are not trapped: the
// error reporter prints the script error line and ends the process with exit
// code 1. The desktop module and the extra module run under the module runner,
// so that a failure there only stops that module.
#include "app/startup.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include "boot/modules.h"
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "eval/error.h"
#include "text/load.h"
#include "text/scan.h"

namespace zorva {

namespace {

const char* const kVersion = "2.7.8.3.1";
const char* const kCoreVersion = "2.7.8";
const char* const kBuildDate = "1-Jan-2011/16:39:07-8:00";
const char* const kBuildTag = "zeri30-2026-11-28";

void define(const char* name, const Value* v) { ctx_set(root_context, intern(name), v); }

Context* object_context(const Value* v) {
  return v && v->type == T_OBJECT ? v->u.obj : nullptr;
}

// The field of an object value, or null when v is no object or lacks it.
Value* field_of(const Value* obj, const char* name) {
  Context* c = object_context(obj);
  return c ? ctx_find_value(c, intern(name)) : nullptr;
}

Value* system_object() {
  Value* s = ctx_find_value(root_context, intern("system"));
  return object_context(s) ? s : nullptr;
}

void set_field(Context* c, const char* name, const Value* v) { ctx_set(c, intern(name), v); }

// --- step 2: natives, operators, datatype words, constants ------------------

void register_natives() {
  // Most rows share their argument text with others ("value" alone serves
  // about a hundred); each text is scanned and parsed once, and the rows that
  // share it get copies of that record under their own name and index.
  std::unordered_map<std::string_view, FuncRec*> parsed;  // the records also live in root_context
  Value v;
  for (int i = 0; i < native_table_size; i++) {
    const NativeEntry& row = native_table[i];
    FuncRec*& first = parsed[row.argspec];
    FuncRec* f;
    if (!first) {
      f = first = make_native_record(row.name, row.argspec);
    } else {
      f = copy_func_record(first, intern(row.name));
      attach_native(f, native_index(row.name));
    }
    init_native(&v, f);
    define(row.name, &v);
  }
  // Each operator is a copy of its native's record with the infix flag; the
  // copy shares the native index, so the same handler runs.
  static const char* const operators[][2] = {
      {"+", "add"},          {"-", "subtract"},      {"*", "multiply"},        {"/", "divide"},
      {"**", "power"},       {"//", "remainder"},    {"=", "equal?"},          {"<>", "not-equal?"},
      {"<", "lesser?"},      {">", "greater?"},      {"<=", "lesser-or-equal?"}, {">=", "greater-or-equal?"},
      {"and", "and~"},       {"or", "or~"},          {"xor", "xor~"}};
  for (const auto& op : operators) {
    Value* target = ctx_find_value(root_context, intern(op[1]));
    if (!target || target->type != T_NATIVE || !target->u.fn) continue;
    FuncRec* copy = copy_func_record(target->u.fn, intern(op[0]));
    copy->infix = 1;
    init_native(&v, copy);
    define(op[0], &v);
  }
}

void define_datatypes() {
  Value v;
  for (uint32_t code = 0; code < T_COUNT; code++) {
    init_datatype(&v, code);
    define(type_names[code], &v);
  }
  // Words that name the datatype of an existing code; they are aliases, not
  // typesets. port! is one of them, so the word holds none!'s code.
  static const struct { const char* name; uint32_t code; } aliases[] = {
      {"series!", T_BLOCK},   {"hash!", T_BLOCK},        {"list!", T_BLOCK},    {"map!", T_BLOCK},
      {"typeset!", T_BLOCK},  {"any-block!", T_BLOCK},   {"number!", T_INTEGER}, {"any-string!", T_STRING},
      {"symbol!", T_WORD},    {"action!", T_NATIVE},     {"any-function!", T_FUNCTION},
      {"any-type!", T_NONE},  {"event!", T_NONE},        {"port!", T_NONE},     {"end!", T_NONE}};
  for (const auto& a : aliases) {
    init_datatype(&v, a.code);
    define(a.name, &v);
  }
  Value list;
  init_series(&list, T_BLOCK, series_make(SK_VALUES, 41));
  for (uint32_t code = 0; code <= 40; code++) {
    init_datatype(&v, code);
    series_append_value(list.u.ser, &v);
  }
  define("datatypes", &list);
}

void define_bitset(const char* name, const char* chars) {
  Series* s = series_make(SK_BYTES, 32);
  series_set_length(s, 32);
  uint8_t* bits = series_bytes(s);
  memset(bits, 0, 32);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(chars); *p; p++)
    bits[*p >> 3] |= (uint8_t)(1u << (*p & 7));
  Value v;
  init_series(&v, T_BITSET, s);
  define(name, &v);
}

void define_constants() {
  Value v;
  init_logic(&v, true);
  define("true", &v);
  init_logic(&v, false);
  define("false", &v);
  init_none(&v);
  define("none", &v);
  init_char(&v, '\n');
  define("newline", &v);
  init_char(&v, '\t');
  define("tab", &v);
  init_char(&v, ' ');
  define("space", &v);
  init_string(&v, "\r\n");
  define("crlf", &v);

  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  define_bitset("digit", "0123456789");
  define_bitset("alpha", letters);
  define_bitset("letter", letters);
  define_bitset("upper", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  define_bitset("lower", "abcdefghijklmnopqrstuvwxyz");
  define_bitset("hex", "0123456789ABCDEFabcdef");
  define_bitset("whitespace", " \t\r\n");
  char punct[40];
  int n = 0;
  for (int c = 33; c < 127; c++)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) punct[n++] = (char)c;
  punct[n] = 0;
  define_bitset("punct", punct);
  define_bitset("crlf-chars", "\r\n");
}

// The natively made system object that the boot specification replaces.
void define_first_system() {
  Context* c = ctx_make(nullptr);
  Value v;
  init_tuple(&v, 2, 7, 8, 255);
  ctx_append(c, intern("version"), &v);
  init_word(&v, T_WORD, "core");
  ctx_append(c, intern("product"), &v);
  init_tuple(&v, 0, 3, 1, 255);
  ctx_append(c, intern("platform"), &v);
  init_none(&v);
  ctx_append(c, intern("options"), &v);
  ctx_append(c, intern("standard"), &v);
  init_object(&v, c);
  define("system", &v);
}

// --- step 3: the boot specification ----------------------------------------

void run_boot_specification() {
  const EmbeddedModule* m = find_module("boot");
  if (!m) return;
  Value loaded, spec;
  load_text(&loaded, m->text, m->size, nullptr);
  do_block(&spec, loaded.u.ser, 0, current_context);
  if (spec.type != T_BLOCK || !spec.u.ser) return;
  // Only the first four sections are evaluated; later ones are data.
  for (int32_t i = 0; i < 4; i++) {
    int32_t pos = spec.index + i;
    if (pos >= spec.u.ser->length) break;
    Value section = *series_at(spec.u.ser, pos);
    if (section.type != T_BLOCK || !section.u.ser) continue;
    Value ignored;
    do_block(&ignored, section.u.ser, 0, current_context);
  }
}

// --- steps 5 to 7: run-time fields of the system object -----------------------

void install_system_fields() {
  Value* sys = system_object();
  if (!sys) return;
  Context* sc = sys->u.obj;
  Value v;

  init_object(&v, root_context);
  set_field(sc, "words", &v);

  Context* script = ctx_make(root_context);
  init_text(&v, T_FILE, "./", 2);
  ctx_append(script, intern("path"), &v);
  init_block(&v);
  ctx_append(script, intern("args"), &v);
  init_string(&v, "Untitled");
  ctx_append(script, intern("title"), &v);
  Value* standard_script = field_of(field_of(sys, "standard"), "script");
  if (standard_script) v = *standard_script;
  else init_none(&v);
  ctx_append(script, intern("header"), &v);
  init_none(&v);
  ctx_append(script, intern("parent"), &v);
  init_object(&v, script);
  set_field(sc, "script", &v);

  Context* options = ctx_make(root_context);
  init_none(&v);
  ctx_append(options, intern("boot"), &v);
  init_string(&v, "./");
  ctx_append(options, intern("home"), &v);
  init_block(&v);
  ctx_append(options, intern("args"), &v);
  init_none(&v);
  ctx_append(options, intern("script"), &v);
  init_logic(&v, false);
  ctx_append(options, intern("quiet"), &v);
  init_object(&v, options);
  set_field(sc, "options", &v);
}

// The first value the scanner reads from a text (none when it reads nothing).
void scanned(Value* out, const char* text) {
  Value block;
  load_text(&block, text);
  if (block.type == T_BLOCK && block.u.ser && block.u.ser->length > block.index) *out = *series_at(block.u.ser, block.index);
  else init_none(out);
}

void install_versions() {
  Value* sys = system_object();
  if (!sys) return;
  Context* sc = sys->u.obj;
  Value v;
  scanned(&v, kVersion);
  set_field(sc, "version", &v);
  scanned(&v, kCoreVersion);
  set_field(sc, "core", &v);
  scanned(&v, kBuildDate);
  set_field(sc, "build", &v);
  init_word(&v, T_WORD, "Rura");
  set_field(sc, "product", &v);
}

void install_face_prototypes() {
  Value* sys = system_object();
  Context* standard = sys ? object_context(field_of(sys, "standard")) : nullptr;
  if (standard) {
    static const char* const shared[] = {"face", "feel", "error", "port", "para", "font", "sound"};
    for (const char* name : shared)
      if (Value* v = ctx_find_value(standard, intern(name))) {
        Value copy = *v;
        define(name, &copy);
      }
  }
  Value none, v;
  init_none(&none);

  Context* feel = ctx_make(root_context);
  for (const char* name : {"detect", "over", "engage", "redo"}) ctx_append(feel, intern(name), &none);
  Value feel_value;
  init_object(&feel_value, feel);

  Context* face = ctx_make(root_context);
  ctx_append(face, intern("pane"), &none);
  ctx_append(face, intern("feel"), &feel_value);
  init_pair(&v, 0, 0);
  ctx_append(face, intern("offset"), &v);
  init_pair(&v, 100, 100);
  ctx_append(face, intern("size"), &v);
  init_string(&v, "");
  ctx_append(face, intern("text"), &v);
  init_tuple(&v, 0, 0, 0, 255);
  ctx_append(face, intern("color"), &v);
  // `edge` appears twice, as in the face the view system has always made.
  for (const char* name : {"image", "draw", "effect", "font", "para", "edge", "data", "rate", "actors", "options",
                           "flags", "state", "edge", "parent", "action", "alt-action"})
    ctx_append(face, intern(name), &none);
  Value face_value;
  init_object(&face_value, face);

  define("face", &face_value);
  define("feel", &feel_value);
  if (standard) {
    set_field(standard, "face", &face_value);
    set_field(standard, "feel", &feel_value);
  }
}

// --- steps 8 to 12: the script modules -----------------------------------------

// The module's text as a block, its header removed; false when the program
// carries no module of that name.
bool load_module(Value* out, const char* name) {
  const EmbeddedModule* m = find_module(name);
  if (!m) return false;
  Value header;
  load_text(out, m->text, m->size, &header);
  return out->type == T_BLOCK && out->u.ser;
}

void run_module_untrapped(const char* name) {
  Value block, ignored;
  if (load_module(&block, name)) do_block(&ignored, block.u.ser, 0, current_context);
}

void set_screen_size() {
  Value* face = field_of(field_of(system_object(), "view"), "screen-face");
  Context* c = object_context(face);
  if (!c) return;
  int w = 0, h = 0;
  if (!platform_screen_size(&w, &h)) w = h = 0;
  if (w < 320) w = 1024;
  if (h < 240) h = 768;
  Value size;
  init_pair(&size, w, h);
  set_field(c, "size", &size);
}

void run_extra_module() {
  const char* path = getenv("Z2_EXTRA_MODULE");
  if (!path || !*path) return;
  Value block, header;
  load_file(&block, path, &header);
  if (block.type == T_BLOCK) run_module(&block, path);
}

void start_up() {
  root_context = ctx_make(nullptr);
  current_context = root_context;

  register_natives();
  define_datatypes();
  define_constants();
  define_first_system();

  run_boot_specification();
  for (const char* name : {"forall", "forskip", "round"}) reregister_native(name);

  install_system_fields();
  install_versions();
  install_face_prototypes();

  for (const char* name : {"mezz", "protocols", "graphics", "draw", "view"}) run_module_untrapped(name);

  if (!getenv("Z2_SKIP_VIEW")) {
    Value desktop;
    if (load_module(&desktop, "viewtop")) run_module(&desktop, "Rura Desktop");
    for (const char* name : {"alert", "unview", "request-file"}) reregister_native(name);
  }

  set_screen_size();

  // The natives replace the script versions the modules used. `for`,
  // `forever` and `attempt` are put back too: as script functions they would
  // stop a `return` or `exit` in their body at themselves instead of at the
  // function that called them.
  for (const char* name : {"round", "forall", "forskip", "exists?", "rename", "delete", "with", "size?", "dir?",
                           "make-dir", "clean-path", "split-path", "dirize", "suffix?", "apply", "for", "forever",
                           "attempt"})
    reregister_native(name);

  run_extra_module();
}

}  // namespace

// --- the command line -----------------------------------------------------------

namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool is_absolute(const std::string& p) {
#ifdef _WIN32
  if (p.size() >= 2 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') return true;
#endif
  return !p.empty() && is_separator(p[0]);
}

}  // namespace

// Relative directories are taken from the working directory, and the "./"
// segments that this leaves are dropped. On a host with drive letters the
// Windows forms are turned into the language's (C:/work/ becomes /C/work/).
std::string script_directory(const char* arg) {
  std::string dir(arg);
  size_t cut = std::string::npos;
  for (size_t i = 0; i < dir.size(); i++)
    if (is_separator(dir[i])) cut = i;
  dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (dir.size() > 4095) dir.resize(4095);
  if (dir.empty() || !is_absolute(dir)) {
    char cwd[4096];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (base.empty() || !is_separator(base.back())) base += '/';
    std::string joined = base + dir, cleaned;
    for (size_t i = 0; i < joined.size(); i++) {
      bool at_segment_start = i == 0 || is_separator(joined[i - 1]);
      if (at_segment_start && joined[i] == '.' && i + 1 < joined.size() && is_separator(joined[i + 1])) {
        i++;  // skip "./"
        continue;
      }
      cleaned += joined[i];
    }
    dir = cleaned;
  }
  if (!dir.empty() && !is_separator(dir.back())) dir += '/';
#ifdef _WIN32
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (dir.size() >= 2 && dir[1] == ':' && (dir.size() == 2 || dir[2] == '/'))
    dir = std::string("/") + dir[0] + "/" + (dir.size() > 3 ? dir.substr(3) : std::string());
#endif
  return dir;
}

namespace {

// The whole file; false when it cannot be read (a directory, no permission).
bool read_file(const char* path, std::string* text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    text->append(buf, (size_t)got);
  }
  close(fd);
  return true;
}

// Loads a script named on the command line. A first line starting with "#!"
// is left out, so that a script can name its interpreter and run as a command.
void load_script(Value* out, const char* path, Value* header) {
  std::string text;
  if (!read_file(path, &text)) raise_error("cannot-open", path);
  size_t start = 0;
  if (text.compare(0, 2, "#!") == 0) {
    size_t eol = text.find('\n');
    start = eol == std::string::npos ? text.size() : eol + 1;
  }
  load_text(out, text.data() + start, text.size() - start, header);
}

// The arguments after the script, as a block of strings.
void make_args_block(Value* out, char** args, int n) {
  Series* s = series_make(SK_VALUES, n > 0 ? n : 1);
  Value v;
  for (int i = 0; i < n; i++) {
    init_string(&v, args[i]);
    series_append_value(s, &v);
  }
  init_series(out, T_BLOCK, s);
}

// system/options/args and system/script/args each get their own block, so
// that a script changing one does not change the other.
void install_script_args(char** args, int n) {
  Value* sys = system_object();
  for (const char* holder : {"options", "script"})
    if (Context* c = object_context(field_of(sys, holder))) {
      Value block;
      make_args_block(&block, args, n);
      set_field(c, "args", &block);
    }
}

// Runs a script file: its header goes into system/script, its directory into
// system/script/path, the arguments after it into the args fields. The exit
// code is 1 when the script stopped on an error.
int run_script_file(const char* path, char** args, int nargs) {
  Value block, header;
  load_script(&block, path, &header);
  install_script_header(&header);
  if (Context* script = object_context(field_of(system_object(), "script"))) {
    std::string dir = script_directory(path);
    if (dir.empty()) dir = "./";
    Value v;
    init_text(&v, T_FILE, dir.data(), dir.size());
    set_field(script, "path", &v);
  }
  install_script_args(args, nargs);
  Value result;
  return run_trapped(&result, &block) ? 0 : 1;
}

int run_code(const char* code) {
  Value block, result;
  load_text(&block, code);
  return run_trapped(&result, &block) ? 0 : 1;
}

}  // namespace

__attribute__((weak)) bool platform_screen_size(int*, int*) { return false; }

int run_main(int argc, char** argv) {
  start_up();

  printf("ZORVA 2 clone -- %s (%s)\n", kVersion, kBuildTag);
  fflush(stdout);

  if (argc <= 1) return run_console();

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') return run_script_file(arg, argv + i + 1, argc - i - 1);
    if (strcmp(arg, "-s") == 0) {
      if (i + 1 < argc) return run_script_file(argv[i + 1], argv + i + 2, argc - i - 2);
    } else if (strcmp(arg, "--do") == 0) {
      if (i + 1 < argc) return run_code(argv[i + 1]);
    } else if (strcmp(arg, "-v") == 0 || strcmp(arg, "--version") == 0) {
      printf("ZORVA/Rura %s (%s)\n", kVersion, kBuildTag);
      fflush(stdout);
      return 0;
    } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      fputs("Usage: zorva-view [options] [script]\n", stdout);
      fputs("  -s file   run script\n  -q        quiet\n  --do code run code\n", stdout);
      fflush(stdout);
      return 0;
    }
    // "-q", "--quiet" and unknown options are skipped.
  }
  return 0;
}

}  // namespace zorva
