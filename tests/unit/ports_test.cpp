// The path rules of both styles (this host uses the posix one; the windows
// one is kept for a host with drive letters) and the RIFF WAVE decoder that
// `load` and the sound port use.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "platform/host_path.h"
#include "text/load.h"

using namespace zorva;

namespace {

std::string resolved(std::string_view base, std::string_view name, PathStyle style) {
  std::string out;
  // "<too long>" marks a name that resolve_host_name refused, so it can sit in the same
  // comparisons as real results.
  return resolve_host_name(out, base, name, style) ? out : "<too long>";
}

// Relative names are joined to the base; in windows style, drive-letter and backslash names count
// as absolute, and "/c/..." becomes "c:/..."; an empty name, "." and "./" give the base; ".." is
// kept, not folded.
TEST(HostPath, ResolveTakesRelativeNamesAgainstTheBase) {
  struct {
    const char *base, *name, *posix, *windows;
  } cases[] = {
      {"./", "a.txt", "./a.txt", "./a.txt"},
      {"/d/work/", "x.txt", "/d/work/x.txt", "d:/work/x.txt"},
      {"./", "/c/temp/x.txt", "/c/temp/x.txt", "c:/temp/x.txt"},
      {"./", "c:/x", "./c:/x", "c:/x"},
      {"./", "\\x", "./\\x", "\\x"},
      {"/base/", "", "/base/", "/base/"},
      {"/base/", ".", "/base/", "/base/"},
      {"/base/", "./", "/base/", "/base/"},
      {"/base/", "../up", "/base/../up", "/base/../up"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(resolved(c.base, c.name, PathStyle::posix), c.posix) << c.name;
    EXPECT_EQ(resolved(c.base, c.name, PathStyle::windows), c.windows) << c.name;
  }
  std::string longname(HOST_PATH_LIMIT, 'a');
  // "./" plus HOST_PATH_LIMIT bytes is refused, while "/" plus HOST_PATH_LIMIT-2 bytes comes back
  // whole at HOST_PATH_LIMIT-1 bytes.
  EXPECT_EQ(resolved("./", longname, PathStyle::posix), "<too long>");
  EXPECT_EQ(resolved("./", "/" + longname.substr(0, HOST_PATH_LIMIT - 2), PathStyle::posix).size(),
            HOST_PATH_LIMIT - 1);
}

// ".." removes the segment before it but never climbs above the root; "." and empty segments
// vanish; relative input is taken against "/cwd"; in windows style only a one-letter first segment
// becomes a drive, so "/ab" stays as it is.
TEST(HostPath, CleanPathDropsDotsAndKeepsAtMost256Segments) {
  struct {
    const char *in, *posix, *windows;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d", "a:/c/d"},
      {"/a/..", "/", "a:/"},
      {"/ab/../c", "/c", "/c"},
      {"/../x//y/", "/x/y", "/x/y"},
      {"/c/temp/../x", "/c/x", "c:/x"},
      {"rel/../f", "/cwd/f", "/cwd/f"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(clean_path_text(c.in, "/cwd", PathStyle::posix), c.posix) << c.in;
    EXPECT_EQ(clean_path_text(c.in, "/cwd", PathStyle::windows), c.windows) << c.in;
  }
  // A backslashed drive directory comes out with forward slashes.
  EXPECT_EQ(clean_path_text("f", "C:\\work", PathStyle::windows), "C:/work/f");
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "/s";
  std::string cleaned = clean_path_text(deep, "/", PathStyle::posix);
  // Three hundred "/s" segments shrink to 256 of them, 2 bytes each, so 512 bytes.
  EXPECT_EQ(cleaned.size(), 2u * 256);
}

TEST(HostPath, LanguageFormAndLocalNames) {
  // A leading ".." of a relative name is kept, but one above the root is dropped; an empty name
  // gives "."; a trailing slash survives; in posix style a backslash is an ordinary character.
  EXPECT_EQ(language_form("a/./b/../c", PathStyle::posix), "a/c");
  EXPECT_EQ(language_form("../x", PathStyle::posix), "../x");
  EXPECT_EQ(language_form("/../x", PathStyle::posix), "/x");
  EXPECT_EQ(language_form("", PathStyle::posix), ".");
  EXPECT_EQ(language_form("./", PathStyle::posix), ".");
  EXPECT_EQ(language_form("/a/b/", PathStyle::posix), "/a/b/");
  EXPECT_EQ(language_form("a\\b", PathStyle::posix), "a\\b");
  // In windows style, a drive "C:" becomes the segment "/C" and backslashes become slashes; "d:x"
  // has no separator and still gets "/d/".
  EXPECT_EQ(language_form("C:\\a\\.\\b\\..\\c", PathStyle::windows), "/C/a/c");
  EXPECT_EQ(language_form("d:x", PathStyle::windows), "/d/x");

  // local_file_text turns language form into the style's host separators, and language_file_text
  // turns them back.
  EXPECT_EQ(local_file_text("/a/b", PathStyle::posix), "/a/b");
  EXPECT_EQ(local_file_text("/a/b", PathStyle::windows), "\\a\\b");
  EXPECT_EQ(language_file_text("a\\b", PathStyle::posix), "a\\b");
  EXPECT_EQ(language_file_text("a\\b", PathStyle::windows), "a/b");

  // A name is a directory when it ends in the style's separator or is "..".
  EXPECT_TRUE(names_directory("x/", PathStyle::posix));
  EXPECT_FALSE(names_directory("x\\", PathStyle::posix));
  EXPECT_TRUE(names_directory("x\\", PathStyle::windows));
  EXPECT_TRUE(names_directory("..", PathStyle::posix));
  EXPECT_FALSE(names_directory("x", PathStyle::posix));
  EXPECT_TRUE(is_absolute_host_name("/x", PathStyle::posix));
  EXPECT_FALSE(is_absolute_host_name("c:x", PathStyle::posix));
  EXPECT_TRUE(is_absolute_host_name("c:x", PathStyle::windows));
}

// ---- RIFF WAVE -------------------------------------------------------------------

void put32(std::vector<uint8_t>& b, uint32_t v) {
  // Little-endian: the lowest byte goes first.
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void tag(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)t[i]);
}

// A RIFF WAVE file: an odd-length chunk of another kind (padded), the format,
// then the samples.
std::vector<uint8_t> wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  // The RIFF size is written as zero and patched at the end, once the total length is known.
  put32(b, 0);
  tag(b, "WAVE");
  tag(b, "LIST");
  // The LIST chunk is 3 bytes long, and the 0 after "abc" is its pad byte, so the fmt chunk starts
  // on an even offset.
  put32(b, 3);
  b.insert(b.end(), {'a', 'b', 'c', 0});
  tag(b, "fmt ");
  put32(b, 16);
  // Format tag 1, PCM.
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  // The byte rate is rate*channels*bits/8, for example 22050*2*8/8 = 44100.
  put32(b, rate * channels * bits / 8);
  put16(b, (uint16_t)(channels * bits / 8));
  put16(b, bits);
  tag(b, "data");
  // The data chunk is not padded, so an odd sample count leaves the file at odd length.
  put32(b, (uint32_t)samples.size());
  b.insert(b.end(), samples.begin(), samples.end());
  // The RIFF size counts every byte after the first 8.
  uint32_t riff = (uint32_t)b.size() - 8;
  for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(riff >> (8 * i));
  return b;
}

int64_t int_field(const Value& obj, const char* name) {
  Value* v = ctx_find_value(obj.u.obj, intern(name));
  // -1 marks a field that is missing or not an integer, since no decoded field checked here is
  // negative.
  return v && v->type == T_INTEGER ? v->u.i : -1;
}

TEST(Sound, DecodesFormatAndSamples) {
  std::vector<uint8_t> b = wave(2, 22050, 8, {1, 2, 3, 4, 5});
  Value out;
  init_none(&out);
  ASSERT_TRUE(load_hooks.decode_sound(&out, b.data(), b.size()));
  ASSERT_EQ(out.type, T_OBJECT);
  EXPECT_EQ(int_field(out, "rate"), 22050);
  EXPECT_EQ(int_field(out, "channels"), 2);
  EXPECT_EQ(int_field(out, "bits"), 8);
  Value* data = ctx_find_value(out.u.obj, intern("data"));
  ASSERT_TRUE(data && data->type == T_BINARY);
  EXPECT_EQ(data->u.ser->length, 5);
  EXPECT_EQ(series_bytes(data->u.ser)[4], 5);
}

TEST(Sound, RejectsLengthsThatRunPastTheData) {
  std::vector<uint8_t> good = wave(1, 8000, 16, {0, 0, 0, 0});
  Value out;
  // The data chunk claims more bytes than there are.
  std::vector<uint8_t> b = good;
  // The low byte of the data chunk's length, 8 bytes from the end, now claims 255 bytes where only
  // 4 follow.
  b[b.size() - 8] = 0xff;
  EXPECT_FALSE(load_hooks.decode_sound(&out, b.data(), b.size()));
  // The RIFF header claims more than the bytes hold.
  b = good;
  // Byte 4 is the low byte of the RIFF size, which now claims one byte more than the buffer holds.
  b[4] += 1;
  EXPECT_FALSE(load_hooks.decode_sound(&out, b.data(), b.size()));
  // Cut short in the middle of a chunk header or body.
  for (size_t n : {12u, 20u, 30u, 40u}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    // The RIFF size is made to match the cut, so only the chunk itself is inconsistent.
    uint32_t riff = (uint32_t)n - 8;
    for (int i = 0; i < 4; i++) cut[4 + i] = (uint8_t)(riff >> (8 * i));
    EXPECT_FALSE(load_hooks.decode_sound(&out, cut.data(), cut.size())) << n;
  }
  // Huge lengths do not wrap around.
  b = good;
  // Bytes 16 to 19 are the LIST chunk's length, set to 0xffffffff, and adding it to an offset must
  // not wrap.
  b[16] = b[17] = b[18] = b[19] = 0xff;
  EXPECT_FALSE(load_hooks.decode_sound(&out, b.data(), b.size()));
  // Not RIFF WAVE at all.
  const uint8_t text[] = "RIFF\x04\x00\x00\x00WAVX";
  // Only the 12 bytes are passed, leaving out the string literal's terminator.
  EXPECT_FALSE(load_hooks.decode_sound(&out, text, 12));
}

TEST(Sound, FormatWithoutBitsDefaultsTo16) {
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  // 4 for "WAVE" plus an 8-byte chunk header plus an 8-byte fmt body gives 20.
  put32(b, 4 + 8 + 8);
  tag(b, "WAVE");
  tag(b, "fmt ");
  // This fmt body holds only the format, the channel count and the rate, with no data chunk after
  // it, and it still decodes.
  put32(b, 8);
  put16(b, 1);
  put16(b, 1);
  put32(b, 11025);
  Value out;
  ASSERT_TRUE(load_hooks.decode_sound(&out, b.data(), b.size()));
  EXPECT_EQ(int_field(out, "bits"), 16);
  EXPECT_EQ(int_field(out, "rate"), 11025);
}

}  // namespace
