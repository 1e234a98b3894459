// Reading sources whose size is not known beforehand (pipes, devices): the
// readers stop at the size of the largest series and refuse what goes on past
// it, instead of returning the first part as if it were the whole. The limit
// is handed in, so a few bytes stand for two gigabytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/series.h"
#include "eval/error.h"
#include "ports/port.h"
#include "text/load.h"

using namespace zorva;

namespace {

// A pipe whose writing end has given `bytes` and is closed.
int pipe_with(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return -1;
  close(fds[1]);
  return fds[0];
}

std::string raised_id(void (*f)(const char*), const char* arg) {
  ErrorTrap trap;
  try {
    f(arg);
  } catch (ScriptError&) {
    trap.restore();
    return std::string(error_state.id) + " " + (error_state.arg1 ? error_state.arg1 : "");
  }
  return "";
}

}  // namespace

TEST(ReadLimit, PipeReadToItsEndOrRefused) {
  struct Case {
    std::string bytes;
    int64_t max;
    bool whole;
  } cases[] = {{"0123456789", 10, true}, {"0123456789", 11, true}, {"0123456789X", 10, false}, {"", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + " max " + std::to_string(c.max));
    int fd = pipe_with(c.bytes);
    ASSERT_GE(fd, 0);
    Series* into = series_make(SK_BYTES, 4);
    EXPECT_EQ(fd_read_to_end(fd, into, c.max), c.whole);
    if (c.whole) { EXPECT_EQ(std::string((const char*)series_bytes(into), into->length), c.bytes); }
    close(fd);
  }
}

TEST(ReadLimit, WholeFileReaderRefusesMoreThanTheLimit) {
  char path[] = "/tmp/zorva-read-limit-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  size_t n = 0;
  char* text = read_whole_file(path, &n, 10);  // exactly the limit: read whole
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, n), "0123456789");
  EXPECT_EQ(raised_id(
                [](const char* p) {
                  size_t k;
                  read_whole_file(p, &k, 9);
                },
                path),
            "out-of-range read");
  // A device without end: refused at the limit, not cut there.
  EXPECT_EQ(raised_id(
                [](const char* p) {
                  size_t k;
                  read_whole_file(p, &k, 100000);
                },
                "/dev/zero"),
            "out-of-range read");
  unlink(path);
}
