// Fault guard around foreign calls (see fault_guard.h): one handler for the
// whole process, a jump buffer per guarded call.
#include "platform/fault_guard.h"
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace zorva {

static sigjmp_buf* active_guard = nullptr;

static void on_fault(int sig) {
  if (active_guard) siglongjmp(*active_guard, sig);
  // Not in guarded code: the default action, when the instruction runs again.
  signal(sig, SIG_DFL);
}

static void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Its own stack, so that a callee that overflowed the machine stack can
  // still be left.
  stack_t alt = {};
  alt.ss_size = 64 * 1024;
  alt.ss_sp = malloc(alt.ss_size);
  if (alt.ss_sp) sigaltstack(&alt, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = on_fault;
  // Not blocked while handled: the jump out does not restore the signal mask
  // (that would cost a system call on every guarded call).
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

int run_fault_guarded(void (*fn)(void*), void* ctx) {
  install_handlers();
  sigjmp_buf here;
  sigjmp_buf* outer = active_guard;
  int sig = sigsetjmp(here, 0);
  if (sig != 0) {
    active_guard = outer;
    return sig;
  }
  active_guard = &here;
  fn(ctx);
  active_guard = outer;
  return 0;
}

}  // namespace zorva
