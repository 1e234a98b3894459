// Message digests and checksums over byte strings: MD5, SHA-1 and their HMAC
// forms, the 24-bit CRC that `checksum` gives by default, the Internet
// checksum and the table hash. Used by `checksum`, the cloaking natives and the
// mail clients' challenge-response logins. All of them work on plain byte
// ranges and allocate nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zorva {

// Bytes fed to a digest gather here until a 64-byte block is full; both
// digests share the buffering and the final padding (digest.cpp).
struct BlockBuffer {
  uint64_t total;  // bytes fed so far
  uint8_t buf[64];
};

struct Md5 {
  uint32_t h[4];
  BlockBuffer blocks;
  void init();
  void update(const uint8_t* p, size_t n);
  void final(uint8_t out[16]);
};

struct Sha1 {
  uint32_t h[5];
  BlockBuffer blocks;
  void init();
  void update(const uint8_t* p, size_t n);
  void final(uint8_t out[20]);
};

enum DigestKind { DIGEST_MD5, DIGEST_SHA1 };
constexpr size_t DIGEST_MAX = 20;

inline size_t digest_size(DigestKind k) { return k == DIGEST_MD5 ? 16 : 20; }
// One-shot digest; `out` must hold digest_size(k) bytes.
void digest(DigestKind k, const uint8_t* p, size_t n, uint8_t* out);
// HMAC with 64-byte blocks; a key longer than a block is hashed first.
void hmac(DigestKind k, const uint8_t* key, size_t key_len, const uint8_t* p, size_t n, uint8_t* out);

// The default checksum: CRC-24 (polynomial 0x864CFB, MSB first) whose register
// starts at (length + first byte); 0 for no bytes.
uint32_t crc24(const uint8_t* p, size_t n);
// RFC 1071 one's-complement sum of big-endian 16-bit words; 65535 for no bytes.
uint32_t internet_checksum(const uint8_t* p, size_t n);
// lookup2 over the case-folded bytes (a = b = c = golden ratio; the 0-11
// trailing bytes enter the final mix in reverse order).
uint32_t table_hash(const uint8_t* p, size_t n);

}  // namespace zorva
