// File ports: buffered (the whole file read at open), /direct (read on
// demand from the position) and /seek (buffered, binary, positioned). The
// record keeps a plain file descriptor and positioned reads and writes
// (pread/pwrite), so that reading and writing one port never needs the
// stream repositioning that a stdio stream opened for update would.
//
// A write to a buffered port also updates the buffer, so that a port read
// after a write gives what the file now holds, not the contents at open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include "core/gc.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "natives/part.h"
#include "platform/file_write.h"
#include "platform/host_path.h"
#include "ports/port.h"
#include "text/load.h"

namespace zorva {

int64_t fd_read_into(int fd, int64_t offset, Series* into, int64_t max) {
  if (fd < 0 || max <= 0) return 0;
  int64_t room = series_limit(into->kind) - into->length;
  if (max > room) max = room;
  int64_t total = 0;
  bool probed = false;
  while (total < max) {
    int64_t chunk = max - total;
    if (chunk > (1 << 20)) chunk = 1 << 20;
    int64_t spare = into->capacity - into->length;
    if (spare > 0) {
      if (chunk > spare) chunk = spare;  // fill the room the buffer has first
    } else if (!probed) {
      // Before growing the buffer, see whether anything is left to read: a
      // file read to its end (the usual case, the buffer sized from the file)
      // then costs no buffer of a megabyte.
      probed = true;
      uint8_t probe[4096];
      int64_t want = chunk < (int64_t)sizeof probe ? chunk : (int64_t)sizeof probe;
      ssize_t got = offset >= 0 ? pread(fd, probe, (size_t)want, offset + total) : read(fd, probe, (size_t)want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      series_append_bytes(into, probe, (size_t)got);
      total += got;
      continue;
    }
    series_reserve(into, into->length + chunk);
    uint8_t* at = series_bytes(into) + into->length;
    ssize_t got = offset >= 0 ? pread(fd, at, (size_t)chunk, offset + total) : read(fd, at, (size_t)chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    into->length += (int32_t)got;
    if (into->kind == SK_CHARS) series_chars(into)[into->length] = 0;
    total += got;
  }
  return total;
}

bool fd_read_to_end(int fd, Series* into, int64_t max) {
  if (fd_read_into(fd, -1, into, max) < max) return true;
  // Exactly max bytes so far: the source may end here or go on (a device or
  // pipe has no size to ask); one byte more tells.
  uint8_t more;
  ssize_t got;
  do got = read(fd, &more, 1);
  while (got < 0 && errno == EINTR);
  return got <= 0;
}

// ---- Open ------------------------------------------------------------------------

static void set_int_field(const Value* obj, const char* name, int64_t n) {
  Value v;
  init_integer(&v, n);
  set_object_field(obj, name, &v);
}

static void set_file_field(const Value* obj, const char* name, const std::string& text) {
  Value v;
  init_text(&v, T_FILE, text.data(), text.size());
  set_object_field(obj, name, &v);
}

// Opens the file without waiting on a FIFO that has no writer; the record's
// descriptor is blocking again afterwards.
static int open_host_file(const char* host, int mode) {
  int fd = open(host, mode | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

void open_file_port(Value* out, const std::string& name, const OpenFlags& flags) {
  std::string host;
  if (!resolve_file_name(host, name)) raise_error("cannot-open", name.c_str());
  if (!is_absolute_host_name(host)) {
    std::string cwd = current_directory();
    host = cwd + (host_path_style == PathStyle::windows ? "\\" : "/") + host;
  }

  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  int mode;
  if (flags.is_new || !exists) mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags.read && !flags.write) mode = O_RDONLY;
  else mode = O_RDWR;
  int fd = open_host_file(host.c_str(), mode);
  if (fd < 0) raise_error("cannot-open", host.c_str());
  int64_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  bool buffered = (flags.read && !flags.is_new) || flags.seek;
  if (buffered && size > SERIES_MAX) {
    close(fd);
    raise_error("out-of-range", "open", host.c_str());
  }

  Port* p;
  make_port_object(out, PK_FILE, &p);
  p->fd = fd;
  p->binary = flags.binary || flags.seek;
  p->lines = flags.lines;
  p->direct = flags.direct || flags.seek;
  p->seek = flags.seek;
  p->size = size;
  char* kept = static_cast<char*>(gc_alloc_atomic(host.size() + 1));
  memcpy(kept, host.c_str(), host.size() + 1);
  p->host_name = kept;

  std::string absolute = language_form(host);
  size_t slash = absolute.rfind('/');
  set_file_field(out, "target", language_form(name));
  set_file_field(out, "path", slash == std::string::npos ? std::string("./") : absolute.substr(0, slash + 1));
  Value v;
  init_word(&v, T_WORD, "file");
  set_object_field(out, "status", &v);
  set_int_field(out, "size", size);
  init_none(&v);
  set_object_field(out, "date", &v);

  int64_t state_flags = (flags.read && !flags.write) ? 0x201 : (flags.write && !flags.read) ? 0x202 : 0x203;
  if (flags.is_new) state_flags += 8;
  if (flags.direct || flags.seek) state_flags += 0x80000;
  Value state;
  add_state_object(out, state_flags, 1, "\r\n", &state);
  if (Value* misc = object_field(&state, "misc"); misc && misc->type == T_BLOCK && misc->u.ser->length > 2)
    init_integer(series_at(misc->u.ser, 2), state_flags & 15);
  set_int_field(&state, "num", 2048);

  Value contents;
  if (buffered) {
    Series* buf = series_make(SK_BYTES, size > 0 ? size : 1);
    fd_read_into(fd, 0, buf, size);
    p->buffer = series_bytes(buf);
    p->buffer_len = (size_t)buf->length;
    p->buffer_cap = (size_t)buf->capacity;
    p->position = flags.seek ? 0 : (int64_t)p->buffer_len;
    init_string(&contents, reinterpret_cast<const char*>(p->buffer), p->buffer_len);
    if (p->buffer_len) {
      set_int_field(&state, "num", 1);
      set_int_field(&state, "tail", 1);
    }
  } else {
    init_string(&contents, "");
  }
  set_object_field(&state, "inBuffer", &contents);
}

// ---- Read and write ------------------------------------------------------------------

void file_port_read(Value* out, Port* p, int64_t limit) {
  if (p->buffer) {
    size_t from = 0, n = p->buffer_len;
    if (p->seek) {
      from = p->position < 0 ? 0 : (size_t)p->position;
      if (from > p->buffer_len) from = p->buffer_len;
      n = p->buffer_len - from;
    }
    if (limit >= 0 && (size_t)limit < n) n = (size_t)limit;
    if (p->seek) p->position = (int64_t)(from + n);
    port_bytes_value(out, p, p->buffer + from, n);
    return;
  }
  Series* got = series_make(SK_BYTES, 64);
  if (p->fd >= 0 && p->position < p->size) {
    int64_t n = p->size - p->position;
    if (limit >= 0 && limit < n) n = limit;
    p->position += fd_read_into(p->fd, p->position, got, n);
  }
  port_bytes_value(out, p, series_bytes(got), (size_t)got->length);
}

int64_t file_port_read_raw(Port* p, Series* into, int64_t max) {
  int64_t got = fd_read_into(p->fd, p->position, into, max);
  p->position += got;
  return got;
}

// Keeps the buffer of a buffered port equal to the file after a write.
static void update_buffer(Port* p, int64_t at, const uint8_t* bytes, size_t n) {
  size_t end = (size_t)at + n;
  if (end > p->buffer_cap) {
    size_t cap = p->buffer_cap < 64 ? 64 : p->buffer_cap;
    while (cap < end) cap *= 2;
    uint8_t* nb = static_cast<uint8_t*>(gc_alloc_atomic(cap));
    memcpy(nb, p->buffer, p->buffer_len);
    p->buffer = nb;
    p->buffer_cap = cap;
  }
  if ((size_t)at > p->buffer_len) memset(p->buffer + p->buffer_len, 0, (size_t)at - p->buffer_len);
  memcpy(p->buffer + at, bytes, n);
  if (end > p->buffer_len) p->buffer_len = end;
}

// A write that fails raises "cannot-write" and leaves the file as it was:
// the bytes it would overwrite are read first and put back, and what it
// added past the old end is cut off again.
void file_port_write(Value* port, Port* p, const uint8_t* bytes, size_t n) {
  if (p->fd < 0 || n == 0) return;
  int64_t at = p->position < 0 ? 0 : p->position;
  struct stat st;
  bool regular = fstat(p->fd, &st) == 0 && S_ISREG(st.st_mode);
  int64_t old_end = regular ? (int64_t)st.st_size : 0;
  Series* overwritten = nullptr;
  if (regular && at < old_end) {
    int64_t k = old_end - at < (int64_t)n ? old_end - at : (int64_t)n;
    overwritten = series_make(SK_BYTES, k);
    fd_read_into(p->fd, at, overwritten, k);
  }
  if (int err = write_fully(p->fd, at, bytes, n)) {
    if (regular) {
      if (overwritten) write_fully(p->fd, at, series_bytes(overwritten), (size_t)overwritten->length);
      (void)!ftruncate(p->fd, old_end);
    }
    raise_cannot_write(p->host_name ? p->host_name : "", err);
  }
  if (overwritten) {  // private to this write
    gc_free(overwritten->data);
    gc_free(overwritten);
  }
  if (p->buffer) update_buffer(p, at, bytes, n);
  p->position = at + (int64_t)n;
  if (p->position > p->size) p->size = p->position;
  Value v;
  init_integer(&v, p->size);
  set_object_field(port, "size", &v);
}

// The port is closed whatever happens; a failure the system reports on
// closing (data it could not write after all) raises "cannot-write".
void file_port_close(Value* port, Port* p) {
  int err = 0;
  if (p->fd >= 0 && close(p->fd) != 0 && errno != EINTR) err = errno;
  p->fd = -1;
  p->buffer = nullptr;
  p->buffer_len = p->buffer_cap = 0;
  struct stat st;
  if (p->host_name && stat(p->host_name, &st) == 0) {
    Value v;
    init_integer(&v, (int64_t)st.st_size);
    set_object_field(port, "size", &v);
  }
  if (err) {
    p->closed = true;
    raise_cannot_write(p->host_name ? p->host_name : "", err);
  }
}

}  // namespace zorva
