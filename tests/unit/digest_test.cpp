// Digests, HMAC and checksums against published test vectors (RFC 1321,
// RFC 3174 / FIPS 180, RFC 2202, RFC 1071), and the base encodings against
// RFC 4648.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "natives/digest.h"
#include "text/base_encode.h"

using namespace zorva;

namespace {

// Views the string's own bytes as uint8_t, so the pointer is valid only while that string lives
// unchanged.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Lower-case hex, two digits per byte with the high nibble first, so 0xAB becomes "ab" and the
// output is twice n long.
std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The buffer is sized for the largest digest, and only digest_size(k) bytes of it are printed.
std::string digest_hex(DigestKind k, const std::string& data) {
  uint8_t out[DIGEST_MAX];
  digest(k, bytes(data), data.size(), out);
  return hex(out, digest_size(k));
}

std::string hmac_hex(DigestKind k, const std::string& key, const std::string& data) {
  uint8_t out[DIGEST_MAX];
  hmac(k, bytes(key), key.size(), bytes(data), data.size(), out);
  return hex(out, digest_size(k));
}

}  // namespace

TEST(Digest, Md5Rfc1321Suite) {
  const char* cases[][2] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) EXPECT_EQ(digest_hex(DIGEST_MD5, c[0]), c[1]) << c[0];
}

TEST(Digest, Sha1Rfc3174Suite) {
  EXPECT_EQ(digest_hex(DIGEST_SHA1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digest_hex(DIGEST_SHA1, ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(digest_hex(DIGEST_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes run the compression over many full 64-byte blocks; the next vector is ten
  // copies of a 64-char string, 640 bytes.
  EXPECT_EQ(digest_hex(DIGEST_SHA1, std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  std::string rep;
  for (int i = 0; i < 10; i++) rep += "0123456701234567012345670123456701234567012345670123456701234567";
  EXPECT_EQ(digest_hex(DIGEST_SHA1, rep), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

// Feeding the data in uneven pieces must give the one-shot digest: the block
// buffer carries partial blocks across calls.
TEST(Digest, StreamingMatchesOneShot) {
  std::string data;
  // Byte values wrap around through char, giving 300 bytes: four full 64-byte blocks and a 44-byte
  // tail.
  for (int i = 0; i < 300; i++) data += (char)(i * 7 + 3);
  // Sizes of 1 and 3 fill the block buffer bit by bit; 63, 64, 65 and 127 end just before, on or
  // just past a block edge.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u}) {
    Sha1 s;
    s.init();
    Md5 m;
    m.init();
    for (size_t at = 0; at < data.size(); at += piece) {
      // The last piece is cut short: with 127, the pieces are 127, 127 and 46.
      size_t n = std::min(piece, data.size() - at);
      s.update(bytes(data) + at, n);
      m.update(bytes(data) + at, n);
    }
    // Twenty bytes hold the SHA-1 result, and the same buffer is reused for the 16-byte MD5
    // result.
    uint8_t out[20];
    s.final(out);
    EXPECT_EQ(hex(out, 20), digest_hex(DIGEST_SHA1, data)) << piece;
    m.final(out);
    EXPECT_EQ(hex(out, 16), digest_hex(DIGEST_MD5, data)) << piece;
  }
}

TEST(Digest, HmacRfc2202) {
  struct Case {
    std::string key, data, md5, sha1;
  };
  // An empty expected digest means that case is not checked for that algorithm.
  const Case cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", ""},
      {std::string(20, '\x0b'), "Hi There", "", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6", ""},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "", "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      // Keys longer than a block are hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    if (!c.md5.empty()) { EXPECT_EQ(hmac_hex(DIGEST_MD5, c.key, c.data), c.md5) << c.data; }
    if (!c.sha1.empty()) { EXPECT_EQ(hmac_hex(DIGEST_SHA1, c.key, c.data), c.sha1) << c.data; }
  }
}

TEST(Checksum, InternetChecksumRfc1071) {
  // No data sums to zero, and the one's complement of zero is 0xFFFF.
  EXPECT_EQ(internet_checksum(nullptr, 0), 65535u);
  const uint8_t one[] = {0x01};
  // An odd last byte takes the high half of a 16-bit word: 0x0100, whose complement is 0xFEFF.
  EXPECT_EQ(internet_checksum(one, 1), 0xFEFFu);
  // The worked example of RFC 1071: the sum of 0001 f203 f4f5 f6f7 is ddf2.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The complement of 0xddf2 within 16 bits is 0x220d.
  EXPECT_EQ(internet_checksum(rfc, sizeof rfc), (uint32_t)(~0xddf2u & 0xFFFF));
  // A packet whose checksum field holds its checksum sums to zero.
  uint8_t pkt[] = {0x45, 0x00, 0x00, 0x1c, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00};
  uint32_t c = internet_checksum(pkt, sizeof pkt);
  // The checksum was taken with bytes 10 and 11 at zero; storing it there high byte first makes
  // the recomputed checksum 0.
  pkt[10] = (uint8_t)(c >> 8);
  pkt[11] = (uint8_t)c;
  EXPECT_EQ(internet_checksum(pkt, sizeof pkt), 0u);
}

// A bit-at-a-time reference of the same CRC: each byte enters the top of the
// 24-bit register and is shifted out through the polynomial.
static uint32_t crc24_bitwise(const std::string& s) {
  if (s.empty()) return 0;
  // The register starts at the length plus the first byte, kept to 24 bits: for "abc", 3 + 0x61
  // gives 0x64.
  uint32_t reg = (uint32_t)(s.size() + (uint8_t)s[0]) & 0xFFFFFF;
  for (unsigned char b : s) {
    // Each byte goes into bits 16 to 23, the top of the 24-bit register.
    reg ^= (uint32_t)b << 16;
    for (int i = 0; i < 8; i++) {
      reg <<= 1;
      // When a shift carries into bit 24, the XOR with a polynomial that has bit 24 set clears it,
      // so the register stays within 24 bits.
      if (reg & 0x1000000) reg ^= 0x1864CFB;
    }
  }
  return reg;
}

TEST(Checksum, Crc24) {
  EXPECT_EQ(crc24(nullptr, 0), 0u);
  std::string long_text(1000, 'x');
  // A 0xFF byte in the middle checks that bytes above 127 are handled alike by crc24 and by the
  // unsigned-char reference.
  long_text[500] = '\xff';
  for (const std::string& s : {std::string("a"), std::string("abc"), std::string("123456789"), long_text})
    EXPECT_EQ(crc24(bytes(s), s.size()), crc24_bitwise(s)) << s.size();
  EXPECT_NE(crc24(bytes(long_text), 999), crc24(bytes(long_text), 1000));
}

TEST(Checksum, TableHashFoldsCaseAndReversesTail) {
  auto h = [](const std::string& s) { return table_hash(bytes(s), s.size()); };
  EXPECT_EQ(h("Hello World, again"), h("HELLO WORLD, AGAIN"));
  // Both bytes of each pair must fold to the same values through the hash's case table.
  EXPECT_EQ(h("\xe0\xff"), h("\xc0\x9f"));  // Latin-1 folding of the table
  EXPECT_NE(h("ab"), h("ba"));
  // The golden-ratio start: the empty text mixes only the initial state.
  uint32_t a = 0x9E3779B9, b = a, c = a;
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
  EXPECT_EQ(h(""), c);
  // Two trailing bytes enter reversed: "ab" adds 'a' << 8 | 'b' to a.
  a = b = 0x9E3779B9;
  c = 0x9E3779B9 + 2;
  a += ('A' << 8) | 'B';
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
  EXPECT_EQ(h("ab"), c);
}

TEST(BaseEncoding, Rfc4648Vectors) {
  const char* cases[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    std::string in = c[0];
    Series* s = series_make(SK_CHARS, 16);
    encode_base64(s, bytes(in), in.size());
    // The result is built from the length rather than a NUL: one input byte gives two chars plus
    // "==", two give three plus "=".
    EXPECT_EQ(std::string(series_chars(s), s->length), c[1]);
    // Each encoded text must decode with base 64 back to the exact input bytes.
    Series* back = decode_base(c[1], strlen(c[1]), 64);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string((char*)series_bytes(back), back->length), in);
  }
  Series* s = series_make(SK_CHARS, 16);
  // Base 16 writes two upper-case digits per byte, so 'f' (0x66) becomes "66".
  encode_base16(s, bytes(std::string("foobar")), 6);
  EXPECT_STREQ(series_chars(s), "666F6F626172");
}
