// enbase and debase: bytes to base-2, base-16 or base-64 text and back. The
// encoders and the lenient decoder are the shared ones of the text layer; this
// file only picks the input bytes and the base. A binary! is encoded whole,
// text from its position; only a string! is decoded.
#include "core/series.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/byte_view.h"
#include "text/base_encode.h"

namespace zorva {

// The base is /base's argument when that is an integer!, else 64; the /base
// flag itself is not consulted.
static int chosen_base(const Value* base) {
  if (base->type == T_INTEGER) {
    if (base->u.i == 16) return 16;
    if (base->u.i == 2) return 2;
  }
  return 64;
}

ZNATIVE(enbase) {
  const Value* v = &args[0];
  ByteView in = v->type == T_BINARY || v->type == T_STRING ? bytes_binary_whole(v) : ByteView{nullptr, 0};
  int base = chosen_base(args.ref_arg(REF(base)));
  size_t out_len = base == 16 ? in.n * 2 : base == 2 ? in.n * 8 : (in.n + 2) / 3 * 4;
  if (out_len > (size_t)SERIES_MAX) raise_error("out-of-range", "enbase");
  Series* s = series_make(SK_CHARS, (int64_t)out_len);
  if (base == 16) encode_base16(s, in.p, in.n);
  else if (base == 2) encode_base2(s, in.p, in.n);
  else encode_base64(s, in.p, in.n);
  init_series(result, T_STRING, s);
}

ZNATIVE(debase) {
  const Value* v = &args[0];
  int base = chosen_base(args.ref_arg(REF(base)));
  if (v->type != T_STRING) {
    init_series(result, T_BINARY, series_make(SK_BYTES, 1));
    return;
  }
  ByteView in = bytes_from_position(v);
  Series* s = decode_base(reinterpret_cast<const char*>(in.p ? in.p : (const uint8_t*)""), in.n, base);
  init_series(result, T_BINARY, s);
}

}  // namespace zorva
