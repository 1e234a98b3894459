// Console output natives: print, prin, probe, help. Everything goes to
// standard output and is flushed after each call, so output interleaves
// correctly with the error stream and with child processes.
#include <cstdio>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "text/mold.h"

namespace zorva {

// Writes the formed or molded text of v, then a line break when asked. The
// text is built in a series, so values holding NUL bytes come out whole.
static void write_value(const Value* v, bool mold, bool line_break) {
  Value text;
  init_series(&text, T_STRING, series_make(SK_CHARS, 64));
  mold_value(text.u.ser, v, mold);
  if (line_break) series_append_byte(text.u.ser, '\n');
  fwrite(series_chars(text.u.ser), 1, (size_t)text.u.ser->length, stdout);
  fflush(stdout);
}

// print and prin reduce a block first (from its position), then form it.
static void print_value(NativeArgs& args, bool line_break) {
  Value v = *&args[0];
  if (v.type == T_BLOCK && v.u.ser) {
    reduce_series(&v, v.u.ser, v.index);
    if (throw_kind != TK_NONE) return;  // a break or return cut the block short
  }
  write_value(&v, false, line_break);
}

ZNATIVE(print) { print_value(args, true); }

ZNATIVE(prin) { print_value(args, false); }

ZNATIVE(probe) {
  Value v = *&args[0];
  write_value(&v, true, true);
  *result = v;
}

static void write_text(const char* text) { fputs(text, stdout); }

// The usage line of a native: its word, its arguments, then each refinement
// with its own arguments.
static void write_native_usage(const char* word, const FuncRec* f) {
  printf("USAGE:\n\t%s", word);
  for (int i = 0; i < f->shape->argc; i++) printf(" %s", f->shape->arg_names[i]->text);
  for (int r = 0, k = 0; r < f->shape->refc; r++) {
    printf(" /%s", f->shape->ref_names[r]->text);
    for (int j = 0; j < f->shape->ref_argc[r]; j++, k++) printf(" %s", f->shape->refarg_names[k]->text);
  }
  printf("\nDESCRIPTION:\n\t%s is a native value.\n", word);
}

ZNATIVE(help) {
  Value w = *&args[0];
  if (w.type == T_NONE || w.type == T_UNSET) {
    write_text(
        "ZORVA 2 clone -- help\n"
        "  help word        show information about a word\n"
        "  help             this message\n"
        "  Type  help print  to try it.\n");
  } else if (is_word_type(w.type)) {
    const char* word = w.u.sym->text;
    const Value* found = lookup_chain(current_context, w.u.sym);
    if (!found) {
      printf("%s: undefined\n", word);
    } else if (found->type == T_NATIVE && found->u.fn) {
      write_native_usage(word, found->u.fn);
    } else if (found->type == T_FUNCTION) {
      printf("%s is a function value.\n", word);
    } else {
      Value v = *found;
      const char* molded = mold_to_text(&v, true);
      printf("%s is a %s value: %s\n", word, type_names[v.type < T_COUNT ? v.type : (int)T_NONE], molded);
    }
  } else {
    write_value(&w, true, true);
  }
  fflush(stdout);
}

}  // namespace zorva
