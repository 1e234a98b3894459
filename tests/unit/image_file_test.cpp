// Image files: decoding of small hand-made PNG, JPEG, GIF and BMP files, the
// blank images made from headers the decoder cannot go past, the size limit
// against absurd or hostile headers, and the exact PNG files the writer makes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "graphics/image_file.h"

using namespace zorva;

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<int, 4>;  // red, green, blue, transparency

Bytes hex(const char* text) {
  Bytes out;
  for (const char* p = text; p[0] && p[1]; p += 2) out.push_back((uint8_t)std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

Value decode(const Bytes& b) {
  Value v;
  decode_image(&v, b.data(), b.size());
  return v;
}

Pixel pixel(const Value& v, int i) {
  const uint8_t* p = v.u.img->pixels + i * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool all_black(const Value& v) {
  size_t n = (size_t)v.u.img->width * v.u.img->height * 4;
  for (size_t i = 0; i < n; i++)
    if (v.u.img->pixels[i]) return false;
  return true;
}

void put_be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

void put_chunk(Bytes& b, const char* type, const Bytes& data) {
  put_be32(b, (uint32_t)data.size());
  Bytes td(type, type + 4);
  td.insert(td.end(), data.begin(), data.end());
  b.insert(b.end(), td.begin(), td.end());
  put_be32(b, (uint32_t)crc32(0, td.data(), (uInt)td.size()));
}

// A PNG with the given IHDR size (8-bit RGBA) whose IDAT holds raw compressed.
Bytes png_with(uint32_t w, uint32_t h, const Bytes& raw) {
  Bytes b = hex("89504E470D0A1A0A");
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  for (uint8_t x : {8, 6, 0, 0, 0}) ihdr.push_back(x);
  put_chunk(b, "IHDR", ihdr);
  uLongf n = compressBound(raw.size());
  Bytes z(n);
  compress2(z.data(), &n, raw.data(), raw.size(), 9);
  z.resize(n);
  put_chunk(b, "IDAT", z);
  put_chunk(b, "IEND", {});
  return b;
}

// 2x2 RGBA: opaque red, red with alpha 128, white with alpha 0, opaque 10.20.30.
const char* const PNG_2X2 =
    "89504E470D0A1A0A0000000D494844520000000200000002080600000072B60D24000000174944415478DA63F8CFC0F01F88"
    "1B80E47F062E11B9FF00477007B6C9A43C610000000049454E44AE426082";
// 3x2 truecolour without alpha.
const char* const PNG_3X2 =
    "89504E470D0A1A0A0000000D49484452000000030000000208020000001216F14D000000134944415478DA63606462862006"
    "16563608020001F70040F75A879C0000000049454E44AE426082";
// Baseline grey JPEG, 16x8: a white block then a black block (quantisers 1).
const char* const JPEG_GREY =
    "FFD8FFDB00430001010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
    "010101010101010101010101010101010101010101FFC0000B080008001001011100FFC4001F000001050101010101010000"
    "0000000000000102030405060708090A0BFFC40014100100000000000000000000000000000000FFDA0008010100003F00FE"
    "FE1FE00EFFD9";
// Baseline YCbCr JPEG, 16x8, no subsampling: a red block then a blue block.
const char* const JPEG_COLOUR =
    "FFD8FFDB00430001010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
    "010101010101010101010101010101010101010101FFC00011080008001003011100021100031100FFC4001F000001050101"
    "0101010100000000000000000102030405060708090A0BFFC40014100100000000000000000000000000000000FFDA000C03"
    "010002000300003F00FC5F7E53BFBF87E43BFD541FE6BEFFD9";
// GIF89a 2x1, two colours (red, blue), colour 1 transparent: red, transparent.
const char* const GIF_2X1 = "47494638396102000100800000FF00000000FF21F90401000001002C0000000002000100000202440A003B";
// 24-bit BMP 2x2 stored bottom-up: top row 1.2.3 4.5.6, bottom row 7.8.9 10.11.12.
const char* const BMP_2X2 =
    "424D460000000000000036000000280000000200000002000000010018000000000010000000130B0000130B000000000000"
    "000000000908070C0B0A00000302010605040000";
// 24-bit BMP 1x2 stored top-down (height -2): 1.2.3 above 4.5.6.
const char* const BMP_TOP_DOWN =
    "424D3E00000000000000360000002800000001000000FEFFFFFF010018000000000008000000130B0000130B000000000000"
    "000000000302010006050400";

struct Expected {
  const char* name;
  const char* file;
  int w, h;
  std::vector<std::pair<int, Pixel>> pixels;
};

TEST(ImageFile, DecodesEachFormatIntoTransparencyPixels) {
  const Expected cases[] = {
      {"png", PNG_2X2, 2, 2, {{0, {255, 0, 0, 0}}, {1, {255, 0, 0, 127}}, {2, {0, 0, 0, 255}}, {3, {10, 20, 30, 0}}}},
      {"png rgb", PNG_3X2, 3, 2, {{0, {1, 2, 3, 0}}, {5, {4, 5, 6, 0}}}},
      {"jpeg", JPEG_GREY, 16, 8, {{0, {255, 255, 255, 0}}, {8, {0, 0, 0, 0}}, {127, {0, 0, 0, 0}}}},
      {"gif", GIF_2X1, 2, 1, {{0, {255, 0, 0, 0}}, {1, {0, 0, 0, 255}}}},
      {"bmp", BMP_2X2, 2, 2, {{0, {1, 2, 3, 0}}, {1, {4, 5, 6, 0}}, {2, {7, 8, 9, 0}}, {3, {10, 11, 12, 0}}}},
      {"bmp top-down", BMP_TOP_DOWN, 1, 2, {{0, {1, 2, 3, 0}}, {1, {4, 5, 6, 0}}}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = decode(hex(c.file));
    ASSERT_EQ(v.type, T_IMAGE);
    EXPECT_EQ(v.index, 0);
    EXPECT_EQ(v.u.img->width, c.w);
    EXPECT_EQ(v.u.img->height, c.h);
    for (auto& [i, px] : c.pixels) EXPECT_EQ(pixel(v, i), px) << "pixel " << i;
  }
}

TEST(ImageFile, ColourJpegKeepsItsColours) {
  Value v = decode(hex(JPEG_COLOUR));
  ASSERT_EQ(v.type, T_IMAGE);
  ASSERT_EQ(v.u.img->width, 16);
  const Pixel red = {255, 0, 0, 0}, blue = {0, 0, 255, 0};
  for (int i : {0, 7, 16 * 7}) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(pixel(v, i)[k], red[k], 3) << i;
    EXPECT_EQ(pixel(v, i)[3], 0);
  }
  for (int i : {8, 15, 127})
    for (int k = 0; k < 3; k++) EXPECT_NEAR(pixel(v, i)[k], blue[k], 3) << i;
}

// Bytes that stb cannot decode: the header's size or none.
TEST(ImageFile, UndecodableDataFallsBackToTheHeaderSize) {
  Bytes png = hex(PNG_3X2);
  Bytes truncated_png(png.begin(), png.begin() + 40);
  Bytes png_25(png.begin(), png.begin() + 25);
  Bytes png_24(png.begin(), png.begin() + 24);
  Bytes not_png = png;
  not_png[1] = 'Q';
  Bytes bmp_header(30, 0);  // no bit depth: stb refuses it
  bmp_header[0] = 'B';
  bmp_header[1] = 'M';
  bmp_header[18] = 4;
  for (int k = 22; k < 26; k++) bmp_header[k] = 0xFF;
  bmp_header[22] = 0xFD;  // -3: top-down rows
  Bytes bmp_short(bmp_header.begin(), bmp_header.begin() + 26);
  Bytes not_bmp = bmp_header;
  not_bmp[1] = 'A';
  // JPEG: an APP0 segment to skip, a stray byte, then a start-of-frame (SOF2).
  Bytes jpeg = hex("FFD8FFE000040000AAFFC2000B08000500070101110000000000");
  Bytes jpeg_bad_length = hex("FFD8FFE00001FFC0000B0800050007010111000000");
  Bytes jpeg_no_frame = hex("FFD8FFE000040000FFD9000000000000");
  struct Case {
    const char* name;
    Bytes data;
    int w, h;  // 0: none
  } cases[] = {
      {"gif header",
       hex("474946383961"
           "0A00"
           "1400"
           "00"),
       10, 20},
      {"gif header, 10 bytes",
       hex("474946383961"
           "0A00"
           "1400"),
       0, 0},
      {"G, 11 bytes",
       hex("475846383961"
           "0A00"
           "140000"),
       0, 0},
      {"G, 30 bytes", Bytes(30, 'G'), 0, 0},
      {"png truncated after the header", truncated_png, 3, 2},
      {"png of 25 bytes", png_25, 3, 2},
      {"png of 24 bytes", png_24, 0, 0},
      {"0x89 without PNG", not_png, 0, 0},
      {"bmp header, negative height", bmp_header, 4, 3},
      {"bmp of 26 bytes", bmp_short, 0, 0},
      {"B without M", not_bmp, 0, 0},
      {"jpeg frame after a segment", jpeg, 7, 5},
      {"jpeg segment length 1", jpeg_bad_length, 0, 0},
      {"jpeg without a frame", jpeg_no_frame, 0, 0},
      {"four bytes", hex("89504E47"), 0, 0},
      {"empty", {}, 0, 0},
      {"text", Bytes{'1', ' ', '2', ' ', '3', ' ', '4'}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = decode(c.data);
    if (c.w == 0) {
      EXPECT_EQ(v.type, T_NONE);
      continue;
    }
    ASSERT_EQ(v.type, T_IMAGE);
    EXPECT_EQ(v.u.img->width, c.w);
    EXPECT_EQ(v.u.img->height, c.h);
    EXPECT_TRUE(all_black(v));
  }
}

// A Huffman table with more than 256 codes would overrun the decoder's
// tables: such a file is refused (the frame header still gives the blank
// image), also after fill bytes. The same bytes inside an application segment or after the end of
// the image are no table and do not stop a good file.
TEST(ImageFile, JpegHuffmanTablesAreChecked) {
  const Bytes good = hex(JPEG_GREY);
  const Bytes bad_table =
      hex("FFC40014"
          "10"
          "00000000000000000000000000000000FFFF");  // AC table, 510 codes
  auto find = [&](const Bytes& b, const Bytes& what) {
    return (size_t)(std::search(b.begin(), b.end(), what.begin(), what.end()) - b.begin());
  };
  size_t ac_table = find(good, hex("FFC4001410"));
  size_t scan = find(good, hex("FFDA"));
  size_t eoi = good.size() - 2;
  ASSERT_LT(ac_table, good.size());

  Bytes in_header = good;  // the AC table itself overflows
  in_header[ac_table + 5 + 14] = 0xFF;
  in_header[ac_table + 5 + 15] = 0xFF;
  Bytes between_scans = good;  // a table after the scan data, where a progressive file has them
  between_scans.insert(between_scans.begin() + (long)eoi, bad_table.begin(), bad_table.end());
  Bytes app_segment = good;  // the same bytes as the payload of an APP1 segment
  Bytes app = hex("FFE10016");
  app.insert(app.end(), bad_table.begin(), bad_table.end());
  app_segment.insert(app_segment.begin() + 2, app.begin(), app.end());
  Bytes trailing = good;  // and after the end of the image
  trailing.insert(trailing.end(), bad_table.begin(), bad_table.end());
  ASSERT_LT(scan, eoi);

  for (const Bytes* refused : {&in_header, &between_scans}) {
    Value v = decode(*refused);
    ASSERT_EQ(v.type, T_IMAGE);
    EXPECT_EQ(v.u.img->width, 16);
    EXPECT_TRUE(all_black(v));
  }
  // Fill bytes before the start-of-image marker still make it a JPEG file.
  Bytes filled = in_header;
  filled.insert(filled.begin(), 3, 0xFF);
  Value f = decode(filled);
  EXPECT_TRUE(f.type != T_IMAGE || all_black(f));
  for (const Bytes* decoded : {&app_segment, &trailing}) {
    Value v = decode(*decoded);
    ASSERT_EQ(v.type, T_IMAGE);
    EXPECT_EQ(pixel(v, 0), (Pixel{255, 255, 255, 0}));
  }
}

// A header may claim any size; beyond the limit there is no image, and no
// attempt to allocate one.
TEST(ImageFile, AbsurdSizesGiveNone) {
  Bytes png = hex(PNG_3X2);
  Bytes png_head(png.begin(), png.begin() + 33);
  auto png_sized = [&](uint32_t w, uint32_t h) {
    Bytes b = png_head;
    for (int k = 0; k < 4; k++) {
      b[16 + k] = (uint8_t)(w >> (24 - 8 * k));
      b[20 + k] = (uint8_t)(h >> (24 - 8 * k));
    }
    return b;
  };
  Bytes bmp(30, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[18] = 1;
  bmp[25] = 0x80;  // height INT32_MIN: its absolute value does not fit
  const Bytes absurd[] = {
      hex("474946383961FFFFFFFF00"),  // gif 65535 x 65535
      // Below the limit, but far more than 13 bytes can stand for: refused
      // before the decoder allocates its canvas, and no blank of that size.
      hex("474946383961"
          "0004FFFF"
          "000000"),  // gif 1024 x 65535
      png_sized(8192, 8192),  // 33 bytes for 2^26 pixels
      png_sized(0xFFFFFFFF, 0xFFFFFFFF),
      png_sized(100000, 100000),
      png_sized(8193, 8192),  // just above 2^26 pixels
      png_sized((uint32_t)IMAGE_FILE_PIXELS_MAX + 1, 1),
      bmp,
      hex("FFD8FFC0000B08FFFFFFFF01011100000000"),  // jpeg 65535 x 65535
      // a well-formed PNG whose header claims 30000 x 30000: never decoded
      png_with(30000, 30000, Bytes(1000, 0)),
  };
  for (const Bytes& b : absurd) {
    Value v = decode(b);
    EXPECT_EQ(v.type, T_NONE) << "bytes of length " << b.size();
  }
  Value wide = decode(png_sized(4096, 4));
  ASSERT_EQ(wide.type, T_IMAGE);
  EXPECT_EQ(wide.u.img->width, 4096);
  Value zero = decode(png_sized(0, 5));  // sizes below 1 become 1, as for any image
  ASSERT_EQ(zero.type, T_IMAGE);
  EXPECT_EQ(zero.u.img->width, 1);
  EXPECT_EQ(zero.u.img->height, 5);
}

// IDAT data that inflates far beyond its 1x1 picture stops at the decoder's
// memory budget (a decoder without one returns the pixel 10.20.30); the header
// still gives its blank image.
TEST(ImageFile, InflationBombGivesTheBlankImage) {
  Bytes raw((size_t)16 << 20, 0);
  const uint8_t row[5] = {0, 10, 20, 30, 255};
  memcpy(raw.data(), row, 5);
  Value v = decode(png_with(1, 1, raw));
  ASSERT_EQ(v.type, T_IMAGE);
  EXPECT_EQ(v.u.img->width, 1);
  EXPECT_EQ(v.u.img->height, 1);
  EXPECT_TRUE(all_black(v));
}

// Every truncation and many random corruptions of the sample files decode to
// none or a sane image, never a crash. The size fields are left alone: a
// corrupt size only makes a large, legitimate allocation (the limit is tested
// above) and would make this test slow.
TEST(ImageFile, CorruptFilesNeverCrash) {
  struct Sample {
    const char* file;
    size_t size_from, size_to;
  } samples[] = {
      {PNG_2X2, 16, 24}, {PNG_3X2, 16, 24}, {JPEG_GREY, 76, 80},    {JPEG_COLOUR, 76, 80},
      {GIF_2X1, 6, 10},  {BMP_2X2, 18, 26}, {BMP_TOP_DOWN, 18, 26},
  };
  std::mt19937 rng(20261128);
  auto check = [](const Bytes& b) {
    Value v = decode(b);
    if (v.type == T_NONE) return;
    ASSERT_EQ(v.type, T_IMAGE);
    ASSERT_NE(v.u.img->pixels, nullptr);
    ASSERT_LE((int64_t)v.u.img->width * v.u.img->height, IMAGE_FILE_PIXELS_MAX);
  };
  for (const Sample& s : samples) {
    Bytes file = hex(s.file);
    for (size_t n = 0; n <= file.size(); n++) check(Bytes(file.begin(), file.begin() + n));
    for (int round = 0; round < 2000; round++) {
      Bytes b = file;
      int changes = 1 + (int)(rng() % 4);
      for (int k = 0; k < changes; k++) {
        size_t at = rng() % b.size();
        if (at < s.size_from || at >= s.size_to) b[at] = (uint8_t)rng();
      }
      check(b);
    }
  }
}

// ---- PNG writer ----------------------------------------------------------------

class PngFile : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("zorva-image-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }
  static Bytes read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(PngFile, WritesTheExactFile) {
  Value img;
  init_image(&img, 2, 1);
  const uint8_t px[8] = {10, 20, 30, 0, 40, 50, 60, 255};  // opaque, then fully transparent
  memcpy(img.u.img->pixels, px, 8);
  ASSERT_TRUE(write_png(path("a.png").c_str(), img.u.img));

  const Bytes raw = {0, 10, 20, 30, 255, 40, 50, 60, 0};
  uLongf zn = compressBound(raw.size());
  Bytes z(zn);
  ASSERT_EQ(compress2(z.data(), &zn, raw.data(), raw.size(), 6), Z_OK);
  z.resize(zn);
  Bytes want = hex("89504E470D0A1A0A");
  put_chunk(want, "IHDR",
            hex("00000002"
                "00000001"
                "0806000000"));
  put_chunk(want, "IDAT", z);
  put_chunk(want, "IEND", {});
  Bytes got = read(path("a.png"));
  EXPECT_EQ(got, want);
  // The fixed parts, spelled out: IHDR and IEND with their CRCs.
  EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 33), hex("0000000D4948445200000002000000010806000000F4227F8A"));
  EXPECT_EQ(Bytes(got.end() - 12, got.end()), hex("0000000049454E44AE426082"));
}

TEST_F(PngFile, RoundTripsThroughTheDecoder) {
  Value img;
  init_image(&img, 7, 5);
  std::mt19937 rng(7);
  uint8_t* p = img.u.img->pixels;
  for (int i = 0; i < 35 * 4; i++) p[i] = (uint8_t)rng();
  p[3] = 255;  // fully transparent: comes back as 0.0.0 with transparency 255
  p[7] = 0;  // opaque
  p[11] = 254;  // alpha 1: colour kept
  ASSERT_TRUE(write_png(path("b.png").c_str(), img.u.img));
  Value back = decode(read(path("b.png")));
  ASSERT_EQ(back.type, T_IMAGE);
  ASSERT_EQ(back.u.img->width, 7);
  ASSERT_EQ(back.u.img->height, 5);
  for (int i = 0; i < 35; i++) {
    Pixel want = pixel(img, i);
    if (want[3] == 255) want = {0, 0, 0, 255};
    EXPECT_EQ(pixel(back, i), want) << "pixel " << i;
  }
}

TEST_F(PngFile, RefusesWhatItCannotWrite) {
  Value img;
  init_image(&img, 1, 1);
  ImageRec no_pixels = {1, 1, nullptr};
  ImageRec no_width = {0, 1, img.u.img->pixels};
  ImageRec negative = {1, -1, img.u.img->pixels};
  EXPECT_FALSE(write_png(path("c.png").c_str(), nullptr));
  EXPECT_FALSE(write_png(path("c.png").c_str(), &no_pixels));
  EXPECT_FALSE(write_png(path("c.png").c_str(), &no_width));
  EXPECT_FALSE(write_png(path("c.png").c_str(), &negative));
  EXPECT_FALSE(std::filesystem::exists(path("c.png")));
  EXPECT_FALSE(write_png(path("no-such-dir/c.png").c_str(), img.u.img));
  EXPECT_FALSE(write_png(nullptr, img.u.img));
}

}  // namespace
