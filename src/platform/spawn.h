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

}  // namespace zorva
