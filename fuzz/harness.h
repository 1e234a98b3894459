// What the four fuzz targets share: one interpreter per process, started the
// way the console starts (boot script and modules, no desktop), and a guarded
// way to run code in it.
//
// Guarding has three layers, so that generated code can neither escape nor
// hang: natives that reach files, the network, processes or the terminal are
// replaced by a stub that raises "fuzz-blocked" (by handler, so calls through
// apply, get or script wrappers are caught as well); every native call counts
// against a step budget and raises "fuzz-step-limit" past it, while loops stop
// after Z2_LOOP_LIMIT rounds; and sandbox.c refuses the C library's file,
// socket and process calls while interpreter code runs, as a last net.
//
// The root context is restored after every input (names and slots), so one
// input's assignments do not change how the next one behaves; state held
// deeper (the contents of series that root words refer to) may still carry
// over, which only matters when a finding does not reproduce alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

namespace fuzz {

struct Options {
  bool full_start = true;  // boot script and modules
  int64_t step_budget = 20000;  // native calls per input
  size_t heap_limit = 768u << 20;  // collector heap; larger requests raise "no-memory"
  // Machine stack for the nesting guard: smaller than the interpreter's own,
  // so that inputs that end in "stack-overflow" cost less time.
  size_t stack_limit = 16u << 20;
};

// Once per process, from LLVMFuzzerInitialize.
void start(const Options& opt);

// Runs f with the sandbox on, under an error trap that isolates enclosing
// catches. Returns false when an error (or a throw) ended it. The root
// context is restored afterwards.
bool guarded(void (*f)(void*), void* data);

// Loads text and evaluates it under guarded(). The text is what a console
// line or `do` of a string would hand to the scanner.
bool run_source(const char* text, size_t len);

// Molds v (mold flag) under an error trap; null when molding raised an error
// (too deep nesting).
const char* mold_text(const zorva::Value* v);

// Structural equality as loading sees it: same type and contents, spellings
// compared exactly, series from their positions, decimals and money through
// their molded text (mold keeps 15 digits and whole cents).
bool same_value(const zorva::Value* a, const zorva::Value* b, int depth = 0);

// Reports a finding and aborts (the sandbox is switched off first, so the
// fuzzer can write the input out).
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when FUZZ_VERBOSE is set: targets print what they run.
bool verbose();

}  // namespace fuzz
