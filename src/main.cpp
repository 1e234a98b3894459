#include "core/gc.h"
#include "core/known_words.h"
#include "eval/eval.h"
#include "app/program.h"

int main(int argc, char** argv) {
  char stack_base;
  zorva::gc_init();
  zorva::depth_init(&stack_base);
  zorva::intern_known_words();
  return zorva::run_main(argc, argv);
}
