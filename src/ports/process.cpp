// launch: runs a script in a new process of this interpreter. The process is
// started from an argument vector (platform/spawn.h), never through a shell,
// so no text of a value can change what gets run: without /as-is the value is
// one argument; with /as-is it is split at blanks into several, the way a
// command line would be, but with no quoting, expansion or redirection.
#include <unistd.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "eval/error.h"
#include "eval/function.h"
#include "platform/spawn.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

// The interpreter's own executable.
static std::string own_executable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "zorva-view";
  return std::string(buf, (size_t)n);
}

// The text of the value: a string type from its position, none as nothing,
// anything else formed.
static std::string launch_text(const Value* v) {
  if (v->type == T_NONE || v->type == T_UNSET) return std::string();
  if (is_string_type(v->type)) {
    size_t n;
    const char* t = text_from(v, &n);
    return std::string(t, strnlen(t, n));
  }
  Value keep = *v;
  return mold_to_text(&keep, false);
}

ZNATIVE(launch) {
  std::string text = launch_text(&args[0]);
  std::string exe = own_executable();
  std::vector<std::string> argv{exe};
  if (args.ref(REF(install))) argv.push_back("-i");
  else if (args.ref(REF(uninstall))) argv.push_back("-u");
  if (!text.empty()) {
    argv.push_back("-s");
    if (args.ref(REF(as - is))) {
      size_t i = 0;
      while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') j++;
        if (j > i) argv.push_back(text.substr(i, j - i));
        i = j;
      }
    } else {
      argv.push_back(text);
    }
  }
  fflush(stdout);
  fflush(stderr);
  if (!spawn_detached(argv, false)) { spawn_detached(opener_argv(text.empty() ? exe : text), true); }
  if (args.ref(REF(quit))) exit_process(0);
}

}  // namespace zorva
