// The console port: lines from standard input, text to standard output. It
// reads through the C stdin stream, byte by byte up to the line end, because
// the console loop reads its command lines from the same stream: a line that
// the loop has already buffered must be the next thing a script's `input`
// sees, and the next command line must be what the script left.
#include <cstdio>
#include "ports/port.h"

namespace zorva {

// One line (line end included) of at most `max` bytes onto `into`; -1 at the
// end of input before any byte.
static int64_t read_console_line(Series* into, int64_t max) {
  fflush(stdout);  // a prompt written with prin shows before the wait
  int64_t n = 0;
  while (n < max) {
    int c = getc(stdin);
    if (c == EOF) break;
    series_append_byte(into, (uint8_t)c);
    n++;
    if (c == '\n') break;
  }
  if (n == 0 && feof(stdin)) return -1;
  return n;
}

void open_console_port(Value* out) {
  Port* p;
  make_port_object(out, PK_CONSOLE, &p);
  add_state_object(out, 0x480203, 1, "\r\n");
}

void console_port_read(Value* out, Port* p) {
  Series* line = series_make(SK_BYTES, 128);
  if (read_console_line(line, 4095) < 0) {
    init_none(out);
    clearerr(stdin);  // a later read may find new input (a terminal after ^D)
    return;
  }
  port_bytes_value(out, p, series_bytes(line), (size_t)line->length);
}

void console_port_write(const uint8_t* bytes, size_t n) {
  fwrite(bytes, 1, n, stdout);
  fflush(stdout);
}

int64_t console_port_read_raw(Series* into, int64_t max) {
  if (max > 4095) max = 4095;
  int64_t n = read_console_line(into, max);
  if (n < 0) clearerr(stdin);
  return n < 0 ? 0 : n;
}

}  // namespace zorva
