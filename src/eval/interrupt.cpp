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
#include <signal.h>
#include <cstdint>
#include "eval/eval.h"

namespace zorva {

volatile int interrupt_requested = 0;
static char* floor_before_interrupt = nullptr;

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
