// Family names are matched by fontconfig with the style asked for and the
// scalable fonts preferred; the result is remembered per (family, style), so
// fontconfig is asked once per name. FreeType faces are opened once per font
// file and shared by every size; glyphs are loaded with light hinting (crisp
// horizontal stems, unchanged shapes and spacing) and rendered to 8-bit
// coverage. Advances are FreeType's unhinted ones, so a line keeps the width
// its font was designed with at every size.
#include "platform/font_engine.h"
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include "platform/shared_lib.h"

namespace zorva {

namespace {

// clang-format off
#define FREETYPE_FUNCTIONS(X)                                                  \
  X(FT_Init_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_Set_Pixel_Sizes) \
  X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_Render_Glyph)                 \
  X(FT_GlyphSlot_Embolden) X(FT_GlyphSlot_Oblique)
// clang-format on

// clang-format off
#define FONTCONFIG_FUNCTIONS(X)                                                \
  X(FcInit) X(FcPatternCreate) X(FcPatternAddString) X(FcPatternAddInteger)   \
  X(FcPatternAddBool) X(FcConfigSubstitute) X(FcDefaultSubstitute)            \
  X(FcFontMatch) X(FcPatternGetString) X(FcPatternGetInteger)                 \
  X(FcPatternGetBool) X(FcPatternDestroy)
// clang-format on

struct FreeTypeApi {
  FREETYPE_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};
struct FontconfigApi {
  FONTCONFIG_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};

#define BIND(fn) bind_function(lib, #fn, table.fn, all_found);
const FreeTypeApi* freetype() {
  return library_interface<FreeTypeApi>(
      "libfreetype.so.6", [](void* lib, FreeTypeApi& table, bool* all_found) { FREETYPE_FUNCTIONS(BIND) });
}
const FontconfigApi* fontconfig() {
  return library_interface<FontconfigApi>(
      "libfontconfig.so.1", [](void* lib, FontconfigApi& table, bool* all_found) { FONTCONFIG_FUNCTIONS(BIND) });
}
#undef BIND

// Both libraries, with FreeType started and fontconfig's configuration
// loaded; null when either is missing or fails to start.
FT_Library engine() {
  static FT_Library lib = []() -> FT_Library {
    const FreeTypeApi* ft = freetype();
    const FontconfigApi* fc = fontconfig();
    FT_Library l = nullptr;
    if (!ft || !fc || !fc->FcInit() || ft->FT_Init_FreeType(&l)) return nullptr;
    return l;
  }();
  return lib;
}

// A font file opened by FreeType, shared by all sizes and synthetic styles.
struct FontFile {
  FT_Face ft = nullptr;
  int pixels = 0;  // the size last set on ft
};

// A family and style resolved to a file, with what must be synthesised.
struct Resolved {
  FontFile* file = nullptr;
  bool embolden = false, oblique = false;
};

std::map<std::string, FontFile*> files;  // "path\nindex" -> file (null: unusable)
std::map<std::string, Resolved> families;  // "family\nbold italic" -> file

FontFile* open_file(const char* path, int index) {
  std::string key = std::string(path) + "\n" + std::to_string(index);
  auto it = files.find(key);
  if (it != files.end()) return it->second;
  FontFile* f = nullptr;
  FT_Face face = nullptr;
  // Only scalable faces: a bitmap font has no glyphs at most sizes.
  if (!freetype()->FT_New_Face(engine(), path, index, &face)) {
    if (FT_IS_SCALABLE(face)) {
      f = new FontFile;
      f->ft = face;
    } else {
      freetype()->FT_Done_Face(face);
    }
  }
  files[key] = f;
  return f;
}

Resolved resolve(const char* family, bool bold, bool italic) {
  std::string key = family;
  for (char& ch : key) ch = (char)std::tolower((unsigned char)ch);
  key += bold ? "\nb" : "\n-";
  key += italic ? "i" : "-";
  auto it = families.find(key);
  if (it != families.end()) return it->second;
  const FontconfigApi* fc = fontconfig();
  Resolved r;
  if (FcPattern* want = fc->FcPatternCreate()) {
    if (*family) fc->FcPatternAddString(want, FC_FAMILY, (const FcChar8*)family);
    fc->FcPatternAddInteger(want, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc->FcPatternAddInteger(want, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    fc->FcPatternAddBool(want, FC_SCALABLE, FcTrue);
    fc->FcConfigSubstitute(nullptr, want, FcMatchPattern);
    fc->FcDefaultSubstitute(want);
    FcResult result;
    if (FcPattern* got = fc->FcFontMatch(nullptr, want, &result)) {
      FcChar8* path = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcBool embolden = FcFalse;
      if (fc->FcPatternGetString(got, FC_FILE, 0, &path) == FcResultMatch && path) {
        fc->FcPatternGetInteger(got, FC_INDEX, 0, &index);
        fc->FcPatternGetInteger(got, FC_WEIGHT, 0, &weight);
        fc->FcPatternGetInteger(got, FC_SLANT, 0, &slant);
        fc->FcPatternGetBool(got, FC_EMBOLDEN, 0, &embolden);
        r.file = open_file((const char*)path, index);
        r.embolden = bold && (embolden || weight < FC_WEIGHT_DEMIBOLD);
        r.oblique = italic && slant == FC_SLANT_ROMAN;
      }
      fc->FcPatternDestroy(got);
    }
    fc->FcPatternDestroy(want);
  }
  families[key] = r;
  return r;
}

bool set_size(FontFile* f, int pixels) {
  if (f->pixels == pixels) return true;
  if (freetype()->FT_Set_Pixel_Sizes(f->ft, 0, (FT_UInt)pixels)) return false;
  f->pixels = pixels;
  return true;
}

}  // namespace

struct OutlineFace {
  FontFile* file;
  int pixels;
  bool embolden, oblique;
  OutlineMetrics metrics;
  // The face of the fallback family at the same size and style, for the
  // characters this one lacks (found when first needed; may be null).
  OutlineFace* fallback;
  bool fallback_known;
  bool bold, italic;
};

namespace {
std::map<std::string, OutlineFace*> faces;  // "family\nstyle\npixels"
}

OutlineFace* find_outline_face(const char* family, bool bold, bool italic, int pixels) {
  if (pixels < 1 || !engine()) return nullptr;
  std::string key = std::string(family) + (bold ? "\nb" : "\n-") + (italic ? "i\n" : "-\n") + std::to_string(pixels);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  OutlineFace* face = nullptr;
  Resolved r = resolve(family, bold, italic);
  if (r.file && set_size(r.file, pixels)) {
    face = new OutlineFace{r.file, pixels, r.embolden, r.oblique, {}, nullptr, false, bold, italic};
    FT_Face ft = r.file->ft;
    OutlineMetrics& m = face->metrics;
    m.ascender = (int)(ft->size->metrics.ascender >> 6);
    m.descender = (int)(-ft->size->metrics.descender >> 6);
    double scale = ft->units_per_EM ? (double)pixels / ft->units_per_EM : 0;
    m.underline_thickness = std::max(1, (int)std::lround(ft->underline_thickness * scale));
    // underline_position is the centre of the line, negative below the baseline.
    m.underline_offset = std::max(1, (int)std::lround(-ft->underline_position * scale - m.underline_thickness / 2.0));
  }
  faces[key] = face;
  return face;
}

const OutlineMetrics& outline_metrics(const OutlineFace* face) { return face->metrics; }

namespace {

// The family whose glyphs stand in for those a font lacks: DejaVu Sans
// covers far more scripts than the metric-compatible Liberation fonts.
constexpr const char* kFallbackFamily = "DejaVu Sans";

OutlineFace* fallback_of(OutlineFace* face) {
  if (!face->fallback_known) {
    face->fallback_known = true;
    OutlineFace* f = find_outline_face(kFallbackFamily, face->bold, face->italic, face->pixels);
    face->fallback = f && f->file != face->file ? f : nullptr;
  }
  return face->fallback;
}

}  // namespace

bool render_glyph(OutlineFace* face, uint32_t code, GlyphCoverage* out) {
  const FreeTypeApi* ft = freetype();
  FT_UInt index = ft->FT_Get_Char_Index(face->file->ft, code);
  if (index == 0 && code != 0)
    if (OutlineFace* other = fallback_of(face))
      if (ft->FT_Get_Char_Index(other->file->ft, code) != 0) return render_glyph(other, code, out);
  FT_Face f = face->file->ft;
  if (!set_size(face->file, face->pixels)) return false;
  if (ft->FT_Load_Glyph(f, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot slot = f->glyph;
  double advance = slot->linearHoriAdvance / 65536.0;
  if (face->oblique) ft->FT_GlyphSlot_Oblique(slot);
  if (face->embolden) {
    FT_Pos before = slot->advance.x;
    ft->FT_GlyphSlot_Embolden(slot);
    advance += (slot->advance.x - before) / 64.0;  // emboldening widens the glyph
  }
  if (ft->FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT)) return false;
  const FT_Bitmap& bm = slot->bitmap;
  *out = GlyphCoverage{};
  out->advance = advance;
  // Anything but top-down 8-bit coverage (never made from outlines) draws nothing.
  if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.pitch > 0 && bm.buffer) {
    out->mask = bm.buffer;
    out->width = (int)bm.width;
    out->height = (int)bm.rows;
    out->pitch = bm.pitch;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
  }
  return true;
}

}  // namespace zorva
