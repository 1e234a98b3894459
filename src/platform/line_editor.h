// Line editing for the interactive console: editing keys, a history kept in a
// file across sessions and completion of words, over libedit. The layer knows
// nothing of the interpreter; the console hands it the words to complete.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zorva {

// Appends to out the words that start with the len bytes at prefix (ASCII
// letters compared without regard to case).
using WordSource = void (*)(const char* prefix, size_t len, std::vector<std::string>* out);

enum class LineRead { Line, Interrupted, End };

// Starts the editor on standard input and output. history_path names the
// history file (null: no file). False when the editor cannot start.
bool line_editor_open(const char* history_path, WordSource words);

// Shows the prompt and reads one line into line, without its line break.
// Interrupted: a signal stopped the reading (the typed text is dropped).
// End: end of input, or the terminal went away.
LineRead line_editor_read(const char* prompt, std::string* line);

// Adds a line to the history and writes the history file.
void line_editor_remember(const std::string& line);

void line_editor_close();

}  // namespace zorva
