// The program: start-up, then the command line or the interactive console.
#pragma once
#include <string>

namespace zorva {

// Builds the root context, runs the boot modules, then the command line or
// the console. Returns the process exit code.
int run_main(int argc, char** argv);

// The interactive console: prompt, read a line, evaluate it under the console
// trap, echo the result. Returns the exit code at the end of input.
int run_console();

// True when the text leaves a block, paren, string or binary open, so that the
// interactive console reads more lines before it runs the input.
bool input_needs_more(const char* text);

// The directory of a script named on the command line, as system/script/path
// holds it: relative to the working directory when the name is relative,
// without "./" segments, always ending in "/".
std::string script_directory(const char* arg);

}  // namespace zorva
