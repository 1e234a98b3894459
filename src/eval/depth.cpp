// Nesting guard measured on the machine stack itself, so that every recursive
// path (evaluation, scanning, molding, copying, parse) stops with a script
// error well before the process would run out of stack.
#include <sys/resource.h>
#include "eval/error.h"
#include "eval/eval.h"

namespace zorva {

int eval_depth = 0;
static char* stack_base = nullptr;
static size_t stack_budget = 0;

void depth_init(void* base) {
  stack_base = static_cast<char*>(base);
  struct rlimit rl;
  size_t limit = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  else if (rl.rlim_cur == RLIM_INFINITY) limit = 64u << 20;
  // Leave room for the deepest unguarded stretch (library calls, handlers).
  stack_budget = limit > (1u << 20) ? limit - (768u << 10) : limit / 2;
}

DepthGuard::DepthGuard() {
  char here;
  eval_depth++;
  if (stack_base && (size_t)(stack_base - &here) > stack_budget) {
    eval_depth--;
    raise_error("stack-overflow");
  }
}

DepthGuard::~DepthGuard() { eval_depth--; }

}  // namespace zorva
