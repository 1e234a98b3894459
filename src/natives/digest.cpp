// MD5 (RFC 1321), SHA-1 (RFC 3174), HMAC (RFC 2104), CRC-24, the Internet
// checksum and the lookup2 table hash. The two digests share one block buffer
// (feed, pad, put_words below): bytes gather in a 64-byte buffer and every
// full block is compressed at once; final() pads with 0x80, zeros and the bit
// length (little-endian for MD5, big-endian for SHA-1). The compression step
// is passed as a lambda, so each digest's buffering compiles to a direct call.
#include "natives/digest.h"
#include <cstring>

namespace zorva {

static inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// --- the shared block buffer ------------------------------------------------

// Feeds n bytes: completes the buffered block first, then compresses every
// full block straight from p and keeps the rest. compress(block) takes 64 bytes.
template <class Compress>
static void feed(BlockBuffer& b, const uint8_t* p, size_t n, Compress compress) {
  // Returning before any other step means p is never read or copied when n is zero, so an empty
  // update leaves the buffer and total untouched.
  if (!n) return;
  // total & 63 is how many bytes already sit in buf waiting for a full block; total is counted
  // before compression, so it is also the whole message length.
  size_t used = b.total & 63;
  b.total += n;
  if (used) {
    // take is the smaller of the free space in buf and n; for example, used 60 and n 10 gives take
    // 4, one compression of buf, then 6 bytes copied to the front of buf.
    size_t take = 64 - used < n ? 64 - used : n;
    memcpy(b.buf + used, p, take);
    p += take;
    n -= take;
    // The block is still partial, so all of the input now sits in buf and nothing may be
    // compressed yet.
    if (used + take < 64) return;
    compress(b.buf);
  }
  // Whole blocks are compressed straight from the caller's memory without copying; only the tail
  // under 64 bytes is kept.
  for (; n >= 64; p += 64, n -= 64) compress(p);
  if (n) memcpy(b.buf, p, n);
}

// The final padding: 0x80, zeros up to 56 bytes into a block, then the
// message length in bits in eight bytes of the digest's byte order.
template <class Compress>
static void pad(BlockBuffer& b, bool big_endian, Compress compress) {
  // The bit length is read before feeding the padding, because feed adds padlen + 8 to total.
  uint64_t bits = b.total * 8;
  // 72 bytes is the largest tail: with used 56, padlen is 64, and the 8 length bytes follow it.
  uint8_t tail[72] = {0x80};
  size_t used = b.total & 63;
  // Worked cases: used 55 gives padlen 1, so 9 more bytes fill one block; used 60 gives padlen 60,
  // so 68 bytes end exactly at two blocks.
  size_t padlen = (used < 56 ? 56 : 120) - used;
  // Big-endian puts the top byte of bits first (SHA-1); little-endian puts the lowest byte first
  // (MD5).
  for (int i = 0; i < 8; i++) tail[padlen + i] = (uint8_t)(bits >> (big_endian ? 56 - 8 * i : 8 * i));
  feed(b, tail, padlen + 8, compress);
}

// The state words as the digest's bytes, four bytes a word.
static void put_words(const uint32_t* h, int words, bool big_endian, uint8_t* out) {
  // Each state word becomes four output bytes in the digest's byte order, so out must hold 4 *
  // words bytes.
  for (int i = 0; i < words; i++)
    for (int j = 0; j < 4; j++) out[4 * i + j] = (uint8_t)(h[i] >> (big_endian ? 24 - 8 * j : 8 * j));
}

// --- MD5 -------------------------------------------------------------------

static const uint32_t md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
static const uint8_t md5_s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static void md5_block(uint32_t h[4], const uint8_t* p) {
  uint32_t m[16];
  // MD5 reads the block as sixteen little-endian 32-bit words.
  for (int i = 0; i < 16; i++)
    m[i] =
        (uint32_t)p[4 * i] | (uint32_t)p[4 * i + 1] << 8 | (uint32_t)p[4 * i + 2] << 16 | (uint32_t)p[4 * i + 3] << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  // There are four rounds of sixteen steps; g picks the message word for each step. For example,
  // step 16 uses (5*16+1)&15 = 1.
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The four state words rotate one place each step, and only b takes the mixed value.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + md5_k[i] + m[g], md5_s[i]);
    a = t;
  }
  // The block's result is added onto the running state, so every block depends on all earlier
  // ones.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

void Md5::init() {
  h[0] = 0x67452301;
  h[1] = 0xefcdab89;
  h[2] = 0x98badcfe;
  h[3] = 0x10325476;
  // final does not reset total, so init must run again before the object hashes another message.
  blocks.total = 0;
}

void Md5::update(const uint8_t* p, size_t n) {
  // The lambda calls md5_block on this object's state for each full 64-byte block that feed hands
  // it.
  feed(blocks, p, n, [this](const uint8_t* block) { md5_block(h, block); });
}

void Md5::final(uint8_t out[16]) {
  pad(blocks, false, [this](const uint8_t* block) { md5_block(h, block); });
  put_words(h, 4, false, out);
}

// --- SHA-1 -----------------------------------------------------------------

static void sha1_block(uint32_t h[5], const uint8_t* p) {
  uint32_t w[80];
  // SHA-1 reads the block as big-endian words, the opposite of MD5.
  for (int i = 0; i < 16; i++)
    w[i] =
        (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | (uint32_t)p[4 * i + 3];
  // The 16 block words are stretched to 80 schedule words, each the one-bit rotation of an XOR of
  // four earlier words.
  for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // t becomes the new a, and the old a, b, c and d shift down into b through e, with b rotated
    // by 30 bits.
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void Sha1::init() {
  h[0] = 0x67452301;
  h[1] = 0xEFCDAB89;
  h[2] = 0x98BADCFE;
  h[3] = 0x10325476;
  h[4] = 0xC3D2E1F0;
  blocks.total = 0;
}

void Sha1::update(const uint8_t* p, size_t n) {
  feed(blocks, p, n, [this](const uint8_t* block) { sha1_block(h, block); });
}

void Sha1::final(uint8_t out[20]) {
  pad(blocks, true, [this](const uint8_t* block) { sha1_block(h, block); });
  put_words(h, 5, true, out);
}

// --- one-shot and HMAC -----------------------------------------------------

namespace {
// Either digest behind one small interface, so HMAC is written once.
struct AnyDigest {
  DigestKind kind;
  Md5 md5;
  Sha1 sha1;
  // Only the chosen digest is initialised; the other member is never used afterwards.
  explicit AnyDigest(DigestKind k) : kind(k) {
    if (k == DIGEST_MD5) md5.init();
    else sha1.init();
  }
  void update(const uint8_t* p, size_t n) {
    if (kind == DIGEST_MD5) md5.update(p, n);
    else sha1.update(p, n);
  }
  void final(uint8_t* out) {
    if (kind == DIGEST_MD5) md5.final(out);
    else sha1.final(out);
  }
};
}  // namespace

// out receives digest_size(k) bytes: 16 for MD5 and 20 for SHA-1.
void digest(DigestKind k, const uint8_t* p, size_t n, uint8_t* out) {
  AnyDigest d(k);
  d.update(p, n);
  d.final(out);
}

void hmac(DigestKind k, const uint8_t* key, size_t key_len, const uint8_t* p, size_t n, uint8_t* out) {
  // The zeroed block pads a short key to 64 bytes; a zero-length key leaves it all zeros.
  uint8_t block[64] = {0};
  // A key longer than 64 bytes is replaced by its digest, and the remaining 44 or 48 bytes stay
  // zero.
  if (key_len > 64) digest(k, key, key_len, block);
  else if (key_len) memcpy(block, key, key_len);
  uint8_t pad[64];
  for (int i = 0; i < 64; i++) pad[i] = block[i] ^ 0x36;
  uint8_t inner[DIGEST_MAX];
  AnyDigest in(k);
  in.update(pad, 64);
  in.update(p, n);
  in.final(inner);
  // The same pad buffer is reused for the outer key, which is computed from block again and not
  // from the inner pad.
  for (int i = 0; i < 64; i++) pad[i] = block[i] ^ 0x5C;
  AnyDigest outer(k);
  outer.update(pad, 64);
  // Only digest_size(k) bytes of inner were written, so only those are fed to the outer hash.
  outer.update(inner, digest_size(k));
  outer.final(out);
}

// --- CRC-24, Internet checksum ---------------------------------------------

static const uint32_t* crc24_table() {
  // The table is filled on the first call and kept in static storage for later calls.
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = i << 16;
      // Each entry shifts the byte MSB-first through the 24-bit register eight times, XORing in
      // the polynomial whenever bit 23 was set.
      for (int b = 0; b < 8; b++) r = ((r << 1) ^ (r & 0x800000 ? 0x864CFB : 0)) & 0xFFFFFF;
      table[i] = r;
    }
    made = true;
  }
  return table;
}

uint32_t crc24(const uint8_t* p, size_t n) {
  // Returning 0 here keeps p[0] from being read when there are no bytes.
  if (n == 0) return 0;
  const uint32_t* table = crc24_table();
  uint32_t reg = (uint32_t)((n + p[0]) & 0xFFFFFF);
  // The top register byte XORed with the input byte picks the table entry that replaces the
  // shifted-out bits.
  for (size_t i = 0; i < n; i++) reg = ((reg << 8) & 0xFFFFFF) ^ table[((reg >> 16) ^ p[i]) & 0xFF];
  return reg;
}

uint32_t internet_checksum(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  // Bytes are summed as big-endian pairs in 64 bits, and the carries are folded in afterwards.
  for (; i + 1 < n; i += 2) sum += (uint32_t)p[i] << 8 | p[i + 1];
  // An odd last byte counts as a high byte: {1, 2, 3} sums to 0x0102 + 0x0300 = 0x0402, and the
  // result is 0xFBFD.
  if (i < n) sum += (uint32_t)p[i] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(~sum & 0xFFFF);
}

// --- lookup2 table hash ----------------------------------------------------

static inline uint8_t hash_fold(uint8_t c) {
  // Lowercase ASCII letters map to uppercase and the listed high bytes map to others, so spellings
  // that differ only in these cases hash alike.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c == 154 || c == 157 || c == 158) return c - 16;
  if ((c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  if (c == 255) return 159;
  return c;
}

// The macro names its arguments many times, so it must only be given plain variables.
#define LOOKUP2_MIX(a, b, c) \
  do { \
    a -= b; \
    a -= c; \
    a ^= (c >> 13); \
    b -= c; \
    b -= a; \
    b ^= (a << 8); \
    c -= a; \
    c -= b; \
    c ^= (b >> 13); \
    a -= b; \
    a -= c; \
    a ^= (c >> 12); \
    b -= c; \
    b -= a; \
    b ^= (a << 16); \
    c -= a; \
    c -= b; \
    c ^= (b >> 5); \
    a -= b; \
    a -= c; \
    a ^= (c >> 3); \
    b -= c; \
    b -= a; \
    b ^= (a << 10); \
    c -= a; \
    c -= b; \
    c ^= (b >> 15); \
  } while (0)

uint32_t table_hash(const uint8_t* p, size_t n) {
  uint32_t a = 0x9E3779B9, b = a, c = a;
  // Each word is four folded bytes, read little-endian.
  auto word = [](const uint8_t* k) {
    return (uint32_t)hash_fold(k[0]) | (uint32_t)hash_fold(k[1]) << 8 | (uint32_t)hash_fold(k[2]) << 16 |
           (uint32_t)hash_fold(k[3]) << 24;
  };
  size_t len = n;
  for (; len >= 12; p += 12, len -= 12) {
    a += word(p);
    b += word(p + 4);
    c += word(p + 8);
    LOOKUP2_MIX(a, b, c);
  }
  // The full length n is added, not the 0 to 11 leftover bytes, before those bytes join a, b and
  // c.
  c += (uint32_t)n;
  // The trailing bytes enter reversed: k[0] is the last remaining byte.
  uint8_t k[11];
  // For the tail "xyz", k[0] is 'Z', k[1] is 'Y' and k[2] is 'X', so a gains 'Z' | 'Y'<<8 |
  // 'X'<<16.
  for (size_t i = 0; i < len; i++) k[i] = hash_fold(p[len - 1 - i]);
  // The cases fall through from the longest tail down; c's lowest byte takes no tail byte and
  // holds only the length bits added above.
  switch (len) {
    case 11: c += (uint32_t)k[10] << 24; [[fallthrough]];
    case 10: c += (uint32_t)k[9] << 16; [[fallthrough]];
    case 9: c += (uint32_t)k[8] << 8; [[fallthrough]];
    case 8: b += (uint32_t)k[7] << 24; [[fallthrough]];
    case 7: b += (uint32_t)k[6] << 16; [[fallthrough]];
    case 6: b += (uint32_t)k[5] << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += (uint32_t)k[3] << 24; [[fallthrough]];
    case 3: a += (uint32_t)k[2] << 16; [[fallthrough]];
    case 2: a += (uint32_t)k[1] << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  LOOKUP2_MIX(a, b, c);
  return c;
}

}  // namespace zorva
