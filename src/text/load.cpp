// load, save and the script header. Text goes through the scanner and values
// come back through the molder; everything else that can arrive as file
// contents (images, sounds, libraries, directory listings, network resources)
// is handed to the hooks of load.h, which the owning subsystems fill in. The
// image and sound decoders decline bytes that are not theirs, which then read
// as script text; a library, directory or url source that no hook handles
// loads as none rather than being misread.
#include "text/load.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "core/error.h"
#include "platform/host_path.h"
#include "text/file_name.h"
#include "text/mold.h"
#include "text/mold_out.h"
#include "text/scan.h"

namespace zorva {

// ---- Default hooks ---------------------------------------------------------

static bool no_image(Value*, const uint8_t*, size_t) { return false; }
static bool no_sound(Value*, const uint8_t*, size_t) { return false; }
static bool no_library(Value*, const Value*) { return false; }
static bool no_directory(Value*, const char*) { return false; }
static bool no_url(Value*, const Value*) { return false; }
static WriteOutcome no_png(const char*, const Value*) {
  WriteOutcome out;
  out.fail(ENOSYS, true);
  return out;
}

static Value* system_field(sym::Word name) {
  if (!root_context) return nullptr;
  static Spelling* s_system = spelling_of(sym::system);
  Value* sys = ctx_find_value(root_context, s_system);
  if (!sys || sys->type != T_OBJECT || !sys->u.obj) return nullptr;
  return ctx_find_value(sys->u.obj, spelling_of(name));
}

LoadHooks load_hooks = {no_image, no_sound, no_library, no_directory, no_url, no_png};

// ---- Reading files ---------------------------------------------------------

char* read_whole_file(const char* path, size_t* size, int64_t max) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  size_t cap = 4096;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    if (S_ISREG(st.st_mode) && st.st_size > max) {
      close(fd);
      raise_error("out-of-range", "read", path);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) cap = (size_t)st.st_size + 1;
  }
  if ((int64_t)cap > max) cap = max < 1 ? 1 : (size_t)max;
  char* buf = static_cast<char*>(gc_alloc_atomic(cap + 1));
  size_t len = 0;
  for (;;) {
    if (len == cap) {
      if (len >= (size_t)max) {
        // As much as a series holds and no end in sight (a device or pipe,
        // or a file that grew): refused rather than read in part.
        char probe;
        ssize_t more;
        do more = read(fd, &probe, 1);
        while (more < 0 && errno == EINTR);
        if (more <= 0) break;
        close(fd);
        raise_error("out-of-range", "read", path);
      }
      size_t ncap = cap * 2 > (size_t)max ? (size_t)max : cap * 2;
      char* nbuf = static_cast<char*>(gc_alloc_atomic(ncap + 1));
      memcpy(nbuf, buf, len);
      gc_free(buf);  // private to this read
      buf = nbuf;
      cap = ncap;
    }
    ssize_t got = read(fd, buf + len, cap - len);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return nullptr;
    }
    if (got == 0) break;
    len += (size_t)got;
  }
  close(fd);
  buf[len] = 0;
  *size = len;
  return buf;
}

void load_script_file(Value* out, const char* path, Value* header) {
  size_t n = 0;
  const char* text = read_whole_file(path, &n);
  if (!text) raise_error("cannot-open", path);
  // An executable script names its interpreter on a first "#!" line, which
  // is no code.
  size_t start = 0;
  if (n >= 2 && text[0] == '#' && text[1] == '!') {
    const char* eol = static_cast<const char*>(memchr(text, '\n', n));
    start = eol ? (size_t)(eol - text) + 1 : n;
  }
  load_text(out, text + start, n - start, header);
}

void load_file(Value* out, const char* path, Value* header) {
  size_t n = 0;
  char* text = read_whole_file(path, &n);
  if (!text) raise_error("cannot-open", path);
  load_text(out, text, n, header);
}

// ---- load --------------------------------------------------------------------

// A block that holds exactly one value stands for that value.
static void unwrap_single(Value* out) {
  if (out->type == T_BLOCK && out->u.ser && out->u.ser->length - out->index == 1)
    *out = *series_at(out->u.ser, out->index);
}

static void load_script_text(Value* out, const char* text, size_t n) {
  Value header;
  load_text(out, text, n, &header);
  unwrap_single(out);
}

static bool is_riff_wave(const uint8_t* p, size_t n) {
  return n >= 12 && memcmp(p, "RIFF", 4) == 0 && memcmp(p + 8, "WAVE", 4) == 0;
}

// File contents and network resources: an image, a sound, or script text.
// True when the bytes were read as script text, which keeps no pointer into
// them (the scanner copies what its values hold).
static bool load_bytes(Value* out, const uint8_t* p, size_t n) {
  if (load_hooks.decode_image(out, p, n)) return false;
  if (is_riff_wave(p, n) && load_hooks.decode_sound(out, p, n)) return false;
  load_script_text(out, reinterpret_cast<const char*>(p), n);
  return true;
}

static void load_from_file(Value* out, const Value* file) {
  size_t n;
  const char* name = text_from(file, &n);
  const char* path = resolve_file_path(file);
  if (!path) raise_error("cannot-open", name);
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!names_directory(std::string_view(name, strnlen(name, n)))) raise_error("cannot-open", path);
    if (!load_hooks.read_directory(out, path)) init_none(out);
    return;
  }
  size_t size = 0;
  char* bytes = read_whole_file(path, &size);
  if (!bytes) raise_error("cannot-open", path);
  // The file's bytes are private to this load: released as soon as they are
  // read, so that a large data file does not hold its size until the next
  // collection.
  if (load_bytes(out, reinterpret_cast<const uint8_t*>(bytes), size)) gc_free(bytes);
}

void load_value(Value* result, const Value* src, bool library) {
  if (library && (src->type == T_STRING || src->type == T_FILE)) {
    if (!load_hooks.load_library(result, src)) init_none(result);
    return;
  }
  switch (src->type) {
    case T_STRING: {
      size_t n;
      const char* text = text_from(src, &n);
      load_script_text(result, text, n);
      return;
    }
    case T_BINARY: {  // the whole binary, whatever its position
      Series* s = src->u.ser;
      if (!s) {
        load_script_text(result, "", 0);
        return;
      }
      load_bytes(result, series_bytes(s), (size_t)s->length);
      return;
    }
    case T_FILE: load_from_file(result, src); return;
    case T_URL: {
      Value got;
      init_none(&got);
      if (!load_hooks.read_url(&got, src) || !(got.type == T_STRING || got.type == T_BINARY) || !got.u.ser) {
        init_none(result);
        return;
      }
      Series* s = got.u.ser;
      int32_t from = got.type == T_STRING && got.index > 0 ? got.index : 0;
      if (from > s->length) from = s->length;
      load_bytes(result, series_bytes(s) + from, (size_t)(s->length - from));
      return;
    }
    default: *result = *src; return;
  }
}

// ---- save --------------------------------------------------------------------

static bool ends_with_png(const char* name, size_t n) { return n >= 4 && strncasecmp(name + n - 4, ".png", 4) == 0; }

void save_value(Value* result, const Value* where, const Value* value_in, bool png, bool exact_numbers) {
  Value value = *value_in;
  Value where_copy = *where;
  if (!is_string_type(where->type) || !where->u.ser) {
    *result = where_copy;
    return;
  }
  size_t name_len;
  const char* name = text_from(where, &name_len);
  name_len = strnlen(name, name_len);
  // A file name is taken from the script's current directory, as `load`
  // and `read` take it: saving after change-dir must write where loading
  // will look. A name that names no file (a NUL inside) writes nothing.
  if (where->type == T_FILE || where->type == T_STRING) {
    name = resolve_file_path(where);
    if (!name) {
      *result = where_copy;
      return;
    }
    name_len = strlen(name);
  }

  if (value.type == T_IMAGE && value.u.img && value.u.img->pixels && (png || ends_with_png(name, name_len))) {
    check_file_written(name, load_hooks.save_png(name, &value));
    *result = where_copy;
    return;
  }

  const char* bytes;
  size_t n;
  Series* sole = nullptr;
  ExactNumbers exact(exact_numbers);
  if (value.type == T_STRING) {
    bytes = text_from(&value, &n);
  } else {
    // The text is molded into a private buffer, released as it grows and
    // once written: saving a large block then costs the size of its text
    // once, not the sum of every size the buffer went through.
    Series* out = series_make(SK_CHARS, 64);
    out->tail_break |= SERIES_SOLE;
    sole = out;
    if (value.type == T_BLOCK) {
      if (Series* s = value.u.ser) {
        int32_t start = value.index < 0 ? 0 : value.index;
        for (int32_t i = start; i < s->length; i++) {
          if (i > start) out_byte(out, ' ');
          Value e = *series_at(s, i);
          mold_value(out, &e, true);
        }
      }
    } else {
      mold_value(out, &value, true);
    }
    bytes = series_chars(out);
    n = (size_t)out->length;
  }
  WriteOutcome outcome;
  {
    FileReplace file(name);
    file.write(bytes, n);
    outcome = file.commit();
  }
  if (sole) {
    gc_free(sole->data);
    gc_free(sole);
  }
  check_file_written(name, outcome);
  *result = where_copy;
}

void raise_cannot_write(const char* path, int err) { raise_error("cannot-write", path, strerror(err)); }

bool check_file_written(const char* path, const WriteOutcome& outcome) {
  if (outcome.ok) return true;
  if (outcome.cannot_open) return false;
  raise_cannot_write(path, outcome.error);
}

// ---- Script header -------------------------------------------------------------

void install_script_header(const Value* header) {
  if (!header || header->type != T_BLOCK) return;
  Value* script = system_field(sym::script);
  if (!script || script->type != T_OBJECT || !script->u.obj) return;
  Context* ctx = script->u.obj;
  Value hdr = *header;
  Value title;
  init_none(&title);
  if (Series* s = hdr.u.ser) {
    for (int32_t i = hdr.index < 0 ? 0 : hdr.index; i + 1 < s->length; i++) {
      const Value* e = series_at(s, i);
      if (e->type != T_SET_WORD || !e->u.sym || !name_is(e->u.sym, sym::title)) continue;
      const Value* next = series_at(s, i + 1);
      if (next->type == T_STRING || next->type == T_FILE || next->type == T_URL) title = *next;
    }
  }
  if (title.type == T_NONE) init_string(&title, "Untitled");
  ctx_set(ctx, spelling_of(sym::header), &hdr);
  ctx_set(ctx, spelling_of(sym::title), &title);
}

}  // namespace zorva
