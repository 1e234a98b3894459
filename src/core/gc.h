// Memory for the interpreter's own records comes from the Boehm collector. It
// scans the machine stack, registers and globals, so a Value held in a local is
// safe; memory from malloc/new is NOT scanned, so never keep the only reference
// to collectable memory there. Use gvec<T> for standard containers of Values.
#pragma once
#include <cstddef>
#include <gc/gc.h>
#include <gc/gc_allocator.h>
#include <vector>

namespace zorva {

void gc_init();                        // once, before the first allocation
void* gc_alloc(size_t n);              // zeroed memory that may hold pointers
void* gc_alloc_atomic(size_t n);       // memory that holds no pointers (not zeroed)
void* gc_realloc(void* p, size_t n);   // keeps the kind of p
void* gc_alloc_root(size_t n);         // never collected, scanned (for global tables)

template <class T> T* gc_new_array(size_t n) { return static_cast<T*>(gc_alloc(n * sizeof(T))); }
template <class T> using gvec = std::vector<T, gc_allocator<T>>;

}  // namespace zorva
