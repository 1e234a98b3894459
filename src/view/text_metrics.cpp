// The metric tables and the four measuring natives. The width rows are made
// once from one set of advance widths (in thousandths of the font size) by a
// rule that widens narrow characters a little at small sizes, as hinted
// screen fonts do; the widths fixed by the system's own documentation are set
// over the computed rows.
#include "view/text_metrics.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "text/utf8_steps.h"
#include "view/face_access.h"

namespace zorva {

namespace {

// Advance widths of the characters 32..126 in thousandths of the size.
const short kUnits[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space .. /
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0 .. ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ .. O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P .. _
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // ` .. o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};  // p .. ~

// Width rows, one per size from 8 to 48 (row = size - 8), each with a column for every character
// from 32 to 126 (column = code - 32).
struct WidthTable {
  uint8_t w[41][95];
  WidthTable() {
    for (int size = 8; size <= 48; size++)
      for (int c = 0; c < 95; c++) {
        // Each width is 1 plus 5% of the size plus the advance scaled by the size, rounded to the
        // nearest pixel and at least 1. For example, size 12 and an advance of 500 give 1 + 0.6 +
        // 6.24 = 7.84, which rounds to 8.
        double v = 1 + size * 0.05 + kUnits[c] * size * 0.00104;
        w[size - 8][c] = (uint8_t)std::max(1.0, std::floor(v + 0.5));
      }
    // Overrides a computed entry. They run after the loop so the fixed widths win.
    auto set = [&](int size, char ch, int px) { w[size - 8][ch - 32] = (uint8_t)px; };
    const char* row12 = " !\"#$%&'";
    const int px12[] = {5, 5, 6, 9, 9, 13, 10, 4};
    for (int i = 0; i < 8; i++) set(12, row12[i], px12[i]);
    set(12, 'A', 10);
    set(12, 'W', 13);
    set(12, 'i', 5);
    set(12, 'm', 12);
    set(48, ' ', 17);
    set(48, 'A', 36);
    set(48, 'W', 49);
    set(8, ' ', 4);
    set(8, 'A', 7);
    set(8, 'W', 10);
  }
};
// Built on the first call and shared afterwards; a function-local static's construction runs once,
// even with several threads.
const WidthTable& widths() {
  static const WidthTable t;
  return t;
}

// Line heights for the sizes 8 to 48, indexed by size - 8 like the width rows.
const uint8_t kLineHeights[41] = {9,  10, 11, 12, 14, 15, 16, 17, 17, 19, 20, 21, 22, 23, 25, 26, 27, 28, 30, 30, 31,
                                  32, 33, 35, 36, 37, 38, 39, 41, 41, 42, 43, 44, 46, 47, 48, 49, 51, 52, 53, 53};

// Only the haystack is lowered, so the needle must be given in lower case. An empty needle matches
// any haystack.
bool contains_nocase(const std::string& hay, const char* needle) {
  size_t n = strlen(needle);
  for (size_t i = 0; i + n <= hay.size(); i++) {
    size_t k = 0;
    while (k < n && tolower((unsigned char)hay[i + k]) == needle[k]) k++;
    if (k == n) return true;
  }
  return false;
}

// The pointer starts at "" so that empty or absent text can still be read without a null check; n
// bounds every read.
struct Text {
  const char* p = "";
  int64_t n = 0;
};
// Gives no characters for a null string or one whose remaining length is negative.
Text chars_of(const Value* s) {
  Text t;
  if (!s) return t;
  t.n = std::max<int64_t>(0, series_remaining(s));
  if (t.n) t.p = (const char*)text_bytes(s);
  return t;
}

// The text's offset within the face is para/origin plus font/offset. Either one that is not a pair
// adds nothing.
void text_origin(const Value* face, int64_t* x, int64_t* y) {
  *x = *y = 0;
  int64_t a, b;
  if (pair_of(face_field(face_field(face, sym::para), sym::origin), &a, &b)) *x += a, *y += b;
  if (pair_of(face_field(face_field(face, sym::font), sym::offset), &a, &b)) *x += a, *y += b;
}

}  // namespace

// The text string of a face: its `text` when a string, else null.
const Value* face_string(const Value* face) {
  const Value* t = face_field(face, sym::text);
  return t->type == T_STRING ? t : nullptr;
}

// The text string at a caret count of characters from its index.
void string_at(Value* out, const Value* s, int64_t k) {
  *out = *s;
  // Clamped so that a negative count past the head gives index 0 instead of wrapping the 32-bit
  // index.
  int64_t idx = (int64_t)s->index + k;
  out->index = (int32_t)std::clamp<int64_t>(idx, 0, INT32_MAX);
}

// A string that shares the text's series: its index counted from the text's.
static bool shares_series(const Value* v, const Value* text, int64_t* k) {
  // Same series means same text buffer. k can come out negative when v sits before the text's
  // index.
  if (!v || !is_string_type(v->type) || v->u.ser != text->u.ser) return false;
  *k = (int64_t)v->index - text->index;
  return true;
}

// Integer offsets are 1-based: 1 is the caret before the first character and 3 counts 2
// characters. INT64_MIN is mapped to 0 because i - 1 would overflow.
bool caret_count(const Value* offset, const Value* text, int64_t* k) {
  if (offset->type == T_INTEGER) {
    *k = offset->u.i == INT64_MIN ? 0 : offset->u.i - 1;
    return true;
  }
  return shares_series(offset, text, k);
}

int char_width(unsigned char ch, int64_t size) {
  // Control bytes and every byte of a non-ASCII character are measured as "?".
  if (ch < 32 || ch > 126) ch = '?';
  const WidthTable& t = widths();
  int64_t w;
  // Below 8 the size-8 row is scaled down: size 4 with a row width of 7 gives 4*7/8 = 3. Sizes
  // from 48 up scale the last row by size/48, with the size capped so the product fits. A negative
  // size ends as width 0.
  if (size <= 8) w = size * t.w[0][ch - 32] / 8;
  else if (size <= 47) w = t.w[size - 8][ch - 32];
  else w = (int64_t)std::min<int64_t>(size, INT32_MAX / 64) * t.w[40][ch - 32] / 48;
  return (int)std::max<int64_t>(w, 0);
}

int64_t line_height(int64_t size) {
  // Below 8 the height is scaled by 9/8, so size 4 gives 4. From 48 up it is scaled by 53/48, so
  // 96 gives 106.
  if (size < 1) return 1;
  if (size <= 8) return size * 9 / 8;
  if (size <= 47) return kLineHeights[size - 8];
  return std::min<int64_t>(size, INT32_MAX / 64) * 53 / 48;
}

int FaceFont::width(unsigned char ch) const {
  // A monospaced cell is 7/12 of the size, rounded to the nearest pixel: size 10 gives (70+6)/12 =
  // 6, and size 12 gives 7. Every character gets that cell.
  if (mono) return (int)((std::min<int64_t>(size, INT32_MAX / 8) * 7 + 6) / 12);
  return char_width(ch, size);
}

int FaceFont::width_at(const char* s, size_t n, size_t i) const {
  unsigned char b = (unsigned char)s[i];
  if (b < 0x80) return width(b);
  // Continuation bytes count 0, so a multi-byte character is measured once, at its first byte.
  if (utf8_start(s, n, i) != i) return 0;
  if (mono) return width('M');
  // The outline font is looked up at most once per FaceFont, even when the lookup finds none.
  // Later calls reuse the cached result through the mutable fields.
  if (!looked_up_) {
    outline_ = text_font(request);
    looked_up_ = true;
  }
  if (!outline_) return width('?');
  return (int)std::min<int64_t>(text_line_width(outline_, s + i, utf8_char_at(s, n, i).len) + 2, INT32_MAX);
}

// The outline font a face's `font` asks for: font/name when a string (at
// most 127 characters) else "Arial"; the em in pixels from font/size when an
// integer, at least 6, else 12; bold, italic and underline from font/style,
// one of those words or a block of them. Faces without a font object get
// plain 12-pixel Arial.
FontRequest font_request(const Value* face) {
  FontRequest r;
  r.family = "Arial";
  const Value* font = face_field(face, sym::font);
  if (!is_object(font)) return r;
  const Value* name = face_field(font, sym::name);
  if (name->type == T_STRING) {
    int64_t n = std::clamp<int64_t>(series_remaining(name), 0, 127);
    r.family.assign(n ? (const char*)text_bytes(name) : "", (size_t)n);
    // The name is cut at its first NUL byte.
    r.family.resize(strnlen(r.family.c_str(), r.family.size()));  // a NUL ends the name
  }
  const Value* size = face_field(font, sym::size);
  // The request's em is at least 6, but FaceFont::size below takes any positive size, so the
  // tables and the outline font can disagree for sizes 1 to 5.
  if (size->type == T_INTEGER) r.size = std::max<int64_t>(size->u.i, 6);
  auto take = [&r](const Value* w) {
    if (word_is(w, sym::bold)) r.bold = true;
    else if (word_is(w, sym::italic)) r.italic = true;
    else if (word_is(w, sym::underline)) r.underline = true;
  };
  const Value* style = face_field(font, sym::style);
  if (style->type == T_BLOCK) {
    int64_t n = style->u.ser->length;
    // The style block is read from its index, clamped into the block. Words other than bold,
    // italic and underline are ignored, and the recognized ones add up.
    for (int64_t i = std::clamp<int64_t>(style->index, 0, n); i < n; i++) take(series_at(style->u.ser, i));
  } else {
    take(style);
  }
  return r;
}

FaceFont face_font(const Value* face) {
  FaceFont f;
  f.request = font_request(face);
  const Value* font = face_field(face, sym::font);
  const Value* size = face_field(font, sym::size);
  if (size->type == T_INTEGER && size->u.i > 0) f.size = size->u.i;
  const Value* name = face_field(font, sym::name);
  if (name->type == T_STRING) {
    std::string s((const char*)text_bytes(name), (size_t)std::max<int64_t>(0, series_remaining(name)));
    // A monospaced font is chosen by a case-insensitive substring match anywhere in the name.
    f.mono = contains_nocase(s, "courier") || contains_nocase(s, "fixed") || contains_nocase(s, "mono");
  }
  return f;
}

int64_t text_width(const FaceFont& f, const char* text, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; i++) {
    int w = f.width_at(text, n, i);
    // Widths 8, 8 and 8 sum to 8 + 6 + 6 = 20.
    sum += i == 0 ? w : std::max(0, w - 2);
  }
  return sum;
}

void size_text(Value* out, const Value* face) {
  FaceFont f = face_font(face);
  int64_t h = line_height(f.size);
  Text t = chars_of(face_string(face));
  const Value* para = face_field(face, sym::para);
  int64_t tab = 40;
  const Value* tabs = face_field(para, sym::tabs);
  // Tab stops fall every 40 pixels unless para/tabs is a positive integer.
  if (tabs->type == T_INTEGER && tabs->u.i > 0) tab = tabs->u.i;
  int64_t limit = -1, sx, sy;
  const Value* wrap = face_field(para, sym::wrap_q);
  // Wrapping applies only when para/wrap? is true and the face is wider than 8. The limit is the
  // width left after the origin and margin, at least 16.
  if (is_object(para) && wrap->type == T_LOGIC && wrap->u.logic && pair_of(face_field(face, sym::size), &sx, &sy) &&
      sx > 8) {
    int64_t ox = 0, oy = 0, mx = 0, my = 0;
    pair_of(face_field(para, sym::origin), &ox, &oy);
    pair_of(face_field(para, sym::margin), &mx, &my);
    limit = std::max<int64_t>(sx - ox - mx, 16);
  }
  int64_t x = 0, widest = 0, lines = 1;
  for (int64_t i = 0; i < t.n; i++) {
    unsigned char c = (unsigned char)t.p[i];
    if (c == '\n') {
      widest = std::max(widest, x);
      x = 0;
      lines++;
      continue;
    }
    if (c == '\t') {
      // A tab moves to the next stop past x: with stops of 40, x = 45 goes to 80 and x = 40 goes
      // to 80.
      x = (x / tab + 1) * tab;
      continue;
    }
    int64_t w = f.width_at(t.p, (size_t)t.n, (size_t)i);
    // The first character of a line is always taken whole, so a single too-wide character never
    // wraps onto an empty line.
    if (x <= 0) {
      x += w;
      continue;
    }
    int64_t advance = std::max<int64_t>(0, w - 2), cand = x + advance;
    if (limit >= 0 && cand > limit) {
      // Looks back for the last space on this line. When a word follows it, the word moves down:
      // its full widths become the new line's start and the old line's width loses them. Otherwise
      // the break falls just before this character.
      int64_t sp = i - 1;
      while (sp >= 0 && t.p[sp] != ' ' && t.p[sp] != '\n') sp--;
      if (sp >= 0 && t.p[sp] == ' ' && i - sp > 1) {
        int64_t m = 0;
        for (int64_t k = sp + 1; k < i; k++) m += f.width_at(t.p, (size_t)t.n, (size_t)k);
        widest = std::max(widest, x - m);
        x = m + advance;
      } else {
        widest = std::max(widest, x);
        x = advance;
      }
      lines++;
    } else {
      x = cand;
    }
  }
  // The width is the widest line, the last one included, and the height is the line count times
  // the line height.
  init_pair(out, std::max(widest, x), lines * h);
}

void textinfo(Value* out, const Value* face, const Value* line_info, const Value* line) {
  init_none(out);
  const Value* text = face_string(face);
  if (!text || !is_object(line_info)) return;
  Text t = chars_of(text);
  int64_t n = 0, k;
  if (line->type == T_INTEGER) n = line->u.i;
  else if (shares_series(line, text, &k)) n = k;
  int64_t start = 0;
  // When the text has fewer line feeds than asked, the line stays at the start after the last one
  // found.
  for (int64_t l = 0; l < n; l++) {
    const void* nl = memchr(t.p + start, '\n', (size_t)(t.n - start));
    if (!nl) break;
    start = (const char*)nl - t.p + 1;
  }
  int64_t len = 0, width = 0;
  FaceFont f = face_font(face);
  while (start + len < t.n && t.p[start + len] != '\n')
    width += f.width_at(t.p, (size_t)t.n, (size_t)(start + len)), len++;
  Value v;
  string_at(&v, text, start);
  // The answer goes into line_info's fields, while the native's own result stays none.
  set_face_field(line_info, sym::start, &v);
  init_integer(&v, len);
  set_face_field(line_info, sym::num_chars, &v);
  int64_t ox, oy;
  text_origin(face, &ox, &oy);
  init_pair(&v, ox, oy);
  set_face_field(line_info, sym::offset, &v);
  init_pair(&v, width, line_height(f.size));
  set_face_field(line_info, sym::size, &v);
}

void caret_to_offset(Value* out, const Value* face, const Value* offset) {
  const Value* text = face_string(face);
  if (!text) {
    init_pair(out, 0, 0);
    return;
  }
  int64_t ox, oy, k;
  text_origin(face, &ox, &oy);
  if (!caret_count(offset, text, &k)) {
    init_pair(out, ox, oy);
    return;
  }
  Text t = chars_of(text);
  // The count is clamped to the text. x sums full widths since the last line feed, so for "ab\nc"
  // and a count of 4 the caret is one line down, one "c" width across.
  int64_t n = std::min(std::max<int64_t>(k, 0), t.n), lines = 0, x = 0;
  FaceFont f = face_font(face);
  for (int64_t i = 0; i < n; i++) {
    if (t.p[i] == '\n') lines++, x = 0;
    else x += f.width_at(t.p, (size_t)t.n, (size_t)i);
  }
  init_pair(out, x + ox, lines * line_height(f.size) + oy);
}

void offset_to_caret(Value* out, const Value* face, const Value* offset) {
  const Value* text = face_string(face);
  if (!text) {
    *out = *face_field(face, sym::text);
    return;
  }
  int64_t x = 0, y = 0, ox, oy;
  pair_of(offset, &x, &y);
  text_origin(face, &ox, &oy);
  FaceFont f = face_font(face);
  Text t = chars_of(text);
  int64_t target = std::max<int64_t>(0, y - oy) / line_height(f.size);
  int64_t pos = 0;
  for (int64_t l = 0; l < target; l++) {
    const void* nl = memchr(t.p + pos, '\n', (size_t)(t.n - pos));
    if (!nl) break;
    pos = (const char*)nl - t.p + 1;
  }
  int64_t sum = 0, limit = x - ox;
  while (pos < t.n && t.p[pos] != '\n') {
    int w = f.width_at(t.p, (size_t)t.n, (size_t)pos);
    // A click chooses the nearer boundary: with a width of 8 and the character starting at the
    // limit's left edge, a limit of 3 leaves the caret before it (0 + 4 > 3), while 5 puts it
    // after.
    if (sum + w / 2 > limit) break;
    sum += w;
    pos = (int64_t)utf8_next(t.p, (size_t)t.n, (size_t)pos);  // whole characters
  }
  string_at(out, text, pos);
}

}  // namespace zorva
