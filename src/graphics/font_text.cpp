// The glyph cache: one entry per font (family, style, size), holding for each
// of the 256 byte values the glyph's placement, its advance and its mask,
// packed into one byte buffer per font. A repaint of a line is then 256-way
// array lookups and mask blends; FreeType runs only for glyphs not seen yet.
#include "graphics/font_text.h"
#include "graphics/graphics_state.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>
#include "platform/font_engine.h"

namespace zorva {

namespace {

constexpr size_t kCacheBytesMax = size_t(48) << 20;
constexpr size_t kFontsMax = 512;

struct CachedGlyph {
  bool known = false;   // rendered (or found undrawable) already
  bool drawable = false;
  int32_t left = 0, top = 0, width = 0, height = 0;
  double advance = 0;
  size_t offset = 0;    // of the mask in the font's buffer, width bytes a row
};

// Unicode code points of the bytes 128..159 in the Windows Western code
// page; 0 for the five it leaves undefined. 160..255 are Latin-1 as they are.
const uint16_t kWestern80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t code_point(unsigned char b) {
  if (b < 32 || b == 127) return 0;
  if (b >= 128 && b < 160) return kWestern80[b - 128];
  return b;
}

}  // namespace

struct TextFont {
  OutlineFace* face = nullptr;
  bool underline = false;
  CachedGlyph glyphs[256];
  std::vector<uint8_t> masks;

  const CachedGlyph& glyph(unsigned char b);
};

GraphicsState graphics_state;
GraphicsState::~GraphicsState() = default;

namespace {

constexpr std::unordered_map<std::string, std::unique_ptr<TextFont>>& fonts = graphics_state.fonts;
constexpr size_t& cache_bytes = graphics_state.glyph_cache_bytes;

}  // namespace

const CachedGlyph& TextFont::glyph(unsigned char b) {
  CachedGlyph& g = glyphs[b];
  if (g.known) return g;
  g.known = true;
  uint32_t cp = code_point(b);
  GlyphCoverage cov;
  if (!cp || !render_glyph(face, cp, &cov)) return g;
  g.drawable = true;
  g.advance = cov.advance;
  g.left = cov.left;
  g.top = cov.top;
  if (cov.mask && cov.width > 0 && cov.height > 0) {
    g.width = cov.width;
    g.height = cov.height;
    g.offset = masks.size();
    masks.resize(masks.size() + (size_t)cov.width * cov.height);
    for (int r = 0; r < cov.height; r++)
      memcpy(masks.data() + g.offset + (size_t)r * cov.width, cov.mask + (size_t)r * cov.pitch, (size_t)cov.width);
    cache_bytes += (size_t)cov.width * cov.height;
  }
  return g;
}

TextFont* text_font(const FontRequest& req) {
  int64_t em = std::clamp<int64_t>(req.size, 1, FONT_EM_MAX);
  std::string key = req.family;
  key += '\n';
  key += req.bold ? 'b' : '-';
  key += req.italic ? 'i' : '-';
  key += req.underline ? 'u' : '-';
  key += std::to_string(em);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second.get();
  // Room for the new font: drop every glyph when the cache has grown too big.
  if (cache_bytes > kCacheBytesMax || fonts.size() >= kFontsMax) {
    fonts.clear();
    cache_bytes = 0;
  }
  OutlineFace* face = find_outline_face(req.family.c_str(), req.bold, req.italic, (int)em);
  if (!face) return nullptr;
  auto font = std::make_unique<TextFont>();
  font->face = face;
  font->underline = req.underline;
  TextFont* out = font.get();
  fonts.emplace(std::move(key), std::move(font));
  return out;
}

void draw_text_line(Canvas& c, TextFont* font, int64_t x, int64_t y, const char* text, size_t n, Rgb col) {
  int64_t x0, y0, x1, y1;
  if (!font || !c.bounds(&x0, &y0, &x1, &y1)) return;
  const OutlineMetrics& m = outline_metrics(font->face);
  int64_t baseline = clamp_coord(y + m.ascender);
  x = clamp_coord(x);
  double pen = 0;
  for (size_t i = 0; i < n; i++) {
    const CachedGlyph& g = font->glyph((unsigned char)text[i]);
    if (!g.drawable) continue;
    int64_t gx = x + (int64_t)std::lround(pen) + g.left;
    if (gx >= x1 && !font->underline) break;   // the rest of the line is right of the clip
    if (g.width)
      blend_mask(c, gx, baseline - g.top, font->masks.data() + g.offset, g.width, g.height, g.width, col);
    pen += g.advance;
  }
  int64_t width = (int64_t)std::lround(pen);
  if (font->underline && width > 0) {
    int64_t top = baseline + m.underline_offset;
    fill_rect(c, x, top, clamp_coord(x + width - 1), top + m.underline_thickness - 1, col);
  }
}

int64_t text_line_width(TextFont* font, const char* text, size_t n) {
  if (!font) return 0;
  double pen = 0;
  for (size_t i = 0; i < n; i++) {
    const CachedGlyph& g = font->glyph((unsigned char)text[i]);
    if (g.drawable) pen += g.advance;
  }
  return (int64_t)std::lround(pen);
}

void text_line_positions(TextFont* font, const char* text, size_t n, int64_t* out) {
  double pen = 0;
  for (size_t i = 0; i < n; i++) {
    out[i] = (int64_t)std::lround(pen);
    const CachedGlyph& g = font->glyph((unsigned char)text[i]);
    if (g.drawable) pen += g.advance;
  }
  out[n] = (int64_t)std::lround(pen);
}

}  // namespace zorva
