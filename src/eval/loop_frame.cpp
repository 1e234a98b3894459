// Loop contexts and the exact-name binding walk (see loop_frame.h). Active
// frames form a list through the C stack, innermost first; a frame is popped
// by its destructor, so errors unwinding through a loop keep the list right.
#include "eval/loop_frame.h"
#include "core/interp.h"

namespace zorva {

// Deeply nested or self-containing blocks must not hang the walk: nesting is
// cut at a fixed depth and the number of nested series visited is bounded.
static constexpr int WALK_MAX_DEPTH = 2000;
static constexpr int64_t WALK_MAX_SERIES = 1 << 20;

template <class Visit>
static void walk_words(Series* s, int depth, int64_t* budget, Visit& visit) {
  if (!s || depth > WALK_MAX_DEPTH || --*budget < 0) return;
  for (int32_t i = 0; i < s->length; i++) {
    Value* v = series_at(s, i);
    switch (v->type) {
      case T_WORD:
      case T_SET_WORD:
      case T_GET_WORD: visit(v); break;
      case T_BLOCK:
      case T_PAREN: walk_words(v->u.ser, depth + 1, budget, visit); break;
      case T_PATH:
      case T_SET_PATH:
      case T_GET_PATH:
      case T_LIT_PATH: {
        // The head in any word form; after it, the words that the path reads
        // as values (a get-word selector such as :i in blk/:i) or names.
        // Binding these keeps blk/:i meaning the loop's i even when the path
        // is evaluated by a function the block was handed to.
        Series* p = v->u.ser;
        int32_t head = v->index < 0 ? 0 : v->index;
        if (p && head < p->length) {
          Value* h = series_at(p, head);
          if (is_word_type(h->type)) visit(h);
          for (int32_t k = head + 1; k < p->length; k++) {
            Value* e = series_at(p, k);
            if (e->type == T_WORD || e->type == T_SET_WORD || e->type == T_GET_WORD) visit(e);
          }
        }
        break;
      }
      default: break;
    }
  }
}

static inline bool exact_member(const Spelling* s, Spelling* const* names, int n) {
  for (int i = 0; i < n; i++)
    if (names[i] == s) return true;
  return false;
}

static bool loop_is_active(const Context* c) {
  for (LoopFrame* f = interp.innermost_loop; f; f = f->outer)
    if (f->ctx == c) return true;
  return false;
}

LoopFrame::LoopFrame(Spelling* const* names, int n, Series* body_)
    : ctx(ctx_make(current_context)), body(body_), taken_from(nullptr), outer(interp.innermost_loop) {
  Value unset;
  init_unset(&unset);
  for (int i = 0; i < n; i++) ctx_append(ctx, names[i], &unset);
  if (body && n > 0) {
    Context* before = nullptr;
    bool seen = false;
    int64_t budget = WALK_MAX_SERIES;
    auto visit = [&](Value* v) {
      if (!exact_member(v->u.sym, names, n)) return;
      if (!seen) before = v->ctx, seen = true;
      v->ctx = ctx;
    };
    walk_words(body, 0, &budget, visit);
    if (before && loop_is_active(before)) taken_from = before;
  }
  interp.innermost_loop = this;
}

LoopFrame::~LoopFrame() {
  interp.innermost_loop = outer;
  if (!taken_from) return;
  Context* mine = ctx;
  Context* back = taken_from;
  int64_t budget = WALK_MAX_SERIES;
  auto visit = [&](Value* v) {
    if (v->ctx == mine) v->ctx = back;
  };
  walk_words(body, 0, &budget, visit);
}

}  // namespace zorva
