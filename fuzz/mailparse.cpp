// Fuzz target: the protocols module's parsers of mail text (parse-header,
// import-email, parse-email-addrs, parse-idate) and to-idate of what
// parse-idate reads, on arbitrary bytes. A script error is an answer; a
// crash, a sanitizer report or a hang is a finding, and so is a date that
// parse-idate reads but that does not read back the same through to-idate.
#include <cstdio>
#include <cstring>
#include <string>
#include "eval/error.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  std::string code = "s: to-string #{";
  for (size_t i = 0; i < size; i++) {
    code += hex[data[i] >> 4];
    code += hex[data[i] & 15];
  }
  code +=
      "} h: attempt [parse-header none s] m: attempt [import-email s] a: attempt [parse-email-addrs s] "
      "d: attempt [parse-idate s] if date? d [if d <> parse-idate to-idate d [cause-error 'user 'fuzz-finding "
      "\"to-idate\"]]";
  if (fuzz::verbose()) fprintf(stderr, ">> %s\n", code.c_str());
  if (!fuzz::run_source(code.data(), code.size()) && zorva::error_state.id &&
      strcmp(zorva::error_state.id, "fuzz-finding") == 0)
    fuzz::fail("an internet date did not read back the same through to-idate");
  return 0;
}
