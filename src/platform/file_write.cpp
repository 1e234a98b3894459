// Whole-file replacement, appends that undo themselves, and full writes
// (see file_write.h for the rules).
#include "platform/file_write.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zorva {

namespace {

// Holds SIGPIPE and SIGXFSZ back while bytes are written, and takes off the
// pending set any that the writing raised: the write then fails with EPIPE or
// EFBIG instead of the signal ending the process. The process's own handling
// of both signals stays as it was.
struct WriteSignalHold {
  sigset_t held, old, pending_before;
  WriteSignalHold() {
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigpending(&pending_before);
    pthread_sigmask(SIG_BLOCK, &held, &old);
  }
  ~WriteSignalHold() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&pending, sig) != 1 || sigismember(&pending_before, sig) == 1) continue;
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      timespec zero = {0, 0};
      sigtimedwait(&one, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

// Failures that mean the file cannot be made or opened at all, as opposed to
// a failure of the writing itself.
bool is_open_failure(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EROFS:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ENXIO:
    case ETXTBSY: return true;
    default: return false;
  }
}

// Opens without waiting on a FIFO that has no reader; blocking afterwards.
int open_for_writing(const char* path, int flags) {
  int fd = open(path, flags | O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool read_all(const char* path, std::string& into) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    into.append(buf, (size_t)got);
  }
  close(fd);
  return true;
}

// A name for the temporary file beside the target that no other writer
// picks: hidden, after the target's own name (cut so it stays a legal name).
std::string temp_name(const std::string& target, unsigned attempt) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long tag = (unsigned long)getpid() * 2654435761ul ^ (unsigned long)now.tv_nsec ^ attempt * 40503ul;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; i++, tag /= 36) suffix += digits[tag % 36];
  return dir + "." + base + "." + suffix + ".part";
}

}  // namespace

int write_fully(int fd, int64_t offset, const void* bytes, size_t n) {
  if (fd < 0) return EBADF;
  WriteSignalHold hold;
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < n) {
    ssize_t put =
        offset >= 0 ? pwrite(fd, p + done, n - done, (off_t)(offset + (int64_t)done)) : write(fd, p + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += (size_t)put;
  }
  return 0;
}

// ---- FileReplace -----------------------------------------------------------------

FileReplace::FileReplace(const char* path) : target_(path) {
  struct stat st;
  bool exists = lstat(path, &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // The file the link names is replaced, the link stays.
    char* real = realpath(path, nullptr);
    if (!real) {  // a dangling link: writing through it makes its file
      open_in_place(false);
      return;
    }
    target_ = real;
    free(real);
    exists = stat(target_.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    outcome_.fail(EISDIR, true);
    return;
  }
  if (exists && !S_ISREG(st.st_mode)) {  // devices and pipes take the bytes as they come
    open_in_place(false);
    return;
  }
  // Renaming would replace a file its owner made read-only: refuse as
  // opening it would.
  if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    outcome_.fail(errno, true);
    return;
  }
  for (unsigned attempt = 0; attempt < 64; attempt++) {
    temp_ = temp_name(target_, attempt);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    int err = errno;
    temp_.clear();
    if (exists && (err == EACCES || err == EPERM)) {  // the directory takes no new file
      open_in_place(true);
      return;
    }
    outcome_.fail(err, is_open_failure(err));
    return;
  }
  if (exists) {
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd_, st.st_uid, st.st_gid);
    fchmod(fd_, st.st_mode & 07777);
  }
}

void FileReplace::open_in_place(bool keep_old) {
  in_place_ = true;
  keep_old_ = keep_old && read_all(target_.c_str(), old_contents_);
  fd_ = open_for_writing(target_.c_str(), O_CREAT | O_TRUNC);
  if (fd_ < 0) {
    int err = errno;
    keep_old_ = false;  // nothing was cut
    outcome_.fail(err, is_open_failure(err));
  }
}

FileReplace::~FileReplace() {
  if (!done_) abandon();
}

bool FileReplace::write(const void* bytes, size_t n) {
  if (!outcome_.ok || done_) return false;
  if (int err = write_fully(fd_, -1, bytes, n)) outcome_.fail(err);
  return outcome_.ok;
}

const WriteOutcome& FileReplace::commit() {
  if (done_) return outcome_;
  if (outcome_.ok && !in_place_ && fsync(fd_) != 0) outcome_.fail(errno);
  if (outcome_.ok && fd_ >= 0) {
    int rc = close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) outcome_.fail(errno);
  }
  if (outcome_.ok && !in_place_) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) outcome_.fail(errno);
    else temp_.clear();
  }
  if (!outcome_.ok) abandon();
  done_ = true;
  return outcome_;
}

// Undoes an unfinished write: the temporary goes, and a file written in
// place gets its old contents back.
void FileReplace::abandon() {
  if (in_place_ && keep_old_) {
    int fd = fd_ >= 0 ? fd_ : open_for_writing(target_.c_str(), 0);
    if (fd >= 0 && ftruncate(fd, 0) == 0) write_fully(fd, 0, old_contents_.data(), old_contents_.size());
    if (fd >= 0 && fd != fd_) close(fd);
    keep_old_ = false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  done_ = true;
}

// ---- Appending -----------------------------------------------------------------------

WriteOutcome append_file(const char* path, const void* bytes, size_t n) {
  WriteOutcome out;
  int fd = open_for_writing(path, O_CREAT | O_APPEND);
  if (fd < 0) {
    out.fail(errno, is_open_failure(errno));
    return out;
  }
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (int err = write_fully(fd, -1, bytes, n)) {
    out.fail(err);
    if (regular) (void)!ftruncate(fd, st.st_size);  // no half-written tail
  }
  if (close(fd) != 0 && errno != EINTR) out.fail(errno);
  return out;
}

}  // namespace zorva
