// Collector interface. ZORVA_GC_STRESS=N forces a full collection every N
// allocations (N=1 picks a small default), so that a Value kept only where the
// collector cannot see it shows up as a failing test, not as a user's crash.
// The default interval is short enough that any native whose work takes a
// few hundred allocations meets a collection on the way (gc_stress_test), and
// long enough that the stress run adds about a third to the script suite's
// time: a collection of the booted heap takes about a millisecond.
//
// A request the system cannot satisfy raises "no-memory" (the computation
// that asked for it unwinds and releases what it held) instead of ending the
// process. A small reserve is given back to the collector first, so that
// raising and reporting the error find memory even in a full heap; it is
// taken again when an error trap ends (gc_rearm_reserve). Only a failure while
// the error is being raised is fatal.
//
// Under AddressSanitizer with collection switched off (GC_DONT_GC), memory
// comes from malloc instead: nothing is freed either way, and every series
// buffer then has redzones, so an access past its end is reported.
#include "core/gc.h"
#include <cstdint>
#include <sys/mman.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/error.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVA_UNDER_ASAN 1
#endif
#endif

namespace zorva {

static long stress_every = 0;
static long stress_count = 0;
static bool plain_malloc = false;
static bool raising_no_memory = false;
static constexpr size_t RESERVE_BYTES = 256u << 10;
static void* reserve = nullptr;  // a global, so the collector keeps it

static void quiet_warning(char*, GC_word) {}

static constexpr size_t INITIAL_HEAP = 16u << 20;

// Huge pages for the heap. A script that builds large data spends much of
// its time in page faults as the collector touches fresh heap pages one 4 KiB
// page at a time. Where the system leaves transparent huge pages to the
// program's advice, each stretch of heap the collector maps is advised to use
// them: one fault then brings in 2 MiB. The heap's mappings are found in the
// process's memory map (anonymous, writable, holding collector memory);
// thread stacks and other memory are left alone. Only a hint: where the
// advice is not taken, nothing changes but the speed.
static bool heap_mapping(uintptr_t lo, uintptr_t hi) {
  const uintptr_t step = (hi - lo) / 16 > 4096 ? (hi - lo) / 16 : 4096;
  for (uintptr_t p = lo; p < hi; p += step)
    if (GC_is_heap_ptr(reinterpret_cast<void*>(p))) return true;
  return false;
}

static void GC_CALLBACK advise_huge_pages(GC_word) {
  // Mappings advised before (the same range is not advised again), kept
  // complemented: the table is a global, and the collector would take a
  // plain address for a reference to the series that starts there, keeping
  // it alive for the rest of the run.
  static uintptr_t advised[64][2];
  static int advised_count = 0, advised_next = 0;
  FILE* maps = fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[512];
  while (fgets(line, sizeof line, maps)) {
    // "lo-hi perms offset dev inode [path]"
    char* p = line;
    uintptr_t lo = strtoul(p, &p, 16);
    if (*p != '-') continue;
    uintptr_t hi = strtoul(p + 1, &p, 16);
    while (*p == ' ') p++;
    bool writable = p[0] == 'r' && p[1] == 'w';
    int fields = 0;  // skip perms, offset, dev and inode
    while (*p && fields < 4) {
      while (*p && *p != ' ') p++;
      while (*p == ' ') p++;
      fields++;
    }
    bool anonymous = fields == 4 && (*p == '\n' || *p == 0);
    if (!anonymous || !writable || hi <= lo || hi - lo < (2u << 20)) continue;
    bool seen = false;
    for (int i = 0; i < advised_count && !seen; i++) seen = advised[i][0] == ~lo && advised[i][1] == ~hi;
    if (seen || !heap_mapping(lo, hi)) continue;
    madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    advised[advised_next][0] = ~lo;
    advised[advised_next][1] = ~hi;
    advised_next = (advised_next + 1) % 64;
    if (advised_count < 64) advised_count++;
  }
  fclose(maps);
}

void gc_init() {
  // No collection while the collector starts: the heap is still empty, and
  // that collection only scans the program's and the libraries' data for
  // the black list, which the first real collection fills anyway (start-up
  // then runs about 240 000 instructions faster).
  GC_set_dont_precollect(1);
  GC_INIT();
  // The collector's "out of memory" warnings would end up in script output;
  // the failure itself is reported as an error.
  GC_set_warn_proc(quiet_warning);
  // Start with room for the boot image and a script's first megabytes, so
  // that start-up and short scripts run without a collection (the boot alone
  // allocates several megabytes, and the collector would otherwise collect
  // and grow a small heap step by step). Pages are only touched when used, so
  // a script that allocates little keeps a small resident size.
  GC_set_on_heap_resize(advise_huge_pages);
  if (!getenv("GC_INITIAL_HEAP_SIZE")) GC_expand_hp(INITIAL_HEAP);
  if (const char* s = getenv("ZORVA_GC_STRESS")) {
    stress_every = atol(s);
    if (stress_every == 1) stress_every = 250;
  }
#ifdef ZORVA_UNDER_ASAN
  plain_malloc = getenv("GC_DONT_GC") != nullptr;
#endif
  gc_rearm_reserve();
}

void gc_rearm_reserve() {
  if (!reserve && !plain_malloc) reserve = GC_MALLOC_ATOMIC(RESERVE_BYTES);
}

static void out_of_memory(size_t n) {
  if (raising_no_memory) {
    fprintf(stderr, "** fatal: out of memory (%zu bytes)\n", n);
    exit(1);
  }
  if (reserve) {
    GC_FREE(reserve);
    reserve = nullptr;
  }
  raising_no_memory = true;
  try {
    raise_error_literal("no-memory");
  } catch (...) {
    raising_no_memory = false;
    throw;
  }
}

static inline void stress_tick() {
  if (stress_every > 0 && ++stress_count >= stress_every) {
    stress_count = 0;
    GC_gcollect();
  }
}

void* gc_alloc(size_t n) {
  stress_tick();
  void* p = plain_malloc ? calloc(1, n ? n : 1) : GC_MALLOC(n ? n : 1);
  if (!p) out_of_memory(n);
  return p;
}

void* gc_alloc_atomic(size_t n) {
  stress_tick();
  void* p = plain_malloc ? malloc(n ? n : 1) : GC_MALLOC_ATOMIC(n ? n : 1);
  if (!p) out_of_memory(n);
  return p;
}

void gc_free(void* p) {
  if (!p) return;
  if (plain_malloc) free(p);
  else GC_FREE(p);
}

// Buffers left behind by growing series. A series grown by doubling leaves
// buffers that together are never as large as the next request, so the
// collector cannot reuse them for it and only grows its heap: a block of a
// million cells would cost its final buffer plus every earlier one, all of
// them touched and so resident. Before a large growth, when the buffers
// left since the last collection add up to half the request, a collection
// runs, and the pages of each such buffer it freed go back to the system at
// once (the collector itself would only unmap free memory collections
// later). The collection decides what is free, so a buffer something still
// points into is kept, as with any collection: nothing is freed on a guess.
// The pages of a free block hold nothing of the collector's (its block
// headers live apart), and memory handed back reads as zeros when the
// collector gives it out again, as fresh memory does.
static constexpr size_t LARGE_GROWTH = 4u << 20;
static constexpr size_t RELEASABLE = 256u << 10;  // smaller buffers are only counted
static constexpr int ABANDONED_MAX = 32;
static size_t abandoned_bytes = 0;  // since the last collection
static GC_word abandoned_epoch = 0;  // collection count when counting began
// Buffers whose pages may go back once a collection frees them, kept
// complemented: the table is a global, and a plain address would keep the
// buffer alive.
static uintptr_t abandoned_at[ABANDONED_MAX];
static size_t abandoned_size[ABANDONED_MAX];
static int abandoned_count = 0;

void gc_note_abandoned(void* p, size_t n) {
  GC_word now = GC_get_gc_no();
  if (now != abandoned_epoch) {
    abandoned_epoch = now;
    abandoned_bytes = 0;
  }
  abandoned_bytes += n;
  if (n < RELEASABLE || plain_malloc) return;
  if (abandoned_count == ABANDONED_MAX) {  // the oldest gives way
    memmove(abandoned_at, abandoned_at + 1, sizeof abandoned_at - sizeof abandoned_at[0]);
    memmove(abandoned_size, abandoned_size + 1, sizeof abandoned_size - sizeof abandoned_size[0]);
    abandoned_count--;
  }
  abandoned_at[abandoned_count] = ~reinterpret_cast<uintptr_t>(p);
  abandoned_size[abandoned_count++] = n;
}

// Hands back the pages of every listed buffer a collection has freed; the
// ones still held stay listed.
static void release_abandoned() {
  const uintptr_t page = 4096;
  int kept = 0;
  for (int i = 0; i < abandoned_count; i++) {
    uintptr_t lo = ~abandoned_at[i];
    if (GC_base(reinterpret_cast<void*>(lo))) {
      abandoned_at[kept] = abandoned_at[i];
      abandoned_size[kept++] = abandoned_size[i];
      continue;
    }
    // The collector may already have handed part of the freed range out
    // again (a split of its free block): only pages that lie wholly in free
    // memory go back, or live data would read as zeros.
    uintptr_t hi = (lo + abandoned_size[i]) & ~(page - 1);
    lo = (lo + page - 1) & ~(page - 1);
    uintptr_t run = lo;
    for (uintptr_t at = lo; at < hi; at += page) {
      bool free_page = !GC_base(reinterpret_cast<void*>(at)) && !GC_base(reinterpret_cast<void*>(at + page - 1));
      if (free_page) continue;
      if (at > run) madvise(reinterpret_cast<void*>(run), at - run, MADV_DONTNEED);
      run = at + page;
    }
    if (hi > run) madvise(reinterpret_cast<void*>(run), hi - run, MADV_DONTNEED);
  }
  abandoned_count = kept;
}

void gc_before_growth(size_t n) {
  if (n < LARGE_GROWTH || plain_malloc) return;
  if (GC_get_gc_no() == abandoned_epoch && abandoned_bytes >= n / 2) {
    GC_gcollect();
    abandoned_bytes = 0;
    abandoned_epoch = GC_get_gc_no();
  }
  release_abandoned();
}

// The allocation itself may have collected: what that freed goes back
// before the new buffer is filled.
void gc_after_growth(size_t n) {
  if (n >= LARGE_GROWTH && !plain_malloc && abandoned_count) release_abandoned();
}

void* gc_alloc_root(size_t n) {
  void* p = GC_MALLOC_UNCOLLECTABLE(n ? n : 1);
  if (!p) out_of_memory(n);
  memset(p, 0, n);
  return p;
}

}  // namespace zorva
