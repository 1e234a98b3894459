/*
 * run_main ignores its arguments, prints one banner line to standard output and returns 0.
 */
#include "eval/startup.h"
#include <cstdio>

namespace zorva {

int run_main(int, char**) {
  printf("ZORVA 2 clone -- 2.7.8.3.1 (zeri30-2026-11-28)\n");
  return 0;
}

}  // namespace zorva
