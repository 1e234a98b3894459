// Loop contexts. A loop with loop words makes a fresh context whose parent is
// the current context, holding the words (initially unset), and binds its
// body to it by exact name: a word!, set-word! or get-word! whose spelling
// equals a loop word with case; inside a path its head (refinement heads
// included) and the word!, set-word! and get-word! elements after it, so that
// blk/:i stays the loop's i wherever the path is evaluated. Binding is in
// place, so the body keeps pointing at the loop's context after the loop ends.
//
// Because binding is in place, a loop re-entered through recursion (a
// recursive function whose body holds the loop) takes the shared body away
// from the enclosing, still running activation of the same loop. A LoopFrame
// therefore remembers when the words it bound belonged to a loop that is still
// active, and hands them back when it ends (normally, by break/return, or by
// an error unwinding through it), so the enclosing loop keeps seeing its own
// words.
#pragma once
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"

namespace zorva {

struct LoopFrame {
  // Makes the context for names[0..n) and binds body (may be null) to it.
  LoopFrame(Spelling* const* names, int n, Series* body);
  ~LoopFrame();
  LoopFrame(const LoopFrame&) = delete;
  LoopFrame& operator=(const LoopFrame&) = delete;

  // The slot of loop word i. Slots are re-read through the context each time
  // because a context that grows moves its slots.
  Value* word(int i) const { return ctx->slots + i; }

  Context* ctx;
  Series* body;
  Context* taken_from;  // active enclosing loop context to hand the words back to
  LoopFrame* outer;  // the loop frame that was innermost before this one
};

}  // namespace zorva
