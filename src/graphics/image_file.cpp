// Decoding image files with stb_image and writing PNG files with zlib.
//
// stb_image decodes from memory into 8-bit RGBA, which becomes the system's
// pixel layout (red, green, blue, transparency = 255 - alpha). Image files are
// untrusted input, so stb runs on a leash:
//   * its header reader tells the size first, and an image above
//     IMAGE_FILE_PIXELS_MAX is never handed to the decoder;
//   * every block it takes is counted against a budget derived from that size,
//     so a compressed stream that inflates far beyond its picture (a "zip
//     bomb") fails instead of filling memory;
//   * its internal consistency checks end the decode instead of the process,
//     and the blocks it held are freed;
//   * JPEG Huffman tables that its version would overrun are refused first.
// When stb cannot decode the data, a recognised header still gives a blank
// image of the size it names (a truncated download shows as a black picture of
// the right size), within the same pixel limit.
#include "graphics/image_file.h"
#include <zlib.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// ---- stb's memory: counted, capped and reclaimable ---------------------------

struct DecodeAbort {};
[[noreturn]] void stb_check_failed() { throw DecodeAbort{}; }

// Each block stb holds is linked into one ring, so that a decode stopped
// half-way can give everything back.
struct alignas(16) BlockHead {
  BlockHead* prev;
  BlockHead* next;
  size_t size;
};
BlockHead live_blocks = {&live_blocks, &live_blocks, 0};
size_t live_bytes = 0;
size_t byte_budget = 0;

void link_block(BlockHead* b) {
  b->prev = &live_blocks;
  b->next = live_blocks.next;
  live_blocks.next->prev = b;
  live_blocks.next = b;
  live_bytes += b->size;
}

void unlink_block(BlockHead* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  live_bytes -= b->size;
}

bool within_budget(size_t more) { return more <= byte_budget - live_bytes; }

void* stb_malloc(size_t n) {
  if (!within_budget(n) || n > SIZE_MAX - sizeof(BlockHead)) return nullptr;
  auto* b = static_cast<BlockHead*>(malloc(sizeof(BlockHead) + n));
  if (!b) return nullptr;
  b->size = n;
  link_block(b);
  return b + 1;
}

void stb_free(void* p) {
  if (!p) return;
  BlockHead* b = static_cast<BlockHead*>(p) - 1;
  unlink_block(b);
  free(b);
}

void* stb_realloc(void* p, size_t n) {
  if (!p) return stb_malloc(n);
  BlockHead* b = static_cast<BlockHead*>(p) - 1;
  if (n > b->size && (!within_budget(n - b->size) || n > SIZE_MAX - sizeof(BlockHead))) return nullptr;
  unlink_block(b);
  auto* moved = static_cast<BlockHead*>(realloc(b, sizeof(BlockHead) + n));
  if (!moved) {
    link_block(b);  // realloc failure leaves the old block in place
    return nullptr;
  }
  moved->size = n;
  link_block(moved);
  return moved + 1;
}

// One decode's allocation scope: frees whatever stb still holds when the
// decode ends, normally or not.
struct StbScope {
  explicit StbScope(size_t budget) {
    byte_budget = budget;
    live_bytes = 0;
  }
  void set_budget(size_t budget) { byte_budget = budget > live_bytes ? budget : live_bytes; }
  ~StbScope() {
    while (live_blocks.next != &live_blocks) stb_free(live_blocks.next + 1);
    byte_budget = 0;
  }
};

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_MALLOC(n) stb_malloc(n)
#define STBI_REALLOC(p, n) stb_realloc(p, n)
#define STBI_FREE(p) stb_free(p)
#define STBI_ASSERT(x) ((x) ? (void)0 : stb_check_failed())
// stb copies zero bytes to or from a null buffer for empty PNG chunks; the
// sanitizers rightly object, so empty copies are not made at all.
static inline void* stb_copy(void* to, const void* from, size_t n) { return n ? memcpy(to, from, n) : to; }
#define memcpy stb_copy
#include <stb/stb_image.h>
#undef memcpy

namespace zorva {

static bool pixels_fit(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= IMAGE_FILE_PIXELS_MAX && h <= IMAGE_FILE_PIXELS_MAX && w * h <= IMAGE_FILE_PIXELS_MAX;
}

// ---- Decoding --------------------------------------------------------------

// What stb may hold at once for an image of this many pixels: 16-bit
// channels, planes, the raw inflated rows and format conversions stay well
// below 32 bytes a pixel; the compressed data is held once or twice over; a
// few MiB cover the tables and the padding of small images.
static size_t decode_budget(int64_t pixels, size_t n) { return (size_t)pixels * 32 + 2 * n + ((size_t)4 << 20); }

// ---- JPEG Huffman tables ------------------------------------------------------
//
// The stb_image of the system trusts the code counts of a JPEG Huffman table
// (DHT segment): counts adding up to more than 256 symbols write past the
// table inside the decoder's state. Such data is refused before stb reads it.
// The segments are walked as stb walks them (entropy-coded data ends at the
// first marker other than a restart), so that bytes inside application or
// comment segments, or after the end of the image, are not taken for tables.
// As a second line, every FF C4 pair from the first scan to the end of the
// image is checked as a table too. The work is bounded; data that exceeds
// the bound is refused, which no real file comes near.

namespace {

struct JpegWalk {
  const uint8_t* p;
  size_t n, pos;
  long work = 1L << 22;
  int get8() { return pos < n ? p[pos++] : (pos++, 0); }  // past the end stb reads zeros
  int get16() {
    int hi = get8();
    return hi << 8 | get8();
  }
  // A marker where one must start: FF, any fill FFs, the code; -1 otherwise.
  int marker() {
    if (get8() != 0xFF) return -1;
    int x;
    while ((x = get8()) == 0xFF && pos < n) {}
    return x;
  }
  // The marker that ends entropy-coded data: stuffed zeros and restarts are
  // part of the data. -1 at the end of the bytes.
  int marker_after_scan() {
    while (pos + 1 < n) {
      if (p[pos++] != 0xFF) continue;
      while (pos < n && p[pos] == 0xFF) pos++;
      if (pos >= n) break;
      int x = p[pos++];
      if (x != 0 && !(x >= 0xD0 && x <= 0xD7)) return x;
    }
    return -1;
  }
  // A DHT segment from just after its marker, read as stb reads it; false
  // when a table holds more than 256 codes or the work bound runs out.
  bool huffman_sane() {
    int left = get16() - 2;
    while (left > 0) {
      if ((work -= 17) < 0) return false;
      int q = get8();
      if ((q >> 4) > 1 || (q & 15) > 3) return true;  // stb refuses this itself
      int codes = 0;
      for (int i = 0; i < 16; i++) codes += get8();
      if (codes > 256) return false;
      pos += (size_t)codes;
      left -= 17 + codes;
    }
    return true;
  }
  // Steps over a segment that is neither a table nor a scan as stb does;
  // false where stb would stop decoding.
  bool skip_segment(int m) {
    if (m == 0xDD || m == 0xDC) {  // restart interval, number of lines
      pos += 4;
      return true;
    }
    if (m == 0xDB) {  // quantisation tables
      int left = get16() - 2;
      while (left > 0) {
        int q = get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return false;
        pos += (q >> 4) ? 128 : 64;
        left -= (q >> 4) ? 129 : 65;
      }
      return left == 0;
    }
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {  // application data, comments
      int len = get16();
      if (len < 2) return false;
      pos += (size_t)(len - 2);
      return true;
    }
    return false;
  }
  // A scan header: its length must match its component count.
  bool skip_scan_header() {
    int len = get16();
    int comps = get8();
    if (comps < 1 || comps > 4 || len != 6 + 2 * comps) return false;
    pos += (size_t)(len - 3);
    return true;
  }
};

}  // namespace

// Where the data after a JPEG start-of-image marker begins, or 0 when the data
// does not start with one. The decoder takes fill bytes (FF) before the code.
static size_t jpeg_after_soi(const uint8_t* p, size_t n) {
  size_t i = 0;
  if (n < 2 || p[0] != 0xFF) return 0;
  while (i < n && p[i] == 0xFF) i++;
  return i < n && p[i] == 0xD8 ? i + 1 : 0;
}

static bool jpeg_tables_sane(const uint8_t* p, size_t n) {
  size_t start = jpeg_after_soi(p, n);
  if (!start) return true;  // not for the JPEG decoder
  JpegWalk w{p, n, start};
  size_t first_scan = 0;  // where the first scan's marker starts; 0: none yet
  bool framed = false, after_scan = false;
  while (w.pos < n) {
    size_t at = w.pos;
    int m = after_scan ? w.marker_after_scan() : w.marker();
    after_scan = false;
    if (m < 0) {
      if (!framed) continue;  // before the frame stb steps over stray bytes
      break;
    }
    if (m == 0xC4) {
      if (!w.huffman_sane()) return false;
    } else if (!framed && m >= 0xC0 && m <= 0xC2) {  // the frame header
      int len = w.get16();
      if (len < 11) break;
      w.pos += (size_t)(len - 2);
      framed = true;
    } else if (framed && m == 0xDA) {
      if (!first_scan) first_scan = at;
      if (!w.skip_scan_header()) break;
      after_scan = true;
    } else if (m == 0xD9 || !w.skip_segment(m)) {
      break;
    }
  }
  if (!first_scan) return true;
  size_t end = w.pos < n ? w.pos : n;
  for (size_t i = first_scan; i + 1 < end; i++) {
    if (p[i] != 0xFF || p[i + 1] != 0xC4) continue;
    JpegWalk at{p, n, i + 2, w.work};
    if (!at.huffman_sane()) return false;
    w.work = at.work;
  }
  return true;
}

// The most pixels a byte of data can stand for in the format the data names;
// 0 for no bound. stb reads past the end of truncated data as zeros, so
// without a bound a header of a few hundred bytes (a TGA has no signature:
// any bytes may pass for one) costs seconds of decoding a picture of tens of
// millions of pixels; the GIF decoder allocates its canvas (four times over)
// before it reads any pixel. Run-length and raw formats carry at most 64
// pixels a byte (128-pixel packets of two bytes), JPEG far less than 1024,
// GIF's 12-bit codes at most 4096 pixels each (2731 a byte); PNG and
// Softimage PIC decoding stops where the data ends.
static int64_t pixels_per_byte_max(const uint8_t* p, size_t n) {
  static const uint8_t pic[4] = {0x53, 0x80, 0xF6, 0x34};
  if (n >= 4 && ((p[0] == 0x89 && p[1] == 'P') || memcmp(p, pic, 4) == 0)) return 0;
  if (n >= 4 && memcmp(p, "GIF8", 4) == 0) return 4096;
  if (jpeg_after_soi(p, n)) return 1024;
  return 64;
}

static bool decode_with_stb(Value* out, const uint8_t* bytes, size_t n) {
  if (n == 0 || n > (size_t)INT_MAX) return false;
  if (!jpeg_tables_sane(bytes, n)) return false;
  int w = 0, h = 0, comp = 0;
  int len = (int)n;
  StbScope scope(decode_budget(0, n));  // reading a header needs only the tables
  bool sized = false;
  try {
    sized = stbi_info_from_memory(bytes, len, &w, &h, &comp) != 0;
  } catch (const DecodeAbort&) { return false; }
  // stb reports a top-down BMP's height as negative; it decodes its magnitude.
  int64_t wide = w < 0 ? -(int64_t)w : w, high = h < 0 ? -(int64_t)h : h;
  if (sized && !pixels_fit(wide ? wide : 1, high ? high : 1)) return false;
  int64_t per_byte = pixels_per_byte_max(bytes, n);
  if (sized && per_byte && wide * high > (int64_t)n * per_byte + 4096) return false;
  scope.set_budget(decode_budget(sized ? wide * high : 0, n));
  stbi_uc* rgba = nullptr;
  try {
    rgba = stbi_load_from_memory(bytes, len, &w, &h, &comp, 4);
  } catch (const DecodeAbort&) { return false; }
  if (!rgba || !pixels_fit(w, h)) return false;
  init_image(out, w, h);
  uint8_t* px = out->u.img->pixels;
  size_t count = (size_t)w * (size_t)h;
  for (size_t i = 0; i < count; i++, px += 4) {
    const stbi_uc* s = rgba + i * 4;
    if (s[3] == 0) {  // nothing shows through a fully transparent pixel
      px[0] = px[1] = px[2] = 0;
      px[3] = 255;
    } else {
      px[0] = s[0];
      px[1] = s[1];
      px[2] = s[2];
      px[3] = (uint8_t)(255 - s[3]);
    }
  }
  stbi_image_free(rgba);
  return true;
}

static uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
static uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
static uint32_t be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static int32_t le32s(const uint8_t* p) {
  return (int32_t)(p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// An opaque black image of the size a header names; sizes below 1 become 1
// as for any new image. A size beyond the limit gives none, and so does one
// far beyond what the n bytes at hand could describe even if they were the
// whole file: 8192 pixels a byte is more than the densest format packs
// (1-bit PNG rows under deflate's 1032:1). A file cut short keeps its blank;
// a bare header of a few bytes that claims millions of pixels costs no
// allocation of that size.
static void blank_image(Value* out, size_t n, int64_t w, int64_t h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (pixels_fit(w, h) && w * h <= (int64_t)n * 8192 + 65536) init_image(out, (int)w, (int)h);
}

// The frame size of a JPEG stream: the first start-of-frame segment of the
// baseline, extended, progressive or lossless kinds.
static void blank_from_jpeg(Value* out, const uint8_t* p, size_t n) {
  size_t pos = 2;
  while (pos + 9 < n) {
    if (p[pos] != 0xFF) {
      pos++;
      continue;
    }
    uint8_t marker = p[pos + 1];
    if (marker >= 0xC0 && marker <= 0xC3) {
      blank_image(out, n, be16(p + pos + 7), be16(p + pos + 5));
      return;
    }
    uint32_t seg = be16(p + pos + 2);
    if (seg <= 1) return;
    pos += seg + 2;
  }
}

static void blank_from_header(Value* out, const uint8_t* p, size_t n) {
  if (n <= 4) return;
  switch (p[0]) {
    case 'G':
      if (n >= 11 && memcmp(p, "GIF8", 4) == 0) blank_image(out, n, le16(p + 6), le16(p + 8));
      return;
    case 0x89:
      if (n >= 25 && memcmp(p + 1, "PNG", 3) == 0) blank_image(out, n, be32(p + 16), be32(p + 20));
      return;
    case 'B':
      if (n >= 27 && p[1] == 'M') {
        int64_t height = le32s(p + 22);  // negative for rows stored top-down
        blank_image(out, n, le32s(p + 18), height < 0 ? -height : height);
      }
      return;
    case 0xFF:
      if (p[1] == 0xD8) blank_from_jpeg(out, p, n);
      return;
    default: return;
  }
}

void decode_image(Value* out, const uint8_t* bytes, size_t n) {
  init_none(out);
  if (!bytes) return;
  if (decode_with_stb(out, bytes, n)) return;
  init_none(out);
  blank_from_header(out, bytes, n);
}

// ---- Writing PNG -------------------------------------------------------------

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Length, type, data and the CRC of type and data.
static bool write_chunk(FileReplace& f, const char* type, const uint8_t* data, size_t n) {
  uint8_t head[8], tail[4];
  put_be32(head, (uint32_t)n);
  memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
  if (n) crc = crc32_z(crc, data, n);
  put_be32(tail, (uint32_t)crc);
  return f.write(head, 8) && f.write(data, n) && f.write(tail, 4);
}

WriteOutcome write_png(const char* path, const ImageRec* img) {
  WriteOutcome failed;
  if (!path || !img || !img->pixels || img->width <= 0 || img->height <= 0) {
    failed.fail(EINVAL);
    return failed;
  }
  failed.fail(ENOMEM);
  size_t w = (size_t)img->width, h = (size_t)img->height;
  size_t row = 1 + 4 * w;
  size_t raw_n = row * h;
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_n]);
  if (!raw) return failed;
  const uint8_t* px = img->pixels;
  for (size_t y = 0; y < h; y++) {
    uint8_t* d = raw.get() + y * row;
    *d++ = 0;  // filter type None
    for (size_t x = 0; x < w; x++, px += 4, d += 4) {
      d[0] = px[0];
      d[1] = px[1];
      d[2] = px[2];
      d[3] = (uint8_t)(255 - px[3]);
    }
  }
  uLongf packed_n = raw_n + (raw_n >> 12) + (raw_n >> 14) + (raw_n >> 25) + 13;
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[packed_n]);
  if (!packed) return failed;
  if (compress2(packed.get(), &packed_n, raw.get(), raw_n, 6) != Z_OK) return failed;
  if (packed_n > 0x7fffffff) {  // one chunk holds at most 2^31 - 1 bytes
    failed = WriteOutcome{};
    failed.fail(EFBIG);
    return failed;
  }
  raw.reset();

  // The old file stays until the new one is complete: a full disk leaves
  // the picture that was there, not a truncated one that loads as black.
  FileReplace f(path);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t ihdr[13];
  put_be32(ihdr, (uint32_t)w);
  put_be32(ihdr + 4, (uint32_t)h);
  ihdr[8] = 8;  // bits per channel
  ihdr[9] = 6;  // truecolour with alpha
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  // The first failure is kept; later writes do nothing.
  (void)(f.write(signature, 8) && write_chunk(f, "IHDR", ihdr, 13) && write_chunk(f, "IDAT", packed.get(), packed_n) &&
         write_chunk(f, "IEND", nullptr, 0));
  return f.commit();
}

}  // namespace zorva
