// Calls from the engine into the language: feel functions, face actions and
// event objects. Every call runs under its own error trap, so an error inside
// a feel or an action is printed and the engine carries on; nothing a script
// does there can unwind through the engine.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

// Calls fn (a function or native) with the arguments under a trap. False
// when fn is not callable or the call failed (the error is then printed as
// "** Rura event error: ..." on the error stream).
bool call_feel(Value* out, const Value* fn, const Value* args, int count);

// The face's feel function of that name, or null when it is not callable.
const Value* feel_fn(const Value* face, sym::Word name);

// Runs the face's `action`: a function with the face and none, a block
// evaluated; an error prints "** Rura action error: ..." on standard output.
void run_face_action(const Value* face);
// The same for the face's alt-action (the other mouse button).
void run_face_alt_action(const Value* face);

struct KeyStates {
  bool shift = false, control = false, alt = false;
};
// A new event object: type word, offset, key, face, window and key states.
void make_event(Value* out, const char* type, int64_t x, int64_t y, const Value* key, const Value* face,
                const Value* window, KeyStates keys = {});

}  // namespace zorva
