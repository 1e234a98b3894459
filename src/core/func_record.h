// The record behind every callable value: user functions, natives, infix
// operators and routines. Natives take the argument array laid out as:
// ordinary arguments in spec order, then for every refinement its flag slot
// followed by that refinement's own argument slots. Making and calling
// records is the evaluator's (eval/function.h); molding reads them here.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

enum ArgKind : uint8_t { ARG_EVAL = 0, ARG_QUOTED = 1, ARG_LITERAL = 2 };

// What every record made from one definition shares: the name, the spec and
// what was parsed from it. Clones of a function (objects made from a
// prototype) share their original's shape; a record under another name (an
// operator copy of a native) gets a copy.
struct FuncShape {
  Spelling* name;  // null for an unnamed user function
  Value spec;
  void* routine;  // foreign-interface record
  int32_t argc;
  int32_t refc;
  int32_t refarg_total;
  int32_t localc;
  Spelling** arg_names;
  uint8_t* arg_kinds;
  Spelling** ref_names;
  int32_t* ref_argc;
  Spelling** refarg_names;
  uint8_t* refarg_kinds;
  Spelling** local_names;
  // Context slot of each argument-array position (user functions), made with
  // the function context; null: found by name at each call. Every clone's
  // function context has the same names in the same order.
  int32_t* slot_map;
  // Natives: for each refinement of the attached row's spec, its flag slot
  // in this spec's layout (-1 when this spec lacks it).
  int16_t* native_refs;
  // Whether calls may take the evaluator's plain path (no refinements, every
  // argument evaluated; natives: attached to an ordinary row with as many
  // slots): 0 not known yet, 1 yes, 2 no. Whatever changes the fields it is
  // worked out from sets it back to 0.
  uint8_t plain;
};

// How a record holds its body.
enum BodyState : uint8_t {
  BODY_OWN = 0,  // its own series
  BODY_LENT = 1,  // its own, and lent to clones that run it unchanged
  BODY_BORROWED = 2  // a clone's: the lender's series, still bound to the
                     // prototype and the lender's function context
};

constexpr uint8_t INFIX_UNSORTED = 1;

// One record per function value. Kept small: objects made from a prototype
// get one per method.
struct FuncRec {
  FuncShape* shape;
  Context* def_ctx;  // parent of fn_ctx (a clone's: its object)
  Context* fn_ctx;  // arguments, refinements and locals of a user function;
                    // null for a borrowing clone without any
  Value body;  // use function_body() outside the evaluator; while
               // borrowed, body.ctx is the prototype its words name
  uint8_t is_native;
  // Nonzero for an infix operator. The evaluator keeps there which of the
  // operators it does in place the record is (see fast_infix, eval/eval.cpp):
  // INFIX_UNSORTED until it first looks, and back to it whenever the record
  // is attached to another row.
  uint8_t infix;
  uint8_t is_routine;
  uint8_t body_state;  // BodyState
  int32_t native_index;  // -1 when not attached
  FuncRec* lender;  // BODY_BORROWED: the record the body belongs to
};
static_assert(sizeof(FuncRec) <= 80, "a function record is made per object method");

// The body for reading only (mold): no copy is made.
inline const Value* function_body_view(const FuncRec* f) { return &f->body; }

}  // namespace zorva
