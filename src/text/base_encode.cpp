// Base-2, base-16 and base-64 text encodings of bytes. Encoders append to a
// characters series in one reservation (the output length is known up front),
// so the molder and enbase never grow the series byte by byte. The decoder is
// lenient by design: characters outside the alphabet of the base are skipped
// (base 64, base 2) or read as 0 (base 16), so it never rejects its input.
#include "text/base_encode.h"

namespace zorva {

static const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char hex_upper[] = "0123456789ABCDEF";

// Reserves room for n more characters and returns where they go.
static char* reserve_chars(Series* out, size_t n) {
  series_reserve(out, (int64_t)out->length + (int64_t)n);
  series_written(out, out->length, (int64_t)n);
  return series_chars(out) + out->length;
}

static void commit_chars(Series* out, size_t n) {
  out->length += (int32_t)n;
  series_chars(out)[out->length] = 0;
}

void encode_base64(Series* out, const uint8_t* p, size_t n) {
  size_t len = (n + 2) / 3 * 4;
  if (!len) return;
  char* w = reserve_chars(out, len);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
    *w++ = b64_alphabet[v >> 18];
    *w++ = b64_alphabet[(v >> 12) & 63];
    *w++ = b64_alphabet[(v >> 6) & 63];
    *w++ = b64_alphabet[v & 63];
  }
  if (i < n) {
    uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0);
    *w++ = b64_alphabet[v >> 18];
    *w++ = b64_alphabet[(v >> 12) & 63];
    *w++ = i + 1 < n ? b64_alphabet[(v >> 6) & 63] : '=';
    *w++ = '=';
  }
  commit_chars(out, len);
}

void encode_base16(Series* out, const uint8_t* p, size_t n) {
  if (!n) return;
  char* w = reserve_chars(out, n * 2);
  for (size_t i = 0; i < n; i++) {
    *w++ = hex_upper[p[i] >> 4];
    *w++ = hex_upper[p[i] & 15];
  }
  commit_chars(out, n * 2);
}

void encode_base2(Series* out, const uint8_t* p, size_t n) {
  if (!n) return;
  char* w = reserve_chars(out, n * 8);
  for (size_t i = 0; i < n; i++)
    for (int bit = 7; bit >= 0; bit--) *w++ = (p[i] >> bit) & 1 ? '1' : '0';
  commit_chars(out, n * 8);
}

static int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static int b64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Series* decode_base(const char* text, size_t n, int base) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  if (base == 16) {
    Series* s = series_make(SK_BYTES, (int64_t)(n / 2));
    uint8_t* w = series_bytes(s);
    // A trailing odd character is ignored; a non-digit counts as 0.
    for (size_t i = 0; i + 1 < n; i += 2) {
      int hi = hex_value(t[i]), lo = hex_value(t[i + 1]);
      *w++ = (uint8_t)((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
    }
    s->length = (int32_t)(n / 2);
    return s;
  }
  if (base == 2) {
    Series* s = series_make(SK_BYTES, (int64_t)(n / 8));
    uint8_t* w = series_bytes(s);
    unsigned acc = 0, bits = 0;
    for (size_t i = 0; i < n; i++) {
      if (t[i] != '0' && t[i] != '1') continue;
      acc = acc << 1 | (t[i] - '0');
      if (++bits == 8) {
        *w++ = (uint8_t)acc;
        s->length++;
        acc = bits = 0;
      }
    }
    return s;
  }
  Series* s = series_make(SK_BYTES, (int64_t)(n * 3 / 4));
  uint8_t* w = series_bytes(s);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; i++) {
    int v = b64_value(t[i]);
    if (v < 0) continue;
    acc = (acc << 6 | (uint32_t)v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *w++ = (uint8_t)(acc >> bits);
      s->length++;
    }
  }
  return s;
}

}  // namespace zorva
