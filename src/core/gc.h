// Memory for the interpreter's own records comes from the Boehm collector. It
// scans the machine stack, registers and globals, so a Value held in a local is
// safe; memory from malloc/new is NOT scanned, so never keep the only reference
// to collectable memory there. Use gvec<T> for standard containers of Values.
#pragma once
#include <cstddef>
#include <gc/gc.h>
#include <type_traits>
#include <vector>

namespace zorva {

void gc_init();  // once, before the first allocation
void* gc_alloc(size_t n);  // zeroed memory that may hold pointers
void* gc_alloc_atomic(size_t n);  // memory that holds no pointers (not zeroed)
void* gc_alloc_root(size_t n);  // never collected, scanned (for global tables)

template <class T>
T* gc_new_array(size_t n) {
  return static_cast<T*>(gc_alloc(n * sizeof(T)));
}
void gc_free(void* p);
void gc_rearm_reserve();
// A series left the buffer p of n bytes behind on growing (it stays until a
// collection proves nothing points into it); gc_before_growth is called
// before a buffer of n bytes is allocated for growth. Large growth collects
// first when enough such buffers wait, and gives their pages back.
void gc_note_abandoned(void* p, size_t n);
void gc_before_growth(size_t n);
void gc_after_growth(
    size_t n);  // the new buffer of n bytes is allocated               // after an error unwound: memory for the next
                // "no-memory"                 // early release of memory nothing else refers to

// Allocator for standard containers: memory from the collector, and a request
// it cannot satisfy raises "no-memory" like any other allocation (the
// collector's own allocator would throw std::bad_alloc past every handler).
template <class T>
struct GcAllocator {
  using value_type = T;
  GcAllocator() = default;
  template <class U>
  GcAllocator(const GcAllocator<U>&) {}
  T* allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    if (n > (size_t)-1 / sizeof(T)) bytes = (size_t)-1;
    return static_cast<T*>(std::is_arithmetic<T>::value ? gc_alloc_atomic(bytes) : gc_alloc(bytes));
  }
  void deallocate(T* p, size_t) { gc_free(p); }
  template <class U>
  bool operator==(const GcAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const GcAllocator<U>&) const {
    return false;
  }
};
template <class T>
using gvec = std::vector<T, GcAllocator<T>>;

}  // namespace zorva
