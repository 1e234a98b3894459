// Libraries that only some runs need (sound output, the console's line
// editor) are opened on first use instead of at start-up: a script that never
// plays a sound or reads lines from a terminal does not pay for loading and
// relocating them and what they depend on. A library that is missing or lacks
// a function reads as unavailable; the caller then does without it.
#pragma once

namespace zorva {

// Opens the library of that file name (e.g. "libasound.so.2"); null when it
// cannot be opened.
void* open_shared_library(const char* soname);
// The function of that name in lib, or null.
void* shared_library_symbol(void* lib, const char* name);
// Releases a library opened above (it is unmapped when nothing else holds it).
void close_shared_library(void* lib);
// The loader's message for the last failure, or null.
const char* shared_library_error();

// Sets fn to the function of that name in lib; clears *all_found when it is
// missing.
template <class F>
void bind_function(void* lib, const char* name, F*& fn, bool* all_found) {
  fn = reinterpret_cast<F*>(shared_library_symbol(lib, name));
  if (!fn) *all_found = false;
}

// The table of a library's functions, made once: fill(lib, table, &all_found)
// binds them (bind_function). Null when the library or a function is missing.
template <class Table, class Fill>
const Table* library_interface(const char* soname, Fill fill) {
  static const Table* api = [&]() -> const Table* {
    static Table table;
    void* lib = open_shared_library(soname);
    bool all_found = lib != nullptr;
    if (all_found) fill(lib, table, &all_found);
    return all_found ? &table : nullptr;
  }();
  return api;
}

// A member of an interface table: the pointer to the function of that name.
#define ZORVA_DECLARE_FUNCTION(fn) decltype(&::fn) fn = nullptr;

}  // namespace zorva
