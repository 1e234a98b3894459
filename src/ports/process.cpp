// launch: runs a script in a new process of this interpreter. The process is
// started from an argument vector (posix_spawnp), never through a shell, so
// no text of a value can change what gets run: without /as-is the value is
// one argument; with /as-is it is split at blanks into several, the way a
// command line would be, but with no quoting, expansion or redirection.
// Children are not waited for; those that have ended are reaped at the next
// launch so that none lingers as a zombie.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "eval/error.h"
#include "eval/function.h"
#include "text/mold.h"
#include "text/mold_out.h"

extern char** environ;

namespace zorva {

static constexpr int MAX_CHILDREN = 64;
static pid_t children[MAX_CHILDREN];
static int child_count = 0;

static void reap_children() {
  for (int i = 0; i < child_count;) {
    if (waitpid(children[i], nullptr, WNOHANG) != 0) children[i] = children[--child_count];
    else i++;
  }
}

// Starts argv[0] (looked up on PATH when it has no slash); false when it
// could not be started.
static bool spawn(std::vector<std::string>& argv, bool quiet) {
  reap_children();
  if (child_count == MAX_CHILDREN) return false;
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (quiet)
    for (int fd = 0; fd <= 2; fd++)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid;
  bool ok = posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (ok) children[child_count++] = pid;
  return ok;
}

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
    if (args.ref(REF(as-is))) {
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
  if (!spawn(argv, false)) {
    std::vector<std::string> opener{"xdg-open", text.empty() ? exe : text};
    spawn(opener, true);
  }
  if (args.ref(REF(quit))) exit_process(0);
}

}  // namespace zorva
