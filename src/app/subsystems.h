// Start-up wiring: the one place where the layers are connected.
#pragma once
#include <vector>

namespace zorva {

// Fills every hook through which a lower layer calls a higher one, subsystem
// by subsystem, in a fixed order. Runs once, before anything is evaluated:
// main() calls it, and so do the unit tests and the fuzz targets. Calling it
// again changes nothing.
void install_subsystems();

// The names of the hooks that are still null (none after install_subsystems).
std::vector<const char*> unset_hooks();

}  // namespace zorva
