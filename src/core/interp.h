// The interpreter's state: everything the evaluator, the traps and the molder
// change as a script runs, in one structure with one instance. It lives in
// the lowest layer because errors are raised (and the nesting guard kept)
// from every layer; the types it names from higher layers are only pointed
// to. Being a plain global, it is scanned by the collector like any other
// static data, so the values it holds stay alive.
//
// The short names below the structure (current_context, throw_kind, ...) are
// references fixed at compile time to its fields: they cost nothing over the
// field itself, and the code that reads them on every step stays as short as
// it was.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

struct LoopFrame;  // eval/loop_frame.h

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
  int32_t top = 0;        // cells in use in the current chunk
  int32_t cap = 0;        // cells in the current chunk
  int32_t chunk = -1;     // index of the current chunk, -1 before the first
  Value* chunks[STACK_CHUNKS] = {};
  int32_t chunk_caps[STACK_CHUNKS] = {};
};

// Where evaluation stands. An error trap saves it when it is set and puts it
// back when an error unwinds to it, so whatever ran inside the trap leaves no
// trace of itself here. The position sits between the two pointers that
// every block saves and restores: side by side, the compiler would combine
// their stores into vector moves, which cost more than two plain ones.
struct EvalPlace {
  Context* context;   // where unbound words are resolved
  int32_t pos;        // the position in series (for the "near" listings)
  Series* series;     // the block of the innermost expression being evaluated
  FuncRec* native;    // the native whose handler is running, if any
};

struct Interp {
  EvalPlace at;

  // Non-local exits that are not exceptions: a pending break or return stops
  // every block loop up to the loop or function call that consumes it.
  int throw_kind;
  Value return_value;   // the value of a pending return
  Value thrown_value;   // the value a `throw` carries to its `catch`

  ErrorState error;     // the error being raised
  int trap_depth;       // active error traps; with none an error ends the process
  int catch_depth;      // active `catch`es a `throw` may reach

  int nesting;          // levels held by DepthGuard
  ValueStack stack;
  LoopFrame* innermost_loop;

  // The molder's guards: indentation level (0 between writes) and the
  // objects being written, so that an object met inside itself is cut short.
  int mold_depth;
  int mold_guard_count;
  Context* mold_guards[MOLD_GUARDS];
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

}  // namespace zorva
