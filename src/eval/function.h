// Making and calling callables: spec parsing, user functions and their
// clones, native records and their attachment to table rows. The record
// itself is core/func_record.h.
#pragma once
#include <cstdint>
#include "core/context.h"
#include "core/interp.h"
#include "core/func_record.h"
#include "core/value.h"
#include "eval/native.h"

namespace zorva {

// The body, as reflection and binding see it: a borrowing clone gets its own
// copy bound to its object first, and a lender a copy of its own (the clones
// keep running the original, which nothing can reach to change).
Value* function_body(FuncRec* f);
// Makes f a function of obj, cloned from the prototype proto (objects).
FuncRec* clone_function(FuncRec* old, Context* proto, Context* obj);
// What a call of a borrowing clone runs, for the time the call runs: its
// function context (a clone without arguments or locals borrows one too) and
// its body bound to its object and to that context.
struct BorrowedRun {
  explicit BorrowedRun(FuncRec* f);
  ~BorrowedRun();
  BorrowedRun(const BorrowedRun&) = delete;
  BorrowedRun& operator=(const BorrowedRun&) = delete;
  Context* ctx;
  Series* series;
  int level;
  Series* saved_eval;
};

// Calls a routine! (is_routine set); set by install_ffi
// (ffi/ffi_natives.cpp). Should it be null, calling a routine raises
// "native-not-implemented".
extern void (*routine_caller)(Value* out, FuncRec* f, Value* args, int count);

// current_native (the native whose handler runs) is in core/interp.h.

// Attaches a native record to table row `row` (or detaches it, with -1),
// mapping the row's refinements to the record's argument slots.
void attach_native(FuncRec* f, int row);
// Total argument slots of a record (ordinary + flags + refinement arguments).
int arg_slot_count(const FuncRec* f);

FuncRec* new_func_record();  // zeroed, with a shape of its own
FuncRec* copy_func_record(const FuncRec* src, Spelling* name);  // a copy under another name
FuncRec* make_native_record(const char* name, const char* argspec);
void parse_spec(FuncShape* sh, const Value* spec);
FuncRec* make_function(const Value* spec, const Value* body);
void reregister_native(const char* name);

}  // namespace zorva
