// Starting other programs without waiting for them. A program is started
// from an argument vector (posix_spawnp), never through a shell, so no text
// handed in can change what gets run. Children are not waited for; those
// that have ended are reaped at the next start so that none lingers as a
// zombie. The table of live children is bounded: when it is full, nothing
// more is started until some of them end.
#pragma once
#include <string>
#include <vector>

namespace zorva {

// Starts argv[0] (looked up on PATH when it has no slash) with the rest as
// its arguments. With quiet, its standard input reads /dev/null and its
// output goes there. False when it could not be started (or argv is empty).
bool spawn_detached(const std::vector<std::string>& argv, bool quiet);

// The argument vector that hands a document or address to the desktop's
// opener (xdg-open). A text that begins with "-" would reach the opener as
// an option ("--help", "--manual"); as a relative path it is the same file
// written "./-...". The opener reads every argument, "--" included, as a
// possible option, so "--" cannot be used to end them.
std::vector<std::string> opener_argv(const std::string& target);

}  // namespace zorva
