// Nesting guard measured on the machine stack itself, so that every recursive
// path (evaluation, scanning, molding, copying, parse) stops with a script
// error well before the process would run out of stack.
//
// The main thread's stack grows on demand up to the current soft limit, and
// the kernel keeps at least 128 MB free below it at start, so the soft limit is
// raised to STACK_WANTED (when the hard limit allows): recursion thousands of
// calls deep then fits even in an unoptimised build.
#include "core/depth.h"
#include <signal.h>
#include <sys/resource.h>
#include <cstdint>
#include "core/error.h"

namespace zorva {

static constexpr char*& stack_base = interp.stack_base;
static constexpr size_t& stack_budget = interp.stack_budget;

static constexpr rlim_t STACK_WANTED = 64u << 20;

// The guarded paths (data nesting: scanning, molding, copying, comparing,
// parse rules, compose, objects) also stop at this many levels. Nothing real
// nests that deep, and reaching the stack limit instead means hundreds of
// thousands of frames to unwind, and to scan at every collection on the way:
// seconds for an answer that is an error either way.
static constexpr int NESTING_MAX = 20000;

void depth_init(void* base) {
  stack_base = static_cast<char*>(base);
  struct rlimit rl;
  size_t limit = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0) {
    if (rl.rlim_cur == RLIM_INFINITY) {
      limit = STACK_WANTED;
    } else {
      limit = rl.rlim_cur;
      if (rl.rlim_cur < STACK_WANTED) {
        rlim_t want = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > STACK_WANTED ? STACK_WANTED : rl.rlim_max;
        if (want > rl.rlim_cur) {
          struct rlimit raised = rl;
          raised.rlim_cur = want;
          if (setrlimit(RLIMIT_STACK, &raised) == 0) limit = want;
        }
      }
    }
  }
  // Leave room for the deepest unguarded stretch (library calls, handlers).
  stack_budget = limit > (2u << 20) ? limit - (1u << 20) : limit / 2;
  stack_floor = stack_base - stack_budget;
}

// An interrupt request also ends here (it lifts stack_floor; see interrupt.cpp).
void raise_stack_overflow() { raise_error(interrupt_requested ? "halted" : "stack-overflow"); }

DepthGuard::DepthGuard() {
  char here;
  eval_depth++;
  if (eval_depth > NESTING_MAX || (stack_base && (size_t)(stack_base - &here) > stack_budget)) {
    eval_depth--;
    raise_error("stack-overflow");
  }
}

DepthGuard::~DepthGuard() { eval_depth--; }

// --- asynchronous halt ----------------------------------------------------------
// Asynchronous halt. A signal handler may not unwind the evaluator, so a
// request only marks itself and lifts stack_floor above every stack address:
// the evaluator already compares the stack against that floor at every step,
// and the failing comparison leads to raise_stack_overflow, which raises
// "halted" while a request stands. Normal evaluation therefore pays nothing for
// being interruptible.
//
// The request stays until clear_interrupt: a `try` or `attempt` inside the
// evaluation catches one "halted", but the next step raises it again, so the
// evaluation unwinds to the trap of whoever cleared the request (the console).

static constexpr char*& floor_before_interrupt = interp.floor_before_interrupt;

void request_interrupt() {
  if (interrupt_requested) return;
  floor_before_interrupt = stack_floor;
  interrupt_requested = 1;
  stack_floor = reinterpret_cast<char*>(UINTPTR_MAX);
}

// SIGINT is held back while the floor is put back, so that a request arriving
// half-way cannot save the lifted floor as the one to restore.
void clear_interrupt() {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &saved);
  if (interrupt_requested) {
    stack_floor = floor_before_interrupt;
    interrupt_requested = 0;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace zorva
