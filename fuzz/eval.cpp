// Fuzz target: evaluation of generated blocks. The input bytes choose a
// program made of the words that hold functions after start-up (the natives
// of the table, the operators and the script functions of the modules, less
// those that reach files, the network, processes or the terminal), a few
// variables, refinement paths, nested blocks and parens, and literal values of
// every datatype. It runs in the root context with the harness's guards: loops
// stop after Z2_LOOP_LIMIT rounds and the whole input after a budget of native
// calls. Every script error is a correct answer; a crash, a sanitizer report,
// a hang or interpreter state left behind by an error is a finding.
#include <cstdio>
#include <string>
#include <vector>
#include "core/context.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "gen.h"
#include "harness.h"

using namespace zorva;

namespace {

std::vector<std::string> functions;

const char* const kVariables[] = {"a", "b", "c", "x"};
const char* const kRefinements[] = {"part", "only",    "dup",    "deep",    "case",  "all",   "skip",   "with",
                                    "into", "tail",    "last",   "reverse", "any",   "local", "seed",   "next",
                                    "some", "compare", "header", "new",     "lines", "match", "binary", "base"};

void collect_functions() {
  Context* root = root_context;
  for (int32_t i = 0; i < root->count; i++) {
    const Value* v = &root->slots[i];
    if (!is_callable(v->type) || !root->names[i]) continue;
    std::string name = root->names[i]->text;
    // The blocked natives raise "fuzz-blocked"; generating them only wastes
    // inputs. Script functions that print or ask go the same way.
    static const char* const skip[] = {
        "print",     "prin",     "probe",   "read",   "write", "save",       "delete",       "rename",   "make-dir",
        "open",      "close",    "launch",  "run",    "call",  "quit",       "halt",         "q",        "wait",
        "input",     "ask",      "confirm", "echo",   "help",  "source",     "dump-obj",     "view",     "unview",
        "do-events", "alert",    "layout",  "show",   "hide",  "change-dir", "what-dir",     "list-dir", "get-env",
        "set-env",   "list-env", "send",    "import", "trace", "browse",     "request-file", "secure",   "??"};
    bool wanted = true;
    for (const char* s : skip)
      if (name == s) wanted = false;
    if (wanted) functions.push_back(name);
  }
}

void item(fuzz::Gen& g, int depth);

void sequence(fuzz::Gen& g, int depth, int most) {
  int n = g.pick(most + 1);
  for (int i = 0; i < n && g.more(); i++) item(g, depth);
}

void nested(fuzz::Gen& g, int depth, char open, char close) {
  g.put(std::string(1, open));
  if (depth < 4) sequence(g, depth + 1, 6);
  g.out += close;
}

void item(fuzz::Gen& g, int depth) {
  switch (g.pick(18)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: g.put(g.one_of(functions)); break;
    case 5: g.put(g.one_of(functions) + "/" + g.one_of(kRefinements)); break;
    case 6:
    case 7: g.put(g.integer()); break;
    case 8: g.put(g.decimal()); break;
    case 9: g.put(g.string_literal()); break;
    case 10: g.put(g.other_literal()); break;
    case 11: g.put(g.one_of(kVariables)); break;
    case 12: g.put(std::string(g.one_of(kVariables)) + ":"); break;
    case 13: {
      static const char* const forms[] = {"'", ":"};
      g.put(std::string(g.one_of(forms)) + g.one_of(kVariables));
      break;
    }
    case 14: {
      static const char* const paths[] = {"a/1",          "a/2",  "b/x", "a/b/c", "x/1:", "a/:b", "system/options",
                                          "system/words", "a/-1", "a/0"};
      g.put(g.one_of(paths));
      break;
    }
    case 15: nested(g, depth, '[', ']'); break;
    case 16: nested(g, depth, '(', ')'); break;
    default: {
      static const char* const heads[] = {"func [a b]",       "func [a /local b]",           "does",
                                          "function [a] [b]", "func [a [integer!] /part b]", "has [a]"};
      g.put(g.one_of(heads));
      nested(g, depth, '[', ']');
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  collect_functions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  fuzz::Gen g(p);
  while (g.more() && g.out.size() < 4000) item(g, 0);
  if (fuzz::verbose()) fprintf(stderr, ">> %s\n", g.out.c_str());
  fuzz::run_source(g.out.data(), g.out.size());
  return 0;
}
