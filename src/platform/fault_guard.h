// Runs foreign code so that a fault in it (a bad address, a division by
// zero, a stack overflow) comes back as a failure instead of ending the
// process. The handlers are installed on first use and stay; a fault outside
// a guarded call restores the default action, so the process ends as it
// would have without them. Recovery skips the rest of the faulting code: what
// that code had half done stays half done, which is sound for a callee that
// faulted on a bad argument before it changed anything.
#pragma once

namespace zorva {

// Calls fn(ctx); returns the signal number of a fault it caused, 0 when it
// returned normally.
int run_fault_guarded(void (*fn)(void*), void* ctx);

}  // namespace zorva
