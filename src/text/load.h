// Loading scripts and data (`load`), saving values (`save`), and recording a
// running script's header in system/script.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/series.h"
#include "core/value.h"
#include "platform/file_write.h"

namespace zorva {

// The whole file in collected memory with a NUL after it; null when it cannot
// be read (or is a directory). Works for files whose size is not known in
// advance (pipes). The one reader of whole files. More than max bytes (the
// largest series) raises "out-of-range".
char* read_whole_file(const char* path, size_t* size, int64_t max = SERIES_MAX);
// Reads a whole file as script text into a block. When header is given it
// receives the script header block (or none). A file that cannot be read
// raises "cannot-open" with the path.
void load_file(Value* out, const char* path, Value* header = nullptr);

// What `load` gives for a string!, binary!, file! or url! (scripts, images,
// sounds, directories); with library, a library! for a string! or file! name.
// Any other value is its own result.
void load_value(Value* out, const Value* source, bool library);
// Writes value to the file named by `where` (molded; an image as PNG when
// png is set or the name ends in ".png"); the result is `where`. With
// exact_numbers, decimals keep every digit (save/all).
void save_value(Value* result, const Value* where, const Value* value, bool png, bool exact_numbers);
// What a file write came to, as `write` and `save` report it: true when
// written; false when the file could not be made or opened at all (their
// quiet none); any other failure raises "cannot-write" with the file's name
// and the system's reason.
bool check_file_written(const char* path, const WriteOutcome& outcome);
[[noreturn]] void raise_cannot_write(const char* path, int err);
// The same for a script run by name (the command line, `do %file`): a first
// line starting with "#!" is left out.
void load_script_file(Value* out, const char* path, Value* header);
// Records a header block in system/script (fields header and title).
void install_script_header(const Value* header);

// What `load` and `save` hand to other subsystems: image and sound decoders,
// dynamic libraries, directory listings, network reads and PNG output. Each
// hook returns false when it does not handle the request; the defaults handle
// nothing. They are set at start-up (app/subsystems.cpp): decode_image and
// save_png by install_graphics, decode_sound, read_directory and read_url by
// install_ports, load_library by install_ffi.
struct LoadHooks {
  // Bytes that hold an image: an image! into out.
  bool (*decode_image)(Value* out, const uint8_t* bytes, size_t n);
  // Bytes of a RIFF WAVE file: the sound object into out.
  bool (*decode_sound)(Value* out, const uint8_t* bytes, size_t n);
  // load/library of a string! or file! name: a library! into out.
  bool (*load_library)(Value* out, const Value* name);
  // The listing of a directory (as `read` gives it) into out.
  bool (*read_directory)(Value* out, const char* path);
  // The contents of a url! resource into out (string! or binary!, none on failure).
  bool (*read_url)(Value* out, const Value* url);
  // Writes an image! as a PNG file, replacing the file only when complete.
  WriteOutcome (*save_png)(const char* path, const Value* image);
};
extern LoadHooks load_hooks;

}  // namespace zorva
