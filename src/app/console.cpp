// The console: one input at a time, evaluated under the console trap.
// Whatever an input leaves behind (a pending break or return, an error thrown
// out of a function's context) is cleared before the next prompt, so a mistake
// at the prompt never stops the session.
//
// Two faces share that loop. When standard input and output are terminals the
// console edits lines (libedit, see platform/line_editor), keeps a history in
// ~/.zorva_history, completes defined words, reads an input that leaves a
// block, paren, string or binary open over several lines, and turns Ctrl-C
// into the "halted" error of the running evaluation. Otherwise (pipes, files,
// the tests) it reads plain lines of at most 8191 bytes, exactly as scripts
// that drive it expect, and Ctrl-C keeps its usual meaning.
//
// Standard output is flushed before an input runs and after every echo, so
// that results and the error lines written to the error stream appear in the
// order they were made.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/context.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "app/program.h"
#include "platform/line_editor.h"
#include "text/mold.h"
#include "text/scan.h"

namespace zorva {

// Writes "== " and the molded result. Molding can fail (a structure nested too
// deeply); that is reported like any error at the prompt.
static void echo_result(const Value* result) {
  ErrorTrap trap(true);
  try {
    const char* text = mold_to_text(result, true);
    fputs("== ", stdout);
    fputs(text, stdout);
    fputc('\n', stdout);
  } catch (ScriptError&) {
    trap.restore();
    report_script_error();
  }
}

// Loads and runs one input. Loading is trapped too: only nesting too deep for
// the scanner fails there, and that must not end the session.
static void run_input(const char* text) {
  Context* saved = current_context;
  Value block, result;
  bool loaded = true;
  {
    ErrorTrap trap(true);
    try {
      load_text(&block, text);
    } catch (ScriptError&) {
      trap.restore();
      report_script_error();
      loaded = false;
    }
  }
  bool ok = loaded && run_trapped(&result, &block);
  throw_kind = TK_NONE;
  current_context = saved;

  if (ok && result.type != T_NONE && result.type != T_UNSET) echo_result(&result);
  fflush(stdout);
}

// --- input that continues on the next line ------------------------------------

// The scanner closes whatever the text leaves open and says when it did. A
// text nested too deeply to scan is complete: loading it reports the error.
bool input_needs_more(const char* text) {
  ErrorTrap trap(true);
  try {
    return text_left_open(text);
  } catch (ScriptError&) {
    trap.restore();
    return false;
  }
}

// --- the plain console -----------------------------------------------------------

static int run_plain_console() {
  static char line[8192];  // a longer line arrives in pieces, each run as a line
  for (;;) {
    fputs(">> ", stdout);
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin)) return 0;
    if (line[0] == 0 || (line[0] == '\n' && line[1] == 0)) continue;
    run_input(line);
  }
}

// --- the interactive console -------------------------------------------------------

namespace {

bool ascii_prefix(const char* word, const char* prefix, size_t len) {
  for (size_t i = 0; i < len; i++) {
    unsigned char a = (unsigned char)word[i], b = (unsigned char)prefix[i];
    if (!a) return false;
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

// The defined words of the root context, for completion.
void defined_words(const char* prefix, size_t len, std::vector<std::string>* out) {
  Context* root = root_context;
  if (!root) return;
  ctx_complete_root();  // the words of modules left to run on first use
  for (int32_t i = 0; i < root->count; i++) {
    const Spelling* s = root->names[i];
    if (s && root->slots[i].type != T_UNSET && ascii_prefix(s->text, prefix, len)) out->push_back(s->text);
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

std::string history_path() {
  const char* home = getenv("HOME");
  if (!home || !*home) {
    const struct passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return std::string();
  std::string path = home;
  if (path.back() != '/') path += '/';
  return path + ".zorva_history";
}

void on_interrupt(int) { request_interrupt(); }

// Ctrl-C only records the request. The handler does not restart system calls,
// so that a read waiting at the prompt returns and drops the typed line.
void catch_interrupts() {
  struct sigaction sa = {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

bool is_blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

static int run_interactive_console() {
  std::string history = history_path();
  if (!line_editor_open(history.empty() ? nullptr : history.c_str(), defined_words)) return run_plain_console();
  catch_interrupts();

  std::string pending;  // an input still open after its last line
  for (;;) {
    std::string line;
    LineRead got = line_editor_read(pending.empty() ? ">> " : ".. ", &line);
    if (got == LineRead::End) {
      // Ctrl-D: an unfinished input is dropped, not run half-typed.
      fputc('\n', stdout);
      fflush(stdout);
      line_editor_close();
      return 0;
    }
    if (got == LineRead::Interrupted) {
      if (!interrupt_requested) continue;  // some other signal: read again
      clear_interrupt();
      pending.clear();
      fputs("^C\n", stdout);
      fflush(stdout);
      continue;
    }
    if (!is_blank(line)) line_editor_remember(line);
    if (!pending.empty()) pending += '\n';
    pending += line;
    if (input_needs_more(pending.c_str())) continue;

    std::string input;
    input.swap(pending);
    if (is_blank(input)) continue;
    // A Ctrl-C that came after the line was read stops this input at once.
    run_input(input.c_str());
    clear_interrupt();
    clearerr(stdin);  // a read in the evaluation may have been interrupted
  }
}

int run_console() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return run_interactive_console();
  return run_plain_console();
}

}  // namespace zorva
