/*
 * Sets up the collector, the stack-depth base from a local, the subsystem hooks, then runs the
 * program.
 */
#include "core/gc.h"
#include "eval/eval.h"
#include "app/program.h"
#include "app/subsystems.h"

int main(int argc, char** argv) {
  char stack_base;
  zorva::gc_init();
  zorva::depth_init(&stack_base);
  zorva::install_subsystems();
  return zorva::run_main(argc, argv);
}
