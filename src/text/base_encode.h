// Base-2, base-16 and base-64 text encodings of bytes, shared by the molder,
// enbase/debase and the network code.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/series.h"

namespace zorva {

// Appends the encoding of n bytes to a characters series (no line breaks).
void encode_base64(Series* out, const uint8_t* p, size_t n);
void encode_base16(Series* out, const uint8_t* p, size_t n);
void encode_base2(Series* out, const uint8_t* p, size_t n);
// Decodes text into a new bytes series; null when the text is not valid.
Series* decode_base(const char* text, size_t n, int base);

}  // namespace zorva
