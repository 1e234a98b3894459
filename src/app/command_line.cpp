// The command line: a script with its arguments, "-s file", "--do code",
// "-v", "-h"; with nothing to run, the interactive console. Scripts run under
// the console's kind of trap, so that an error ends them with exit code 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "app/boot_sequence.h"
#include "app/program.h"
#include "app/system_object.h"
#include "app/version.h"
#include "core/series.h"
#include "eval/error.h"
#include "platform/host_path.h"
#include "text/load.h"
#include "text/scan.h"

namespace zorva {

// Relative directories are taken from the working directory, and the "./"
// segments that this leaves are dropped. On a host with drive letters the
// host form is turned into the language's (C:/work/ becomes /C/work/).
std::string script_directory(const char* arg) {
  std::string dir(arg);
  size_t cut = std::string::npos;
  for (size_t i = 0; i < dir.size(); i++)
    if (is_path_separator(dir[i])) cut = i;
  dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  if (dir.size() > 4095) dir.resize(4095);
  if (dir.empty() || !is_absolute_host_name(dir)) {
    char cwd[4096];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (base.empty() || !is_path_separator(base.back())) base += '/';
    std::string joined = base + dir, cleaned;
    for (size_t i = 0; i < joined.size(); i++) {
      bool at_segment_start = i == 0 || is_path_separator(joined[i - 1]);
      if (at_segment_start && joined[i] == '.' && i + 1 < joined.size() && is_path_separator(joined[i + 1])) {
        i++;  // skip "./"
        continue;
      }
      cleaned += joined[i];
    }
    dir = cleaned;
  }
  if (host_path_style == PathStyle::windows) dir = language_form(dir);
  if (!dir.empty() && !is_path_separator(dir.back())) dir += '/';
  return dir;
}

namespace {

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
  load_script_file(&block, path, &header);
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
