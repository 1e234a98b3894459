// Modules run on first use. Start-up scans and runs every module a script
// might need; the desktop module's layout dialect, requestors, network cache
// and editor are most of that text, and a script that opens no window never
// calls them. Such a group of modules is registered here instead: the names
// its files define at their top level are found by reading the first column
// of each line (no scanning), and the group runs, once, when the root context
// is searched for one of them and misses (core/context.cpp asks
// root_miss_hook), or when the root context's names are listed. A script
// therefore sees the same words with the same values as if the group had run
// at start-up: reading, calling, `get`, `value?`, `help`, `source`, `in
// system/words`, setting one of the names (the group runs first, so the
// script's value wins, as it would) and `words-of system/words`.
//
// The trade-off is the convention on the deferred files: only definitions
// stand at their top level, one per line, in the first column. With
// Z2_LAZY_TRACE set, a group says when it runs and names any word it defined
// that the first-column reading missed (tests/lang checks that there is none).
#include "app/lazy_modules.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "boot/modules.h"
#include "core/context.h"
#include "core/interp.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "text/scan.h"

namespace zorva {

namespace {

struct Group {
  std::vector<const char*> parts;
  const char* title;
  std::vector<const Spelling*> names;  // canonical
  bool done = false;
};

// Groups live as long as the process; spellings are never collected.
std::vector<Group*> groups;
std::unordered_map<const Spelling*, Group*> waiting_names;

// Trace lines go to the error stream after what the script printed so far.
bool tracing() {
  if (!getenv("Z2_LAZY_TRACE")) return false;
  fflush(stdout);
  return true;
}

bool starts_word(char c) {
  if ((unsigned char)c <= ' ' || (c >= '0' && c <= '9')) return false;
  return !strchr(";[](){}\"%#'@$:/<^,", c);
}

// The set-words that begin lines of the text: its top-level definitions.
void top_level_names(const char* text, size_t size, std::vector<const Spelling*>* out) {
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    const char* eol = static_cast<const char*>(memchr(line, '\n', end - line));
    if (!eol) eol = end;
    if (starts_word(*line)) {
      const char* p = line;
      while (p < eol && (unsigned char)*p > ' ' && !strchr("/[]()\"{};", *p)) p++;
      if (p - line > 1 && p[-1] == ':' && (p == eol || (unsigned char)*p <= ' '))
        out->push_back(intern(line, p - line - 1)->canon);
    }
    line = eol + 1;
  }
}

bool is_listed(const Group* g, const Spelling* canon) {
  for (const Spelling* s : g->names)
    if (s == canon) return true;
  return false;
}

// Groups that have not run yet: the hooks answer at once when none waits.
int waiting_groups = 0;

// Runs the group's files in the root context, whatever the evaluator was
// doing when the name was met, and puts the evaluator's place back.
void run_group(Group* g, const char* why) {
  g->done = true;
  waiting_groups--;
  bool trace = tracing();
  if (trace) fprintf(stderr, "lazy: %s runs for %s\n", g->title, why);
  struct Place {
    Context* context = current_context;
    Series* series = eval_series;
    int32_t pos = eval_pos;
    ~Place() {
      current_context = context;
      eval_series = series;
      eval_pos = pos;
    }
  } place;
  current_context = root_context;
  int32_t before = root_context->count;
  for (const char* part : g->parts) {
    const EmbeddedModule* m = find_module(part);
    if (!m) continue;
    Value block, header;
    load_text(&block, m->text, m->size, &header);
    if (block.type == T_BLOCK && block.u.ser) run_module(&block, g->title);
  }
  if (trace)
    for (int32_t i = before; i < root_context->count; i++)
      if (!is_listed(g, root_context->names[i]->canon))
        fprintf(stderr, "lazy: %s defined %s without listing it\n", g->title, root_context->names[i]->text);
}

bool on_root_miss(const Spelling* canon) {
  if (!waiting_groups) return false;
  auto it = waiting_names.find(canon);
  if (it == waiting_names.end() || it->second->done) return false;
  run_group(it->second, canon->text);
  return true;
}

void on_root_listing() {
  if (!waiting_groups) return;
  for (Group* g : groups)
    if (!g->done) run_group(g, "a listing of system/words");
}

}  // namespace

void defer_modules(std::initializer_list<const char*> parts, const char* title) {
  Group* g = new Group;
  g->title = title;
  for (const char* part : parts) {
    const EmbeddedModule* m = find_module(part);
    if (!m) continue;
    g->parts.push_back(part);
    top_level_names(m->text, m->size, &g->names);
  }
  groups.push_back(g);
  waiting_groups++;
  for (const Spelling* s : g->names) {
    if (ctx_find(root_context, s) >= 0) {
      if (tracing()) fprintf(stderr, "lazy: %s defines %s, which is defined already\n", title, s->text);
      run_group(g, s->text);
      return;
    }
  }
  for (const Spelling* s : g->names) waiting_names.emplace(s, g);
}

void install_lazy_modules() {
  root_miss_hook = on_root_miss;
  root_listing_hook = on_root_listing;
}

}  // namespace zorva
