// Image files: the bytes of JPEG, PNG, BMP, GIF (first frame), PSD and TGA
// files become image! values, and images leave the system as PNG files.
// Loading hands file contents here through load_hooks (text/load.h), which
// this subsystem fills in; saving an image as PNG goes the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"
#include "platform/file_write.h"

namespace zorva {

// The largest image, in pixels, that a file may make: 2^26 (64 megapixels,
// 256 MiB of pixel storage). Room for the largest photographs cameras take,
// yet a header of a few bytes that claims more gives no image instead of an
// allocation that could exhaust memory.
constexpr int64_t IMAGE_FILE_PIXELS_MAX = int64_t(1) << 26;

// Decodes an image file held in memory into out: an image! when the data
// decodes, a blank (opaque black) image of the header's size when only a
// recognised header can be read, none otherwise. Never raises an error.
void decode_image(Value* out, const uint8_t* bytes, size_t n);

// Writes img as an 8-bit RGBA PNG file at path, replacing an existing file
// only once the new one is complete. Fails (EINVAL) when there is no image to
// write, or when the image cannot be encoded or the file written.
WriteOutcome write_png(const char* path, const ImageRec* img);

}  // namespace zorva
