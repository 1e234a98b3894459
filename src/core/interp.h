// The interpreter's state: everything the core, the scanner and molder, the
// evaluator and the native library change as a script runs, in one structure
// with one instance. It lives in the lowest layer because errors are raised
// (and the nesting guard kept) from every layer; the types it names from
// higher layers are only pointed to. Being a plain global, it is scanned by
// the collector like any other static data, so the values it holds stay
// alive. The subsystems above keep theirs in one structure each
// (ports/port_state.h, graphics/graphics_state.h, view/view_state.h,
// ffi/ffi_state.h). What else is writable at namespace scope in the core,
// text and eval objects is listed, with the reason, in
// scripts/writable-globals.txt, and `make test` fails on anything new.
//
// The short names below the structure (current_context, throw_kind, ...) are
// references fixed at compile time to its fields: they cost nothing over the
// field itself, and the code that reads them on every step stays as short as
// it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "core/gc.h"
#include "core/value.h"

namespace zorva {

struct LoopFrame;  // eval/loop_frame.h
struct Spelling;  // core/spelling.h
struct OpenSet;  // text/mold.cpp: the molder's containers deeper than it scans

// One cell of the resolution cache (core/context.h).
struct ResolveEntry {
  Context* start;
  const Spelling* canon;
  Value* slot;
  uint64_t epoch;
};
constexpr size_t RESOLVE_CACHE_SIZE = 1024;  // a power of two

// A container the molder is writing now (text/mold.cpp).
struct OpenEntry {
  const void* what;
  int32_t index;
  bool operator==(const OpenEntry& o) const { return what == o.what && index == o.index; }
};

// One nesting level of the function runs that lend their series and context
// (eval/function.cpp).
constexpr int POOLED_LEVELS = 64;
struct RunPool {
  Series* series;
  Context* ctx;
};

constexpr int MOLD_GUARDS = 64;  // objects the molder tracks at once

// The error being raised: recorded before it unwinds, read by the trap that
// catches it.
struct ErrorState {
  int code;
  const char* id;
  const char* arg1;
  const char* arg2;
  const char* expected;  // datatype names for "expect-arg", cleared by try
};

// The evaluator's value stack: collector-allocated chunks of cells used last
// in, first out. A frame never spans two chunks and chunks never move; a
// chunk is kept once made, for the next time the stack grows that deep.
constexpr int STACK_CHUNKS = 12;  // 8K cells doubling: about 32M cells in all
struct ValueStack {
  Value* base = nullptr;  // cells of the current chunk
  int32_t top = 0;  // cells in use in the current chunk
  int32_t cap = 0;  // cells in the current chunk
  int32_t chunk = -1;  // index of the current chunk, -1 before the first
  Value* chunks[STACK_CHUNKS] = {};
  int32_t chunk_caps[STACK_CHUNKS] = {};
};

// Where evaluation stands. An error trap saves it when it is set and puts it
// back when an error unwinds to it, so whatever ran inside the trap leaves no
// trace of itself here. The position sits between the two pointers that
// every block saves and restores: side by side, the compiler would combine
// their stores into vector moves, which cost more than two plain ones.
struct EvalPlace {
  Context* context;  // where unbound words are resolved
  int32_t pos;  // the position in series (for the "near" listings)
  Series* series;  // the block of the innermost expression being evaluated
  FuncRec* native;  // the native whose handler is running, if any
};

struct Interp {
  EvalPlace at;

  // Non-local exits that are not exceptions: a pending break or return stops
  // every block loop up to the loop or function call that consumes it.
  int throw_kind;
  Value return_value;  // the value of a pending return
  Value thrown_value;  // the value a `throw` carries to its `catch`

  ErrorState error;  // the error being raised
  int trap_depth;  // active error traps; with none an error ends the process
  int catch_depth;  // active `catch`es a `throw` may reach

  int nesting;  // levels held by DepthGuard
  ValueStack stack;
  LoopFrame* innermost_loop;

  // The molder's guards: indentation level (0 between writes) and the
  // objects being written, so that an object met inside itself is cut short.
  int mold_depth;
  int mold_guard_count;
  Context* mold_guards[MOLD_GUARDS];
  // Containers being written, for the molder's cycle test; the first few
  // levels are scanned, deeper ones also kept in a hash set.
  std::vector<OpenEntry> mold_open;
  OpenSet* mold_open_deep;
  bool mold_exact_numbers;  // save/all: decimals keep every digit

  // Contexts (core/context.cpp): the root, the resolution cache and the
  // epoch that invalidates it.
  Context* root_context;
  uint64_t ctx_epoch = 1;
  alignas(64) ResolveEntry resolve_cache[RESOLVE_CACHE_SIZE];  // pairs share a cache line

  // The nesting guard (core/depth.cpp): the lowest stack address a guarded
  // path may reach, and the interrupt request that lifts it.
  char* stack_floor;
  char* stack_base;
  size_t stack_budget;
  char* floor_before_interrupt;
  volatile int interrupt_requested;

  // Interned spellings (core/spelling.cpp): an open-addressing table in
  // uncollectable memory, which keeps every spelling alive.
  Spelling** spellings;
  size_t spellings_cap;
  size_t spellings_used;

  // The scanner's elements of the blocks being scanned, innermost last
  // (text/scan.cpp).
  gvec<Value> scan_pending_values;
  std::vector<uint8_t> scan_pending_marks;

  // Function runs that lend their series and context (eval/function.cpp).
  RunPool run_pool[POOLED_LEVELS];
  int run_level;

  // `collect`: whether `keep` has a block to add to, and that block
  // (natives/series_modify.cpp).
  bool collecting;
  Value collect_output;
};
extern Interp interp;

inline constexpr Context*& current_context = interp.at.context;
inline constexpr Series*& eval_series = interp.at.series;
inline constexpr int32_t& eval_pos = interp.at.pos;
inline constexpr FuncRec*& current_native = interp.at.native;
inline constexpr int& throw_kind = interp.throw_kind;
inline constexpr Value& return_value = interp.return_value;
inline constexpr Value& thrown_value = interp.thrown_value;
inline constexpr ErrorState& error_state = interp.error;
inline constexpr int& trap_depth = interp.trap_depth;
inline constexpr int& catch_depth = interp.catch_depth;
inline constexpr int& eval_depth = interp.nesting;
inline constexpr ValueStack& value_stack = interp.stack;
inline constexpr int& mold_depth = interp.mold_depth;
inline constexpr bool& mold_exact_numbers = interp.mold_exact_numbers;
inline constexpr Context*& root_context = interp.root_context;
inline constexpr uint64_t& ctx_epoch = interp.ctx_epoch;
inline constexpr ResolveEntry (&resolve_cache)[RESOLVE_CACHE_SIZE] = interp.resolve_cache;
inline constexpr char*& stack_floor = interp.stack_floor;
inline constexpr volatile int& interrupt_requested = interp.interrupt_requested;

}  // namespace zorva
