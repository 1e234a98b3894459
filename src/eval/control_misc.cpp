// Natives with little or no behaviour of their own: trace, recycle, stats
// (none), secure and path (their argument), free (hands a library! to the
// foreign interface to release), and run, which hands a document
// or address to the desktop's opener (xdg-open) without a shell and without
// waiting for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include "core/series.h"
#include "eval/control.h"
#include "eval/function.h"
#include "text/mold.h"

extern char** environ;

namespace zorva {

ZNATIVE(trace) {}
ZNATIVE(recycle) {}
ZNATIVE(stats) {}

ZNATIVE(secure) { *result = *&args[0]; }
ZNATIVE(path) { *result = *&args[0]; }

void (*library_release)(const Value* library) = nullptr;

ZNATIVE(free) {
  Value v = *&args[0];
  if (v.type == T_LIBRARY && library_release) library_release(&v);
}

// Openers started by run, reaped once they end so none stays a zombie.
static constexpr int MAX_OPENERS = 64;
static pid_t openers[MAX_OPENERS];
static int opener_count = 0;

static void reap_openers() {
  for (int i = 0; i < opener_count;) {
    if (waitpid(openers[i], nullptr, WNOHANG) != 0) openers[i] = openers[--opener_count];
    else i++;
  }
}

static void open_with_desktop(const std::string& target) {
  reap_openers();
  if (opener_count == MAX_OPENERS) return;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  for (int fd = 0; fd <= 2; fd++)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  char program[] = "xdg-open";
  std::string arg = target;
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) openers[opener_count++] = pid;
  posix_spawn_file_actions_destroy(&actions);
}

// run value: a file, url or string from its position (at most 2040
// characters), or the formed text of any other value (at most 2047); none
// does nothing.
ZNATIVE(run) {
  Value v = *&args[0];
  if (v.type == T_NONE) return;
  std::string target;
  if ((v.type == T_FILE || v.type == T_URL || v.type == T_STRING) && v.u.ser) {
    Series* s = v.u.ser;
    if (v.index >= 0 && v.index < s->length) target.assign(series_chars(s) + v.index, s->length - v.index);
    target = target.substr(0, strnlen(target.c_str(), 2040));
  } else {
    const char* text = mold_to_text(&v, false);
    target.assign(text, strnlen(text, 2047));
  }
  open_with_desktop(target);
}

}  // namespace zorva
