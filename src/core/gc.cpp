// Collector interface. ZORVA_GC_STRESS=N forces a full collection every N
// allocations (N=1 picks a small default), so that a Value kept only where the
// collector cannot see it shows up as a failing test, not as a user's crash.
#include "core/gc.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorva {

static long stress_every = 0;
static long stress_count = 0;

void gc_init() {
  GC_INIT();
  if (const char* s = getenv("ZORVA_GC_STRESS")) {
    stress_every = atol(s);
    if (stress_every == 1) stress_every = 2000;
  }
}

static void out_of_memory(size_t n) {
  fprintf(stderr, "** fatal: out of memory (%zu bytes)\n", n);
  exit(1);
}

static inline void stress_tick() {
  if (stress_every > 0 && ++stress_count >= stress_every) {
    stress_count = 0;
    GC_gcollect();
  }
}

void* gc_alloc(size_t n) {
  stress_tick();
  void* p = GC_MALLOC(n ? n : 1);
  if (!p) out_of_memory(n);
  return p;
}

void* gc_alloc_atomic(size_t n) {
  stress_tick();
  void* p = GC_MALLOC_ATOMIC(n ? n : 1);
  if (!p) out_of_memory(n);
  return p;
}

void* gc_realloc(void* p, size_t n) {
  stress_tick();
  void* q = GC_REALLOC(p, n ? n : 1);
  if (!q) out_of_memory(n);
  return q;
}

void* gc_alloc_root(size_t n) {
  void* p = GC_MALLOC_UNCOLLECTABLE(n ? n : 1);
  if (!p) out_of_memory(n);
  memset(p, 0, n);
  return p;
}

}  // namespace zorva
