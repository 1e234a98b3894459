// The one table of started children (see spawn.h): both the document opener
// and the launch of a new interpreter go through it.
#include "platform/spawn.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool spawn_detached(const std::vector<std::string>& argv, bool quiet) {
  reap_children();
  if (argv.empty() || child_count == MAX_CHILDREN) return false;
  std::vector<std::string> owned = argv;  // posix_spawnp takes non-const pointers
  std::vector<char*> ptrs;
  for (std::string& a : owned) ptrs.push_back(a.data());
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

std::vector<std::string> opener_argv(const std::string& target) {
  return {"xdg-open", !target.empty() && target[0] == '-' ? "./" + target : target};
}

}  // namespace zorva
