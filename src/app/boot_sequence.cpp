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
// so that a failure there only stops that module; most of the desktop module
// runs on first use (app/lazy_modules.cpp).
#include "app/boot_sequence.h"
#include "app/lazy_modules.h"
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include "app/program.h"
#include "app/system_object.h"
#include "app/version.h"
#include "boot/modules.h"
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "eval/native.h"
#include "text/load.h"
#include "text/scan.h"
#include "view/display_backend.h"

namespace zorva {

namespace {

// --- natives, operators, datatype words, constants ---------------------------

// The names the first two sections of the boot specification declare with
// `action [...]` or `native [...]`: each declaration makes the record its
// name keeps, so the table's own record for that row would be thrown away.
std::unordered_set<const Spelling*> declared_natives(const Value* spec) {
  std::unordered_set<const Spelling*> names;
  if (spec->type != T_BLOCK || !spec->u.ser) return names;
  for (int32_t i = 0; i < 2; i++) {
    int32_t pos = spec->index + i;
    if (pos >= spec->u.ser->length) break;
    const Value* section = series_at(spec->u.ser, pos);
    if (section->type != T_BLOCK || !section->u.ser) continue;
    Series* b = section->u.ser;
    for (int32_t j = 0; j + 1 < b->length; j++) {
      const Value* name = series_at(b, j);
      const Value* maker = series_at(b, j + 1);
      if (name->type == T_SET_WORD && maker->type == T_WORD &&
          (name_is(maker->u.sym, sym::action) || name_is(maker->u.sym, sym::native)))
        names.insert(name->u.sym->canon);
    }
  }
  return names;
}

void register_natives(const std::unordered_set<const Spelling*>& declared) {
  // Most rows share their argument text with others ("value" alone serves
  // many); each text is scanned and parsed once, and the rows that
  // share it get copies of that record under their own name and index.
  std::unordered_map<std::string_view, FuncRec*> parsed;  // the records also live in root_context
  auto record_of = [&](const NativeEntry& row) {
    FuncRec*& first = parsed[row.argspec];
    if (!first) return first = make_native_record(row.name, row.argspec);
    FuncRec* f = copy_func_record(first, intern(row.name));
    attach_native(f, native_index(row.name));
    return f;
  };
  Value v;
  for (int i = 0; i < native_table_size; i++) {
    const NativeEntry& row = native_table[i];
    if (declared.count(intern(row.name)->canon)) continue;  // its declaration defines it
    init_native(&v, record_of(row));
    define(row.name, &v);
  }
  // Each operator is a copy of its native's table record with the infix
  // flag; the copy shares the native index, so the same handler runs.
  static const char* const operators[][2] = {{"+", "add"},
                                             {"-", "subtract"},
                                             {"*", "multiply"},
                                             {"/", "divide"},
                                             {"**", "power"},
                                             {"//", "remainder"},
                                             {"=", "equal?"},
                                             {"<>", "not-equal?"},
                                             {"<", "lesser?"},
                                             {">", "greater?"},
                                             {"<=", "lesser-or-equal?"},
                                             {">=", "greater-or-equal?"},
                                             {"and", "and~"},
                                             {"or", "or~"},
                                             {"xor", "xor~"}};
  for (const auto& op : operators) {
    int row = native_index(op[1]);
    if (row < 0) continue;
    Value* defined = ctx_find_value(root_context, intern(op[1]));
    FuncRec* target =
        defined && defined->type == T_NATIVE && defined->u.fn ? defined->u.fn : record_of(native_table[row]);
    FuncRec* copy = copy_func_record(target, intern(op[0]));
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
  static const struct {
    const char* name;
    uint32_t code;
  } aliases[] = {{"series!", T_BLOCK},
                 {"hash!", T_BLOCK},
                 {"list!", T_BLOCK},
                 {"map!", T_BLOCK},
                 {"typeset!", T_BLOCK},
                 {"any-block!", T_BLOCK},
                 {"number!", T_INTEGER},
                 {"any-string!", T_STRING},
                 {"symbol!", T_WORD},
                 {"action!", T_NATIVE},
                 {"any-function!", T_FUNCTION},
                 {"any-type!", T_NONE},
                 {"event!", T_NONE},
                 {"port!", T_NONE},
                 {"end!", T_NONE}};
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
  ctx_append(c, spelling_of(sym::version), &v);
  init_word(&v, T_WORD, sym::core);
  ctx_append(c, spelling_of(sym::product), &v);
  init_tuple(&v, 0, 3, 1, 255);
  ctx_append(c, spelling_of(sym::platform), &v);
  init_none(&v);
  ctx_append(c, spelling_of(sym::options), &v);
  ctx_append(c, spelling_of(sym::standard), &v);
  init_object(&v, c);
  define("system", &v);
}

// --- the boot specification ------------------------------------------------

// The boot specification's block of sections (none when the program carries
// none). Evaluating the loaded text only gives back its block, so it needs no
// native yet.
void load_boot_specification(Value* spec) {
  init_none(spec);
  const EmbeddedModule* m = find_module("boot");
  if (!m) return;
  Value loaded;
  load_text(&loaded, m->text, m->size, nullptr);
  if (loaded.type == T_BLOCK && loaded.u.ser) do_block(spec, loaded.u.ser, 0, current_context);
}

void run_boot_specification(const Value& spec) {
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

// --- run-time fields of the system object ------------------------------------

void install_system_fields() {
  Value* sys = system_object();
  if (!sys) return;
  Context* sc = sys->u.obj;
  Value v;

  init_object(&v, root_context);
  set_field(sc, "words", &v);

  Context* script = ctx_make(root_context);
  init_text(&v, T_FILE, "./", 2);
  ctx_append(script, spelling_of(sym::path), &v);
  init_block(&v);
  ctx_append(script, spelling_of(sym::args), &v);
  init_string(&v, "Untitled");
  ctx_append(script, spelling_of(sym::title), &v);
  Value* standard_script = field_of(field_of(sys, sym::standard), sym::script);
  if (standard_script) v = *standard_script;
  else init_none(&v);
  ctx_append(script, spelling_of(sym::header), &v);
  init_none(&v);
  ctx_append(script, spelling_of(sym::parent), &v);
  init_object(&v, script);
  set_field(sc, "script", &v);

  Context* options = ctx_make(root_context);
  init_none(&v);
  ctx_append(options, spelling_of(sym::boot), &v);
  init_string(&v, "./");
  ctx_append(options, spelling_of(sym::home), &v);
  init_block(&v);
  ctx_append(options, spelling_of(sym::args), &v);
  init_none(&v);
  ctx_append(options, spelling_of(sym::script), &v);
  init_logic(&v, false);
  ctx_append(options, spelling_of(sym::quiet), &v);
  init_object(&v, options);
  set_field(sc, "options", &v);
}

// The first value the scanner reads from a text (none when it reads nothing).
void scanned(Value* out, const char* text) {
  Value block;
  load_text(&block, text);
  if (block.type == T_BLOCK && block.u.ser && block.u.ser->length > block.index)
    *out = *series_at(block.u.ser, block.index);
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
  init_word(&v, T_WORD, sym::Rura);
  set_field(sc, "product", &v);
}

// --- the script modules --------------------------------------------------------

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

bool preferences_exist() {
  std::string dir;
  if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x) dir = x;
  else if (const char* h = getenv("HOME"); h && *h) dir = std::string(h) + "/.config";
  else return false;
  return access((dir + "/zorva/user.zr").c_str(), F_OK) == 0;
}

void set_screen_size() {
  Value* face = field_of(field_of(system_object(), sym::view), sym::screen_face);
  Context* c = object_context(face);
  if (!c) return;
  int w = 0, h = 0;
  if (!display_screen_size(&w, &h)) w = h = 0;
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

}  // namespace

void start_up() {
  root_context = ctx_make(nullptr);
  current_context = root_context;

  Value spec;
  load_boot_specification(&spec);
  register_natives(declared_natives(&spec));
  define_datatypes();
  define_constants();
  define_first_system();

  run_boot_specification(spec);
  for (const char* name : {"forall", "forskip", "round"}) reregister_native(name);

  install_system_fields();
  install_versions();
  install_face_prototypes();

  for (const char* name : {"mezz", "protocols", "graphics", "draw", "view"}) run_module_untrapped(name);

  if (!getenv("Z2_SKIP_VIEW")) {
    // The desktop module is kept in several files, one concern each. Start-up
    // runs only the named colours and system/view/vid; the layout dialect,
    // the requestors, the network cache and the applications (editor, e-mail
    // client, desktop) run the first time a script names one of their words.
    Value desktop;
    if (load_module(&desktop, "viewtop")) run_module(&desktop, "Rura Desktop");
    defer_modules({"vid", "thru", "requestors", "editor", "emailer", "desktop"}, "Rura Desktop");
    // The feels of the styles matter only once there is a layout: their text
    // waits unscanned in system/view/vid/feels-text, which the first style
    // sheet runs, so start-up does not pay for them.
    if (const EmbeddedModule* feels = find_module("vidfeel")) {
      Value text;
      init_string(&text, feels->text, feels->size);
      if (Context* vid = object_context(field_of(field_of(system_object(), sym::view), sym::vid)))
        set_field(vid, "feels-text", &text);
    }
    for (const char* name : {"alert", "unview", "request-file"}) reregister_native(name);
  }

  set_screen_size();

  // The user's preferences (set-user writes them) are read when their file
  // is there; without one, start-up only pays for looking.
  defer_modules({"prefs"}, "User preferences");
  if (preferences_exist()) {
    Value call;
    load_text(&call, "load-prefs");
    if (call.type == T_BLOCK) run_module(&call, "User preferences");
  }

  // The natives replace the script versions the modules used (`append`
  // does what its script definition does, at a fraction of the cost). `for`,
  // `forever` and `attempt` are put back too: as script functions they would
  // stop a `return` or `exit` in their body at themselves instead of at the
  // function that called them.
  for (const char* name :
       {"round", "forall", "forskip", "exists?", "rename", "delete", "with", "size?", "dir?", "make-dir", "clean-path",
        "split-path", "dirize", "suffix?", "apply", "for", "forever", "attempt", "append"})
    reregister_native(name);
  // rejoin and join get natives that do their script definitions' work; the
  // table rows of those names keep the plain joiners.
  for (auto [word, row] : {std::pair{"rejoin", "reduced-rejoin"}, std::pair{"join", "reduced-join"}}) {
    int i = native_index(row);
    if (i < 0) continue;
    FuncRec* f = make_native_record(row, native_table[i].argspec);
    f->shape->name = intern(word);
    Value v;
    init_native(&v, f);
    ctx_set(root_context, intern(word), &v);
  }

  run_extra_module();
}

}  // namespace zorva
