// compress and decompress. The stored form is a zlib stream (deflate, level 6)
// followed by the uncompressed length as four bytes, least significant first.
// Decompression reads only the deflate blocks after the two header bytes and
// stops at the final block: the Adler-32 value and the length trailer are not
// trusted, so a damaged trailer cannot make the decoder misbehave; the trailer
// serves only as a bounded hint for the first output allocation.
#include <zlib.h>
#include "core/gc.h"
#include "core/series.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/byte_view.h"

namespace zorva {

ZNATIVE(compress) {
  const Value* v = &args[0];
  if (v->type != T_BINARY && v->type != T_STRING) {
    *result = *v;
    return;
  }
  ByteView in = bytes_binary_whole(v);
  uLong bound = compressBound((uLong)in.n);
  if (bound + 4 > (uLong)SERIES_MAX) return;  // cannot be held: none
  Bytef* out = static_cast<Bytef*>(gc_alloc_atomic(bound + 4));
  uLongf out_len = bound;
  static const Bytef empty = 0;
  if (compress2(out, &out_len, in.p ? in.p : &empty, (uLong)in.n, 6) != Z_OK) return;
  uint32_t n = (uint32_t)in.n;
  for (int i = 0; i < 4; i++) out[out_len + i] = (Bytef)(n >> (8 * i));
  init_binary(result, out, out_len + 4);
}

// Inflates raw deflate data into a new characters series; null when the data
// is malformed or ends before its final block.
static Series* inflate_blocks(const uint8_t* p, size_t n, size_t hint) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return nullptr;
  Series* s = series_make(SK_CHARS, (int64_t)(hint < 64 ? 64 : hint));
  zs.next_in = const_cast<Bytef*>(p);
  zs.avail_in = (uInt)n;
  int rc = Z_OK;
  for (;;) {
    if (s->length == s->capacity) {
      if (s->capacity >= SERIES_MAX) {
        inflateEnd(&zs);
        raise_error("out-of-range", "decompress");
      }
      series_reserve(s, (int64_t)s->capacity * 2);
    }
    zs.next_out = series_bytes(s) + s->length;
    zs.avail_out = (uInt)(s->capacity - s->length);
    uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    s->length += (int32_t)(before - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;  // malformed or truncated
    if (zs.avail_in == 0 && zs.avail_out != 0) {
      rc = Z_BUF_ERROR;
      break;
    }  // input ended early
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return nullptr;
  series_chars(s)[s->length] = 0;
  return s;
}

ZNATIVE(decompress) {
  const Value* v = &args[0];
  if (v->type != T_BINARY) {
    *result = *v;
    return;
  }
  ByteView in = bytes_binary_whole(v);
  if (in.n < 2 || in.p[0] != 0x78) return;
  // The trailer of well-formed data names the output size; cap the hint so
  // that a forged trailer cannot demand a huge first allocation.
  size_t hint = 0;
  if (in.n >= 6) {
    const uint8_t* t = in.p + in.n - 4;
    hint = (size_t)t[0] | (size_t)t[1] << 8 | (size_t)t[2] << 16 | (size_t)t[3] << 24;
    size_t cap = in.n * 8 + 1024;
    if (hint > cap) hint = cap;
  }
  Series* s = inflate_blocks(in.p + 2, in.n - 2, hint);
  if (s) init_series(result, T_STRING, s);
}

}  // namespace zorva
