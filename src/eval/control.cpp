// Conditional natives: if, either, unless, any, all, case, switch, else.
// Branches that are blocks or parens are done from their head in the current
// context; any other branch is its own value (case and switch take a word
// branch's value without calling it). A break or return raised inside a
// condition stops the walk at once, as it stops every block loop.
#include <strings.h>
#include <cstring>
#include "core/series.h"
#include "core/spelling.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "core/compare.h"

namespace zorva {

// The argument cells stay as they are while a branch runs (frames on the
// value stack are released last in, first out), so the branch is read in
// place.
ZNATIVE(if) {
  if (is_truthy(&args[0])) run_branch(result, &args[1]);
}

ZNATIVE(either) { run_branch(result, &args[is_truthy(&args[0]) ? 1 : 2]); }

ZNATIVE(unless) {
  if (!is_truthy(&args[0])) run_branch(result, &args[1]);
}

ZNATIVE(else) {}

// any and all walk the block from its position: a block handed over at a
// later position means the expressions from there on.
ZNATIVE(any) {
  Value block = *&args[0];
  if (!is_code_block(&block)) {
    *result = block;
    return;
  }
  Value v;
  if (do_until_truth(&v, block.u.ser, block.index < 0 ? 0 : block.index, true) == 1) *result = v;
}

ZNATIVE(all) {
  Value block = *&args[0];
  if (!is_code_block(&block)) {
    *result = block;
    return;
  }
  Value v;
  init_none(&v);
  if (do_until_truth(&v, block.u.ser, block.index < 0 ? 0 : block.index, false) == 0) *result = v;
}

// The value of a case or switch branch: blocks and parens are done, anything
// else is taken quietly (a word gives its value without being called).
static void run_case_branch(Value* out, const Value* branch) {
  if (is_code_block(branch)) do_block(out, branch->u.ser, 0, current_context);
  else eval_quiet(out, branch);
}

ZNATIVE(case) {
  Value block = *&args[0];
  bool all = args.ref(REF(all));
  if (!is_code_block(&block)) return;
  Series* s = block.u.ser;
  Value cond, found;
  init_none(&found);
  for (int32_t pos = 0; pos < s->length;) {
    pos = do_next(&cond, s, pos);
    if (throw_kind != TK_NONE) break;
    if (pos >= s->length) {
      // A true condition with no branch after it is the result itself.
      if (is_truthy(&cond)) found = cond;
      break;
    }
    Value branch = *series_at(s, pos++);
    if (!is_truthy(&cond)) continue;
    run_case_branch(&found, &branch);
    if (!all || throw_kind != TK_NONE) break;
  }
  *result = found;
}

// A datatype matches a word that spells its name, with or without the final
// "!", ignoring case.
static bool names_datatype(const Value* dtype, const Value* word) {
  const char* tname = type_name(dtype);
  const Spelling* w = word->u.sym;
  size_t tlen = strlen(tname);
  if (w->len == tlen && strncasecmp(w->text, tname, tlen) == 0) return true;
  return tlen > 1 && tname[tlen - 1] == '!' && w->len == tlen - 1 && strncasecmp(w->text, tname, tlen - 1) == 0;
}

static bool switch_matches(const Value* value, const Value* item) {
  if (values_equal(value, item, false)) return true;
  if (value->type == T_DATATYPE && is_word_type(item->type)) return names_datatype(value, item);
  if (item->type == T_DATATYPE && is_word_type(value->type)) return names_datatype(item, value);
  return false;
}

// switch value cases /default case. Several values may lead to one branch;
// only the first matching branch runs. A match with no branch after it
// counts as no match.
ZNATIVE(switch) {
  Value value = *&args[0];
  Value cases = *&args[1];
  Value* default_case = nullptr;
  bool has_default = args.ref(REF(default), &default_case);
  Value fallback;
  init_none(&fallback);
  if (has_default && default_case && default_case < args.slots + args.count) fallback = *default_case;
  if (!is_code_block(&cases)) return;
  Series* s = cases.u.ser;
  bool pending = false;
  for (int32_t i = 0; i < s->length; i++) {
    const Value* item = series_at(s, i);
    if (item->type == T_BLOCK || item->type == T_PAREN) {
      if (pending) {
        Value branch = *item, out;
        do_block(&out, branch.u.ser, 0, current_context);
        *result = out;
        return;
      }
    } else if (!pending && switch_matches(&value, item)) {
      pending = true;
    }
  }
  if (has_default) {
    Value out;
    run_case_branch(&out, &fallback);
    *result = out;
  }
}

}  // namespace zorva
