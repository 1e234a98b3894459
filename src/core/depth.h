// The nesting and stack guard, and the asynchronous halt that rides on it.
// Every recursive path (evaluation, scanning, molding, copying, comparing,
// parse) holds a DepthGuard while it descends, so too deep a structure or
// recursion stops with the script error "stack-overflow" instead of
// crashing the process.
#pragma once
#include "core/interp.h"

namespace zorva {

// Nesting guard: every recursive path (evaluation, scanning, molding, copying,
// parse) holds one while it descends; past the limit it raises "stack-overflow".
struct DepthGuard {
  explicit DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
// Records the stack base (an address in main's frame) for the guard.
void depth_init(void* base);

// The machine-stack check of DepthGuard, inline for the evaluator's hot
// paths: below stack_floor (set by depth_init) it raises "stack-overflow".
// stack_floor is a field of the interpreter state (core/interp.h).
[[noreturn]] void raise_stack_overflow();
inline void check_stack() {
  char here;
  if (&here < stack_floor) raise_stack_overflow();
}

// Asynchronous halt (Ctrl-C at the interactive console). request_interrupt is
// safe in a signal handler: it lifts stack_floor out of reach, so the next
// check_stack lands in raise_stack_overflow, which raises "halted" while the
// request stands; the evaluator's hot paths pay nothing for it. The request
// stands until clear_interrupt, so no trap inside the evaluation can swallow
// it. Blocking natives may poll interrupt_requested.
// (interrupt_requested is in core/interp.h.)
void request_interrupt();
void clear_interrupt();

}  // namespace zorva
