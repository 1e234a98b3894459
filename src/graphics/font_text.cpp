// The glyph cache: one entry per font (family, style, size), holding for each
// character met the glyph's placement, its advance and its mask, packed into
// one byte buffer per font. ASCII sits in an array, other code points in a
// map, so a repaint of a line is lookups and mask blends; FreeType runs only
// for glyphs not seen yet. Fonts live as long as the process (the pointers
// callers hold stay good); when the masks grow too big they are dropped and
// rendered again as needed.
#include "graphics/font_text.h"
#include "graphics/graphics_state.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>
#include "platform/font_engine.h"
#include "text/utf8_steps.h"

namespace zorva {

namespace {

constexpr size_t kCacheBytesMax = size_t(48) << 20;

struct CachedGlyph {
  bool known = false;  // rendered (or found undrawable) already
  bool drawable = false;
  int32_t left = 0, top = 0, width = 0, height = 0;
  double advance = 0;
  size_t offset = 0;  // of the mask in the font's buffer, width bytes a row
};

}  // namespace

struct TextFont {
  OutlineFace* face = nullptr;
  bool underline = false;
  CachedGlyph ascii[128];
  std::unordered_map<uint32_t, CachedGlyph> others;
  std::vector<uint8_t> masks;

  const CachedGlyph& glyph(uint32_t code);
  void forget_glyphs();
};

GraphicsState graphics_state;
GraphicsState::~GraphicsState() = default;

namespace {

constexpr std::unordered_map<std::string, std::unique_ptr<TextFont>>& fonts = graphics_state.fonts;
constexpr size_t& cache_bytes = graphics_state.glyph_cache_bytes;

// Control characters draw nothing and take no room.
bool drawn(uint32_t code) { return code >= 32 && code != 127 && !(code >= 0x80 && code < 0xA0); }

}  // namespace

void TextFont::forget_glyphs() {
  for (CachedGlyph& g : ascii) g = CachedGlyph{};
  others.clear();
  masks.clear();
  masks.shrink_to_fit();
}

const CachedGlyph& TextFont::glyph(uint32_t code) {
  CachedGlyph& g = code < 128 ? ascii[code] : others[code];
  if (g.known) return g;
  g.known = true;
  GlyphCoverage cov;
  if (!drawn(code) || !render_glyph(face, code, &cov)) return g;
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
  if (cache_bytes > kCacheBytesMax) {
    for (auto& f : fonts) f.second->forget_glyphs();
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
  for (size_t i = 0; i < n;) {
    Utf8Char ch = utf8_char_at(text, n, i);
    i += ch.len;
    const CachedGlyph& g = font->glyph(ch.code);
    if (!g.drawable) continue;
    int64_t gx = x + (int64_t)std::lround(pen) + g.left;
    if (gx >= x1 && !font->underline) break;  // the rest of the line is right of the clip
    if (g.width) blend_mask(c, gx, baseline - g.top, font->masks.data() + g.offset, g.width, g.height, g.width, col);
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
  for (size_t i = 0; i < n;) {
    Utf8Char ch = utf8_char_at(text, n, i);
    i += ch.len;
    const CachedGlyph& g = font->glyph(ch.code);
    if (g.drawable) pen += g.advance;
  }
  return (int64_t)std::lround(pen);
}

void text_line_positions(TextFont* font, const char* text, size_t n, int64_t* out) {
  double pen = 0;
  for (size_t i = 0; i < n;) {
    Utf8Char ch = utf8_char_at(text, n, i);
    // Every byte of a character stands where the character starts.
    for (size_t k = 0; k < ch.len; k++) out[i + k] = (int64_t)std::lround(pen);
    i += ch.len;
    const CachedGlyph& g = font->glyph(ch.code);
    if (g.drawable) pen += g.advance;
  }
  out[n] = (int64_t)std::lround(pen);
}

}  // namespace zorva
