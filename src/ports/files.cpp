// read and write of files, directories and ports, and the file-system natives
// (exists?, size?, dir?, make-dir, rename, delete). Files are read and
// written whole through plain descriptors; url! sources and destinations go
// to the protocol clients through net_hooks, and block! and object! specs are
// reduced as open_port reduces them. Failures are quiet (none!, or the
// argument back) except a directory named without its trailing slash, which
// raises "cannot-open", a read over the size of the largest series
// ("out-of-range") and a write that fails once the file is open
// ("cannot-write": never a half-written file reported as written).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/gc.h"
#include "eval/error.h"
#include "eval/function.h"
#include "platform/file_write.h"
#include "platform/host_path.h"
#include "ports/port.h"
#include "text/load.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

static std::string value_text(const Value* v) {
  size_t n;
  const char* t = text_from(v, &n);
  return std::string(t, n);
}

// The /part count of read and write: an integer! (at least 0); -1 when absent.
static int64_t part_size(NativeArgs& args, RefId part_ref) {
  Value* part;
  return args.ref(part_ref, &part) ? part_limit_of(part) : -1;
}

// ---- Directories -----------------------------------------------------------------

// The entries of a directory as file! values, subdirectories with a trailing
// slash, "." and ".." left out; false when it cannot be listed.
bool list_directory(Value* out, const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  init_block(out);
  std::string base = path;
  if (!base.empty() && !is_path_separator(base.back())) base += '/';
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      is_dir = stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::string text = name;
    if (is_dir) text += '/';
    Value f;
    init_text(&f, T_FILE, text.data(), text.size());
    series_append_value(out->u.ser, &f);
  }
  closedir(dir);
  return true;
}

// ---- Reading -----------------------------------------------------------------------

// Opens a host file for reading without waiting on a FIFO that has no writer.
static int open_for_reading(const char* host) {
  int fd = open(host, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

static void read_file(Value* out, const std::string& name, NativeArgs& args) {
  init_none(out);
  std::string host;
  if (!resolve_file_name(host, name)) return;
  struct stat st = {};
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!names_directory(host) && !names_directory(name)) raise_error("cannot-open", host.c_str());
    if (!list_directory(out, host.c_str())) init_none(out);
    return;
  }
  int fd = open_for_reading(host.c_str());
  if (fd < 0) return;
  int64_t limit = part_size(args, REF_IN(native_read, part));
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && limit < 0 && st.st_size > SERIES_MAX) {
    close(fd);
    raise_error("out-of-range", "read", host.c_str());
  }
  Series* bytes = series_make(SK_BYTES, S_ISREG(st.st_mode) && st.st_size > 0 ? st.st_size : 4096);
  if (limit >= 0) {
    fd_read_into(fd, -1, bytes, limit);
  } else if (!fd_read_to_end(fd, bytes, SERIES_MAX)) {
    // A device or pipe that gives more than a series holds: refused as a
    // regular file of that size is, not cut short.
    close(fd);
    raise_error("out-of-range", "read", host.c_str());
  }
  close(fd);
  const uint8_t* b = series_bytes(bytes);
  size_t n = (size_t)bytes->length;
  if (args.ref(REF_IN(native_read, lines))) split_lines(out, b, n);
  else if (args.ref(REF_IN(native_read, binary))) init_series(out, T_BINARY, bytes);
  else init_string(out, reinterpret_cast<const char*>(b), n);
}

static bool read_url(Value* out, const Value* url, NativeArgs& args, const PortSpec* spec = nullptr) {
  init_none(out);
  if (net_hooks.read_url)
    return net_hooks.read_url(out, url, args.ref(REF_IN(native_read, lines)), args.ref(REF_IN(native_read, binary)),
                              spec);
  return load_hooks.read_url && load_hooks.read_url(out, url);
}

static bool is_scheme(const PortSpec& spec, const char* name) { return strcasecmp(spec.scheme.c_str(), name) == 0; }

static bool is_stream_scheme(const PortSpec& spec) {
  return is_scheme(spec, "tcp") || is_scheme(spec, "udp") || is_scheme(spec, "console");
}

// The url! a spec with another scheme stands for.
static void spec_url(Value* out, const PortSpec& spec) {
  std::string info;
  if (!spec.user.empty() && !spec.pass.empty()) info = spec.user + ":" + spec.pass + "@";
  else if (!spec.user.empty()) info = spec.user + "@";
  std::string text = spec.scheme + "://" + info + spec.host;
  if (spec.port_id > 0) text += ":" + std::to_string(spec.port_id);
  text += spec.path + spec.target;
  init_text(out, T_URL, text.data(), text.size());
}

ZNATIVE(read) {
  Value source = *&args[0];
  init_none(result);
  if (Port* p = port_record(&source)) {
    port_read(result, &source, p, part_size(args, REF(part)));
    return;
  }
  switch (source.type) {
    case T_FILE:
    case T_STRING: read_file(result, value_text(&source), args); return;
    case T_URL: read_url(result, &source, args); return;
    case T_BLOCK:
    case T_OBJECT: {
      PortSpec spec;
      if (!reduce_port_spec(spec, &source)) return;
      if (is_scheme(spec, "file")) {
        read_file(result, spec_file_name(spec), args);
      } else if (is_stream_scheme(spec)) {
        Value port;
        open_port(&port, &source, OpenFlags{});
        if (Port* p = port_record(&port)) {
          port_read(result, &port, p, part_size(args, REF(part)));
          port_close(&port, p);
        }
      } else {
        Value url;
        spec_url(&url, spec);
        read_url(result, &url, args, &spec);
      }
      return;
    }
    default: return;
  }
}

// ---- Writing -----------------------------------------------------------------------

// The bytes `write` puts in a file: /lines writes each element of a block
// (or the one value) formed and followed by LF; a string! from its position
// and a binary! from its head, at most /part bytes; anything else molded.
static void bytes_to_write(const Value* value, NativeArgs& args, const uint8_t** bytes, size_t* n) {
  Value keep = *value;
  if (args.ref(REF_IN(native_write, lines))) {
    Series* out = series_make(SK_CHARS, 256);
    out->tail_break |= SERIES_SOLE;  // private: grows without keeping old buffers
    if (keep.type == T_BLOCK && keep.u.ser) {
      Series* s = keep.u.ser;
      for (int32_t i = keep.index < 0 ? 0 : keep.index; i < s->length; i++) {
        Value e = *series_at(s, i);
        mold_value(out, &e, false);
        out_byte(out, '\n');
      }
    } else {
      mold_value(out, &keep, false);
      out_byte(out, '\n');
    }
    *bytes = series_bytes(out);
    *n = (size_t)out->length;
  } else if ((keep.type == T_STRING || keep.type == T_BINARY) && keep.u.ser) {
    *bytes = reinterpret_cast<const uint8_t*>(text_from(&keep, n));
    int64_t limit = part_size(args, REF_IN(native_write, part));
    if (limit >= 0 && (size_t)limit < *n) *n = (size_t)limit;
  } else {
    const char* text = mold_to_text(&keep, true);
    *bytes = reinterpret_cast<const uint8_t*>(text);
    *n = strlen(text);
  }
}

// False when the file cannot be made or opened (write's quiet none); a write
// that fails raises "cannot-write". A whole-file write replaces the file only
// once every byte is written; a failed append leaves the file as it was.
static bool write_file(const std::string& name, const Value* value, NativeArgs& args) {
  std::string host;
  if (!resolve_file_name(host, name)) return false;
  const uint8_t* bytes;
  size_t n;
  bytes_to_write(value, args, &bytes, &n);
  if (args.ref(REF_IN(native_write, append)))
    return check_file_written(host.c_str(), append_file(host.c_str(), bytes, n));
  FileReplace file(host.c_str());
  file.write(bytes, n);
  return check_file_written(host.c_str(), file.commit());
}

static bool write_url(Value* out, const Value* url, const Value* value, NativeArgs& args) {
  init_none(out);
  return net_hooks.write_url && net_hooks.write_url(out, url, value, args.ref(REF_IN(native_write, append)));
}

ZNATIVE(write) {
  Value dest = *&args[0];
  Value value = *&args[1];
  init_none(result);
  if (Port* p = port_record(&dest)) {
    port_write(&dest, p, &value);
    *result = dest;
    return;
  }
  if (is_sound_port(&dest)) {
    sound_port_insert(&dest, &value);
    *result = dest;
    return;
  }
  switch (dest.type) {
    case T_FILE:
    case T_STRING:
      if (write_file(value_text(&dest), &value, args)) *result = dest;
      return;
    case T_URL: write_url(result, &dest, &value, args); return;
    case T_BLOCK:
    case T_OBJECT: {
      PortSpec spec;
      if (!reduce_port_spec(spec, &dest)) return;
      if (is_scheme(spec, "file")) {
        if (write_file(spec_file_name(spec), &value, args)) *result = dest;
      } else if (is_stream_scheme(spec)) {
        Value port;
        open_port(&port, &dest, OpenFlags{});
        if (Port* p = port_record(&port)) {
          port_write(&port, p, &value);
          port_close(&port, p);
          *result = dest;
        }
      } else {
        Value url;
        spec_url(&url, spec);
        write_url(result, &url, &value, args);
      }
      return;
    }
    default: return;
  }
}

// ---- File-system natives -------------------------------------------------------------

// The host name of a file! or string! argument; false for other values.
static bool host_name_of(std::string& host, const Value* v) {
  if (!(v->type == T_FILE || v->type == T_STRING) || !v->u.ser) return false;
  return resolve_file_name(host, value_text(v));
}

static mode_t permission_bit(const char* mode) {
  static const struct {
    const char* name;
    mode_t bit;
  } bits[] = {{"owner-read", S_IRUSR}, {"owner-write", S_IWUSR}, {"owner-execute", S_IXUSR},
              {"group-read", S_IRGRP}, {"group-write", S_IWGRP}, {"group-execute", S_IXGRP},
              {"world-read", S_IROTH}, {"world-write", S_IWOTH}, {"world-execute", S_IXOTH}};
  for (const auto& b : bits)
    if (strcasecmp(b.name, mode) == 0) return b.bit;
  return 0;
}

bool file_mode_set(const Value* file, const char* mode, bool on) {
  std::string host;
  struct stat st;
  mode_t bit = permission_bit(mode);
  if (!bit || file->type != T_FILE || !host_name_of(host, file) || stat(host.c_str(), &st) != 0) return false;
  mode_t want = on ? (st.st_mode | bit) : (st.st_mode & ~bit);
  return chmod(host.c_str(), want & 07777) == 0;
}

bool file_mode_get(const Value* file, const char* mode, bool* on) {
  std::string host;
  struct stat st;
  mode_t bit = permission_bit(mode);
  if (!bit || file->type != T_FILE || !host_name_of(host, file) || stat(host.c_str(), &st) != 0) return false;
  *on = (st.st_mode & bit) != 0;
  return true;
}

ZNATIVE(exists_q) {
  std::string host;
  struct stat st;
  init_logic(result, host_name_of(host, &args[0]) && stat(host.c_str(), &st) == 0);
}

ZNATIVE(size_q) {
  std::string host;
  struct stat st;
  if (host_name_of(host, &args[0]) && stat(host.c_str(), &st) == 0) init_integer(result, st.st_size);
}

ZNATIVE(dir_q) {
  const Value* v = &args[0];
  init_logic(result, false);
  if (v->type == T_URL) {
    size_t n;
    const char* t = text_from(v, &n);
    bool answer = false;
    bool ftp = (n >= 6 && strncasecmp(t, "ftp://", 6) == 0) || (n >= 7 && strncasecmp(t, "ftps://", 7) == 0);
    if (ftp && net_hooks.ftp_dir && net_hooks.ftp_dir(&answer, v)) init_logic(result, answer);
    return;
  }
  std::string host;
  struct stat st;
  if (host_name_of(host, v) && stat(host.c_str(), &st) == 0) init_logic(result, S_ISDIR(st.st_mode));
}

ZNATIVE(make_dir) {
  const Value* v = &args[0];
  *result = *v;
  std::string host;
  if (!host_name_of(host, v)) return;
  if (args.ref(REF(deep)))
    for (size_t i = 1; i < host.size(); i++)
      if (is_path_separator(host[i])) mkdir(host.substr(0, i).c_str(), 0777);
  mkdir(host.c_str(), 0777);
}

ZNATIVE(rename) {
  const Value* from = &args[0];
  const Value* to = &args[1];
  *result = *from;
  if (from->type != T_FILE || to->type != T_FILE) return;
  std::string a, b;
  if (host_name_of(a, from) && host_name_of(b, to)) ::rename(a.c_str(), b.c_str());
}

ZNATIVE(delete) {
  const Value* v = &args[0];
  *result = *v;
  std::string host;
  if (v->type == T_FILE && host_name_of(host, v)) ::remove(host.c_str());
}

}  // namespace zorva
