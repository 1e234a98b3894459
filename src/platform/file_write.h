// Writing files so that a failure never costs the data already there.
//
// A whole-file write (FileReplace) puts the new contents in a temporary file
// beside the target, flushes it to the disk and renames it over the target
// only when every byte is written: a full disk, a file-size limit or an
// interruption leaves the old file as it was and no temporary behind. The new
// file keeps the old one's permission bits (a new file gets the usual mode
// under the process's umask). Targets that cannot be replaced by renaming are
// written in place: devices, pipes and dangling links (nothing to keep), and a
// writable file in a directory where no file can be made, whose old contents
// are held in memory and put back when the write fails.
//
// An append (append_file) that fails cuts the file back to its old length.
//
// Every failure keeps the errno of its first cause, and says whether it was
// the file that could not be made or opened at all (no such directory, no
// permission: callers may stay quiet about those) or the writing that failed
// (no space, size limit, I/O error: always worth reporting). While bytes are
// written, SIGPIPE and SIGXFSZ are held back, so that a reader that went away
// or a file-size limit gives a failed write instead of ending the process.
#pragma once
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorva {

// The outcome of a write: ok, or errno with the kind of failure.
struct WriteOutcome {
  bool ok = true;
  bool cannot_open = false;  // the file could not be made or opened at all
  int error = 0;  // errno of the first failure
  explicit operator bool() const { return ok; }
  void fail(int err, bool at_open = false) {
    if (!ok) return;
    ok = false;
    cannot_open = at_open;
    error = err;
  }
};

class FileReplace {
 public:
  explicit FileReplace(const char* path);
  ~FileReplace();  // an unfinished replacement removes its temporary file
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;

  // Appends bytes to the new contents; false once anything has failed.
  bool write(const void* bytes, size_t n);
  // Flushes the new contents and puts them in place of the old.
  const WriteOutcome& commit();
  const WriteOutcome& outcome() const { return outcome_; }

 private:
  void open_in_place(bool keep_old);
  void abandon();
  std::string target_, temp_;
  int fd_ = -1;
  bool in_place_ = false;
  std::string old_contents_;  // in place: what to put back on failure
  bool keep_old_ = false;
  bool done_ = false;
  WriteOutcome outcome_;
};

// Writes all n bytes at offset (or at the descriptor's position when offset
// is negative), retrying interrupted and short writes. Returns 0 on success,
// else the errno of the failure.
int write_fully(int fd, int64_t offset, const void* bytes, size_t n);

// Appends bytes to the file at path (created when missing); on failure the
// file is cut back to the length it had.
WriteOutcome append_file(const char* path, const void* bytes, size_t n);

}  // namespace zorva
