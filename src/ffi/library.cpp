// Opening and freeing libraries. Besides the name as given, a script may name
// a library the short way ("z", "m"): ".so" and then "lib" + name + ".so" are
// tried. On Debian some of those names ("libc.so", "libm.so") are linker
// scripts for the build tools, which the loader refuses; the library the
// script names first is opened instead.
#include "ffi/library.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "core/gc.h"
#include "eval/error.h"
#include "platform/shared_lib.h"
#include "text/mold_out.h"

namespace zorva {

// The first library a GNU ld script's GROUP or INPUT names ("/lib/x/libc.so.6"
// from "GROUP ( /lib/x/libc.so.6 ... )"); empty when the file is none.
static std::string linker_script_target(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return {};
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  if (memchr(buf, 0, n)) return {};  // a binary file, not a script
  for (const char* key : {"GROUP", "INPUT"}) {
    const char* at = strstr(buf, key);
    if (!at) continue;
    const char* p = strchr(at, '(');
    if (!p) continue;
    p++;
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != ')') end++;
    if (end > p) return std::string(p, end);
  }
  return {};
}

// Opens one candidate name, following a linker script the loader rejected.
static void* open_candidate(const std::string& name) {
  if (void* h = open_shared_library(name.c_str())) return h;
  const char* err = shared_library_error();
  if (!err) return nullptr;
  // The loader names the file it found: "<path>: invalid ELF header".
  std::string msg = err;
  size_t cut = msg.find(": invalid ELF header");
  if (cut == std::string::npos) cut = msg.find(": file too short");
  if (cut == std::string::npos) return nullptr;
  std::string target = linker_script_target(msg.substr(0, cut));
  if (target.empty()) return nullptr;
  return open_shared_library(target.c_str());
}

static const char* collected_copy(const std::string& s) {
  char* copy = static_cast<char*>(gc_alloc_atomic(s.size() + 1));
  memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

void load_library(Value* out, const Value* name) {
  size_t n = 0;
  const char* text = is_string_type(name->type) ? text_from(name, &n) : "";
  std::string given(text, strnlen(text, n));
  const char* shown = collected_copy(given);
  if (given.empty() || given.size() != n || n > 4096) raise_error("cannot-open", shown);
  void* handle = open_candidate(given);
  if (!handle) handle = open_candidate(given + ".so");
  if (!handle && given.find('/') == std::string::npos) handle = open_candidate("lib" + given + ".so");
  if (!handle) raise_error("cannot-open", shown);
  LibraryRec* lib = static_cast<LibraryRec*>(gc_alloc(sizeof(LibraryRec)));
  lib->handle = handle;
  lib->name = shown;
  init_none(out);
  out->type = T_LIBRARY;
  out->u.ptr = lib;
}

void free_library(const Value* library) {
  LibraryRec* lib = library_of(library);
  if (!lib || !lib->handle) return;
  close_shared_library(lib->handle);
  lib->handle = nullptr;
}

void* library_symbol(const LibraryRec* lib, const char* symbol) {
  if (!lib || !lib->handle || !symbol) return nullptr;
  return shared_library_symbol(lib->handle, symbol);
}

}  // namespace zorva
