// The graphics layer's state: the outline fonts opened so far with the bytes
// their glyph caches hold, and the faces rendered by the current call. One
// instance (graphics_state, graphics/font_text.cpp, where a font's type is
// complete); the files keep their short names as references to its fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace zorva {

struct TextFont;  // graphics/font_text.cpp

struct GraphicsState {
  std::unordered_map<std::string, std::unique_ptr<TextFont>> fonts;  // by file and size (font_text.cpp)
  size_t glyph_cache_bytes = 0;  // font_text.cpp
  int64_t faces_rendered = 0;  // faces painted by one top-level call (face_image.cpp)
  ~GraphicsState();
};
extern GraphicsState graphics_state;

}  // namespace zorva
