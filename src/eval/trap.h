// Error traps used by the console, scripts and the module runner.
#pragma once
#include "core/value.h"

namespace zorva {

// Evaluates a block from its head in current_context. On an error writes
// "** Script error: ..." to the error stream; the result is none. Returns false
// when an error was reported.
bool run_trapped(Value* out, const Value* block);
// Like run_trapped, but reports "** module NAME stopped: ..." and always
// clears the pending break/return and restores current_context.
bool run_module(const Value* block, const char* name);

}  // namespace zorva
