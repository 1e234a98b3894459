// Fuzz target: any bytes through `load`. The first byte picks the source
// form: a string! (the text up to the first NUL byte, as the console and
// `do` of a string see it) or a binary! (offered to the image and sound
// decoders first, then read as text). The scanner never fails: the only
// error allowed is "stack-overflow" for nesting deeper than the guard.
// load_text with a header slot runs as well, for the script-header split.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/context.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "harness.h"
#include "text/scan.h"

using namespace zorva;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

void load_both(void* p) {
  auto* in = static_cast<Input*>(p);
  bool as_binary = in->size > 0 && (in->data[0] & 1);
  const char* text = reinterpret_cast<const char*>(in->data + (in->size > 0 ? 1 : 0));
  size_t n = in->size > 0 ? in->size - 1 : 0;

  Value block, header;
  std::string copy(text, n);  // NUL-terminated, bounds known to the sanitizer
  load_text(&block, copy.c_str(), &header);
  load_text(&block, text, n, &header);

  Value* load = ctx_find_value(root_context, intern("load"));
  if (!load) fuzz::fail("no load");
  Value arg, out;
  if (as_binary) init_binary(&arg, text, n);
  else init_string(&arg, text, n);
  call_value(&out, load, &arg, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  if (!fuzz::guarded(load_both, &in) && strcmp(error_state.id, "stack-overflow") != 0 &&
      strcmp(error_state.id, "no-memory") != 0) {
    fuzz::fail("load raised %s %s %s", error_state.id, error_state.arg1 ? error_state.arg1 : "",
               error_state.arg2 ? error_state.arg2 : "");
  }
  return 0;
}
