// Program entry: builds the root context, runs the boot modules, then the
// command line or the console. Returns the process exit code.
#pragma once

namespace zorva {

int run_main(int argc, char** argv);

}  // namespace zorva
