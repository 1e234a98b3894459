// The console's line editor over libedit's native interface (not its readline
// emulation, whose readline() cannot tell Ctrl-C from the end of input).
//
// libedit is left without its own signal handling: Ctrl-C raises SIGINT in the
// process, whose handler (the console's) only records it; the read then fails
// with EINTR and libedit returns with the terminal back in its normal mode,
// dropping the typed text. That is how an interrupted read is told apart from
// the end of input.
//
// libedit runs in the user's character set (UTF-8 typically) so that editing
// moves over whole characters, and hands back the bytes typed; the interpreter
// itself stays in the "C" locale, with only this thread's locale switched
// while libedit works.
//
// The library is opened when the console starts an editor, so scripts do not
// load it; without it the console reads plain lines.
#include "platform/line_editor.h"
#include <histedit.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include "platform/shared_lib.h"

namespace zorva {

namespace {

// clang-format off
#define EDIT_FUNCTIONS(X)                                                                      \
  X(el_init) X(el_end) X(el_gets) X(el_insertstr) X(el_line) X(el_resize) X(el_set) X(el_source) \
  X(history_init) X(history_end) X(history)
// clang-format on

struct EditApi {
  EDIT_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};

// The library's functions, or null when it is missing.
const EditApi* libedit() {
  return library_interface<EditApi>("libedit.so.2", [](void* lib, EditApi& table, bool* all_found) {
#define BIND(fn) bind_function(lib, #fn, table.fn, all_found);
    EDIT_FUNCTIONS(BIND)
#undef BIND
  });
}

const EditApi* ed = nullptr;  // set while an editor is open
EditLine* editor = nullptr;
History* history_list = nullptr;
std::string history_file;
WordSource word_source = nullptr;
const char* current_prompt = "";
locale_t terminal_locale = (locale_t)0;

constexpr int kHistorySize = 1000;

// The terminal's character set for the lifetime of the guard.
struct TerminalLocale {
  TerminalLocale() : saved(terminal_locale ? uselocale(terminal_locale) : (locale_t)0) {}
  ~TerminalLocale() {
    if (saved) uselocale(saved);
  }
  TerminalLocale(const TerminalLocale&) = delete;
  TerminalLocale& operator=(const TerminalLocale&) = delete;
  locale_t saved;
};

char* show_prompt(EditLine*) { return const_cast<char*>(current_prompt); }

// Characters that end a word: the scanner's delimiters.
bool ends_word(unsigned char c) { return c <= ' ' || strchr("[](){}\";", c) != nullptr; }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int terminal_columns() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Lists the candidates in columns below the line being edited.
void list_words(const std::vector<std::string>& words) {
  size_t widest = 0;
  for (const std::string& w : words) widest = std::max(widest, w.size());
  size_t cell = widest + 2;
  size_t per_row = std::max<size_t>(1, (size_t)terminal_columns() / cell);
  size_t rows = (words.size() + per_row - 1) / per_row;
  fputc('\n', stdout);
  for (size_t r = 0; r < rows; r++) {
    for (size_t c = 0; c < per_row; c++) {
      size_t i = c * rows + r;  // down the columns, like ls
      if (i >= words.size()) break;
      bool more = c + 1 < per_row && i + rows < words.size();
      fprintf(stdout, "%-*s", more ? (int)cell : 0, words[i].c_str());
    }
    fputc('\n', stdout);
  }
  fflush(stdout);
}

// Tab: completes the word before the cursor. One candidate is inserted whole
// with a space after it; several are completed as far as they agree, and
// listed when they agree no further. Before an empty word, Tab indents.
unsigned char complete_word(EditLine* e, int) {
  const LineInfo* li = ed->el_line(e);
  const char* end = li->cursor;
  const char* start = end;
  while (start > li->buffer && !ends_word((unsigned char)start[-1])) start--;
  if (start == end) return ed->el_insertstr(e, "    ") == 0 ? CC_REFRESH : CC_ERROR;
  if (*start == '\'' || *start == ':') start++;  // lit-word and get-word marks
  size_t typed = (size_t)(end - start);
  // Path segments and refinements are not words of their own.
  if (typed == 0 || memchr(start, '/', typed) || !word_source) return CC_ERROR;

  std::vector<std::string> words;
  word_source(start, typed, &words);
  if (words.empty()) return CC_ERROR;
  size_t agreed = words[0].size();
  for (const std::string& w : words) {
    size_t i = 0;
    while (i < agreed && i < w.size() && lower(w[i]) == lower(words[0][i])) i++;
    agreed = i;
  }
  if (words.size() == 1) {
    std::string rest = words[0].substr(typed) + " ";
    return ed->el_insertstr(e, rest.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  if (agreed > typed) {
    std::string rest = words[0].substr(typed, agreed - typed);
    return ed->el_insertstr(e, rest.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  list_words(words);
  return CC_REDISPLAY;
}

}  // namespace

bool line_editor_open(const char* history_path, WordSource words) {
  if (editor) return true;
  ed = libedit();
  if (!ed) return false;
  terminal_locale = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
  TerminalLocale in_terminal_charset;
  editor = ed->el_init("zorva", stdin, stdout, stderr);
  if (!editor) return false;
  word_source = words;

  history_list = ed->history_init();
  HistEvent ev;
  ed->history(history_list, &ev, H_SETSIZE, kHistorySize);
  ed->history(history_list, &ev, H_SETUNIQUE, 1);
  if (history_path) {
    history_file = history_path;
    ed->history(history_list, &ev, H_LOAD, history_file.c_str());  // missing at first: fine
  }

  ed->el_set(editor, EL_EDITOR, "emacs");
  ed->el_set(editor, EL_PROMPT, show_prompt);
  ed->el_set(editor, EL_HIST, ed->history, history_list);
  ed->el_source(editor, nullptr);  // the user's ~/.editrc, if any
  ed->el_set(editor, EL_ADDFN, "zorva-complete", "Complete a defined word", complete_word);
  ed->el_set(editor, EL_BIND, "^I", "zorva-complete", nullptr);
  ed->el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  ed->el_set(editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  ed->el_set(editor, EL_BIND, "\033[1;5D", "ed-prev-word", nullptr);  // Ctrl-Left
  ed->el_set(editor, EL_BIND, "\033[1;5C", "em-next-word", nullptr);  // Ctrl-Right
  return true;
}

LineRead line_editor_read(const char* prompt, std::string* line) {
  if (!editor) return LineRead::End;
  TerminalLocale in_terminal_charset;
  current_prompt = prompt;
  ed->el_resize(editor);  // the window may have changed size since the last line
  int n = 0;
  errno = 0;
  const char* got = ed->el_gets(editor, &n);
  int err = errno;
  if (!got || n <= 0) return n < 0 && err == EINTR ? LineRead::Interrupted : LineRead::End;
  line->assign(got, (size_t)n);
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return LineRead::Line;
}

void line_editor_remember(const std::string& line) {
  if (!history_list) return;
  TerminalLocale in_terminal_charset;
  HistEvent ev;
  ed->history(history_list, &ev, H_ENTER, line.c_str());
  if (!history_file.empty()) ed->history(history_list, &ev, H_SAVE, history_file.c_str());
}

void line_editor_close() {
  if (editor) ed->el_end(editor);
  if (history_list) ed->history_end(history_list);
  editor = nullptr;
  history_list = nullptr;
  if (terminal_locale) freelocale(terminal_locale);
  terminal_locale = (locale_t)0;
}

}  // namespace zorva
