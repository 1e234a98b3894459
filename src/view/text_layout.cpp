#include "view/text_layout.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include "core/series.h"
#include "graphics/bitmap_font.h"
#include "text/utf8_steps.h"
#include "view/face_access.h"

namespace zorva {

TextPen::TextPen(const Value* face)
    : outline(text_font(font_request(face))),
      metrics(face_font(face)),
      scale(std::clamp<int64_t>((std::min<int64_t>(metrics.size, 100) + 4) / 9, 1, 8)) {}

int64_t TextPen::width(const std::string& s, int64_t metric_width) const {
  return outline ? text_line_width(outline, s.data(), s.size()) : metric_width;
}

std::vector<int64_t> TextPen::positions(const std::string& s) const {
  std::vector<int64_t> at(s.size() + 1, 0);
  if (outline) {
    text_line_positions(outline, s.data(), s.size(), at.data());
    return at;
  }
  for (size_t i = 0; i < s.size(); i++) at[i + 1] = at[i] + std::max(0, metrics.width_at(s.data(), s.size(), i) - 2);
  return at;
}

void TextPen::line(Canvas& c, int64_t x, int64_t y, const std::string& s, Rgb col) const {
  if (outline) {
    draw_text_line(c, outline, x, y, s.data(), s.size(), col);
    return;
  }
  // The bitmap font has the 8-bit characters only: others show as "?".
  for (size_t i = 0; i < s.size(); i = utf8_next(s.data(), s.size(), i)) {
    char ch = (unsigned char)s[i] < 0x80 ? s[i] : '?';
    bitmap_text(c, x, y, &ch, 1, scale, col);
    // Characters overlap by 2 pixels, as the metrics count them.
    x += std::max(0, metrics.width_at(s.data(), s.size(), i) - 2);
  }
}

namespace {

// How a paragraph (a line of the text, up to a line feed) breaks: by the
// font's metrics, the tab width, the width of a space, and the room when it
// wraps.
struct ParagraphRules {
  const FaceFont* f;
  int64_t tab, space;
  bool wrap;
  int64_t avail;
  std::string key() const {
    const FontRequest& r = f->request;
    return std::to_string(f->size) + (f->mono ? "m" : "p") + r.family + '\n' + (r.bold ? "b" : "") +
           (r.italic ? "i" : "") + std::to_string(r.size) + ' ' + std::to_string(tab) + ' ' + std::to_string(space) +
           (wrap ? " w" : " n") + std::to_string(avail) + '\n';
  }
};

// The source index of painted characters [from, to) of a paragraph's line
// whose characters came from src.
SourceIndex source_of(const std::vector<int64_t>& src, size_t from, size_t to, bool tabs) {
  SourceIndex out;
  out.count = to - from;
  out.base = from < src.size() ? src[from] : 0;
  if (tabs) {
    auto map = std::make_shared<std::vector<int64_t>>();
    map->reserve(to - from);
    for (size_t k = from; k < to; k++) map->push_back(src[k] - out.base);
    out.map = std::move(map);
  }
  return out;
}

// The lines of one paragraph, their places counted from its start.
std::vector<LaidLine> break_paragraph(const ParagraphRules& r, const char* p, size_t n) {
  const FaceFont& f = *r.f;
  std::vector<LaidLine> lines;
  bool tabs = memchr(p, '\t', n) != nullptr;
  auto add = [&lines, &f](std::string s, SourceIndex src, int64_t first, int64_t end) {
    LaidLine l;
    l.metric_width = text_width(f, s.data(), s.size());
    l.text = std::move(s);
    l.source = std::move(src);
    l.first = first;
    l.end = end;
    lines.push_back(std::move(l));
  };
  std::string line;
  std::vector<int64_t> src;
  int64_t x = 0;
  for (size_t i = 0; i < n; i++) {
    char ch = p[i];
    if (ch != '\t') {
      line += ch;
      src.push_back((int64_t)i);
      x += f.width_at(p, n, i);
      continue;
    }
    int64_t stop = (x / r.tab + 1) * r.tab;
    while (x < stop) line += ' ', src.push_back((int64_t)i), x += r.space;
  }
  if (!r.wrap || line.empty()) {
    SourceIndex all = source_of(src, 0, src.size(), tabs);
    add(std::move(line), std::move(all), 0, (int64_t)n);
    return lines;
  }
  size_t s = 0;
  while (s < line.size()) {
    // As many whole characters as the room takes (a line never ends inside
    // one), measured as text_width does, a character at a time.
    size_t e = s, last_space = std::string::npos;
    int64_t width = 0;
    for (size_t next; e < line.size(); e = next) {
      next = utf8_next(line.data(), line.size(), e);
      int w = f.width_at(line.data(), line.size(), e);
      int64_t wider = width + (e == s ? w : std::max(0, w - 2));
      if (wider > r.avail) break;
      width = wider;
      if (line[e] == ' ') last_space = e;
    }
    size_t end = e >= line.size() ? line.size()
                 : last_space != std::string::npos && last_space > s
                     ? last_space
                     : std::max(e, utf8_next(line.data(), line.size(), s));
    add(line.substr(s, end - s), source_of(src, s, end, tabs), src[s], end < line.size() ? src[end] : (int64_t)n);
    s = end;
    while (s < line.size() && line[s] == ' ') s++;
  }
  return lines;
}

// Paragraphs already broken, by their rules and text: a key typed in a long
// text breaks its own paragraph again, not the whole text. Dropped whole
// when it holds too much text.
std::unordered_map<std::string, std::vector<LaidLine>> laid_paragraphs;
size_t laid_bytes = 0;
constexpr size_t kLaidBytesMax = size_t(16) << 20;

const std::vector<LaidLine>& laid_paragraph(const ParagraphRules& r, const std::string& prefix, const char* p,
                                            size_t n) {
  std::string key = prefix;
  key.append(p, n);
  auto it = laid_paragraphs.find(key);
  if (it != laid_paragraphs.end()) return it->second;
  if (laid_bytes > kLaidBytesMax) {
    laid_paragraphs.clear();
    laid_bytes = 0;
  }
  laid_bytes += key.size() * 2 + 128;  // the key, the lines' text
  return laid_paragraphs.emplace(std::move(key), break_paragraph(r, p, n)).first->second;
}

}  // namespace

void lay_out_text(TextLayout* out, const TextPen& pen, const Value* face, const std::string& text, int64_t w,
                  int64_t h) {
  const Value* font = face_field(face, sym::font);
  const Value* para = face_field(face, sym::para);
  int align = 0, valign = 0;
  if (is_object(font)) {
    tuple_rgb(face_field(font, sym::color), &out->color);
    out->shadow_color = Rgb{(uint8_t)(out->color.r / 4), (uint8_t)(out->color.g / 4), (uint8_t)(out->color.b / 4)};
    const Value* a = face_field(font, sym::align);
    align = word_is(a, sym::center) ? 1 : word_is(a, sym::right) ? 2 : 0;
    const Value* va = face_field(font, sym::valign);
    valign = word_is(va, sym::middle) ? 1 : word_is(va, sym::bottom) ? 2 : 0;
    out->shadow =
        pair_of(face_field(font, sym::shadow), &out->shadow_x, &out->shadow_y) && (out->shadow_x || out->shadow_y);
  }
  int64_t orx = 0, ory = 0, mx = 0, my = 0, tab = 40;
  bool wrap = false, has_para = is_object(para);
  if (has_para) {
    orx = ory = mx = my = 2;
    pair_of(face_field(para, sym::origin), &orx, &ory);
    pair_of(face_field(para, sym::margin), &mx, &my);
    const Value* t = face_field(para, sym::tabs);
    if (t->type == T_INTEGER && t->u.i > 0) tab = t->u.i;
    const Value* wv = face_field(para, sym::wrap_q);
    wrap = wv->type == T_LOGIC ? wv->u.logic != 0 : true;
  }
  // Offsets of any size place the text far away; bounded here, the sums
  // below cannot overflow.
  for (int64_t* v : {&orx, &ory, &mx, &my, &out->shadow_x, &out->shadow_y, &w, &h}) *v = clamp_coord(*v);
  const FaceFont& f = pen.metrics;
  int64_t lh = std::max<int64_t>(line_height(f.size), 6);
  out->line_height = lh;
  int64_t avail = std::max<int64_t>(has_para ? w - orx - mx : w, 8);
  int64_t space = text_width(f, " ", 1);
  if (space <= 0) space = 4;

  std::vector<LaidLine>& lines = out->lines;
  auto add = [&lines, &f](std::string s, int64_t first, int64_t end) {
    LaidLine l;
    l.metric_width = text_width(f, s.data(), s.size());
    l.text = std::move(s);
    l.first = first;
    l.end = end;
    lines.push_back(std::move(l));
  };
  ParagraphRules rules{&f, tab, space, wrap, avail};
  std::string key_prefix = rules.key();
  // A text laid out by the same rules a moment ago (a face painted, then its
  // caret placed; the text before the key just typed): the lines of the
  // paragraphs before and after the change are taken from last time, moved
  // by the change's length, and only the paragraphs in between are laid out.
  struct Recent {
    std::string prefix, text;
    std::vector<LaidLine> lines;
    uint64_t used = 0;
  };
  static Recent recent[2];
  static uint64_t uses = 0;
  Recent* base = nullptr;
  for (Recent& r : recent)
    if (r.used && r.prefix == key_prefix && (!base || r.used > base->used)) base = &r;
  lines.reserve((size_t)std::count(text.begin(), text.end(), '\n') + 2);
  size_t from = 0, to = text.size();  // the new text's paragraphs to lay out: those starting in [from, to]
  size_t old_after = 0;  // last time's lines starting after this follow them
  bool tail_kept = false;
  if (base) {
    const std::string& o = base->text;
    size_t common = std::min(o.size(), text.size()), p = 0, q = 0;
    while (p < common && o[p] == text[p]) p++;
    while (q < common - p && o[o.size() - 1 - q] == text[text.size() - 1 - q]) q++;
    size_t nl = p == 0 ? std::string::npos : text.rfind('\n', p - 1);
    from = nl == std::string::npos ? 0 : nl + 1;
    size_t changed_end = text.size() - q, after = text.find('\n', changed_end);
    if (after != std::string::npos) {
      to = after;
      old_after = o.size() - (text.size() - after);
      tail_kept = true;
    }
    for (const LaidLine& l : base->lines)
      if ((size_t)l.first < from) lines.push_back(l);
  }
  size_t start = from;
  while (start < text.size() && start <= to) {
    size_t nl = text.find('\n', start);
    size_t stop_at = nl == std::string::npos ? text.size() : nl;
    const std::vector<LaidLine>& laid = laid_paragraph(rules, key_prefix, text.data() + start, stop_at - start);
    for (const LaidLine& r : laid) {
      LaidLine l = r;
      l.source.base += (int64_t)start;
      l.first += (int64_t)start;
      l.end += (int64_t)start;
      lines.push_back(std::move(l));
    }
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  if (tail_kept) {
    int64_t moved = (int64_t)text.size() - (int64_t)base->text.size();
    for (const LaidLine& r : base->lines)
      if ((size_t)r.first > old_after) {
        LaidLine l = r;
        l.source.base += moved;
        l.first += moved;
        l.end += moved;
        lines.push_back(std::move(l));
      }
  }
  if (!base || base->text != text) {
    Recent& slot = base && recent[0].used && recent[1].used ? (recent[0].used <= recent[1].used ? recent[0] : recent[1])
                                                            : (recent[0].used ? recent[1] : recent[0]);
    slot.prefix = key_prefix;
    slot.text = text;
    slot.lines = lines;
    slot.used = ++uses;
  } else {
    base->used = ++uses;
  }
  // An empty text still has the line a caret stands on; a text ending in a
  // line feed has one more, below the painted ones, which takes no room.
  if (lines.empty()) add(std::string(), 0, 0);
  int64_t total = lh * (int64_t)lines.size();
  if (text.size() && text.back() == '\n') add(std::string(), (int64_t)text.size(), (int64_t)text.size());
  int64_t y = ory;
  if (valign == 1) y = std::max(ory, ory + (h - ory - my - total) / 2);
  else if (valign == 2) y = std::max(ory, h - my - total);
  for (LaidLine& l : lines) {
    // Centred and right-aligned lines are placed by the width of their
    // ink, so that a font wider or narrower than the metrics still sits
    // in the middle or against the margin instead of running off it.
    int64_t lw = align ? pen.width(l.text, l.metric_width) : 0;
    l.x = align == 1 ? orx + (avail - lw) / 2 : align == 2 ? orx + avail - lw : orx;
    l.y = y;
    y += lh;
  }
}

void point_of_index(const TextLayout& layout, const TextPen& pen, int64_t index, int64_t* x, int64_t* y) {
  *x = *y = 0;
  if (layout.lines.empty()) return;
  // The last line that starts at or before the index; an index in the gap
  // after it (a line feed, the spaces of a wrap) stands at its end.
  size_t j = 0;
  while (j + 1 < layout.lines.size() && layout.lines[j + 1].first <= index) j++;
  const LaidLine& l = layout.lines[j];
  index = std::min(index, l.end);
  size_t k = 0;
  while (k < l.source.size() && l.source[k] < index) k++;
  *x = l.x + pen.positions(l.text)[k];
  *y = l.y;
}

int64_t index_at_point(const TextLayout& layout, const TextPen& pen, int64_t x, int64_t y) {
  if (layout.lines.empty()) return 0;
  const LaidLine& top = layout.lines.front();
  int64_t row = y < top.y ? 0 : (y - top.y) / std::max<int64_t>(layout.line_height, 1);
  const LaidLine& l = layout.lines[(size_t)std::min<int64_t>(row, (int64_t)layout.lines.size() - 1)];
  std::vector<int64_t> at = pen.positions(l.text);
  // A tab's spaces are one character, and so are the bytes of a UTF-8
  // character: the caret goes before it or after it.
  for (size_t k = 0; k < l.source.size();) {
    size_t e = std::max(k + 1, utf8_next(l.text.data(), l.text.size(), k));
    while (e < l.source.size() && l.source[e] == l.source[k]) e++;
    if (x < l.x + (at[k] + at[e]) / 2) return l.source[k];
    k = e;
  }
  return l.end;
}

namespace {

// The layout of a face's string text in the face's own size (a face without
// one is not wrapped).
void lay_out_face(TextLayout* layout, const TextPen& pen, const Value* face, const Value* text) {
  int64_t w, h;
  if (!pair_of(face_field(face, sym::size), &w, &h)) w = h = INT32_MAX / 2;
  int64_t n = std::max<int64_t>(0, series_remaining(text));
  std::string chars(n ? (const char*)text_bytes(text) : "", (size_t)n);
  lay_out_text(layout, pen, face, chars, w, h);
}

}  // namespace

void painted_caret_to_offset(Value* out, const Value* face, const Value* offset) {
  const Value* text = face_string(face);
  if (!text) {
    init_pair(out, 0, 0);
    return;
  }
  int64_t k = 0;
  if (!caret_count(offset, text, &k)) k = 0;  // the first caret, as the metric word gives the origin
  k = std::clamp<int64_t>(k, 0, std::max<int64_t>(0, series_remaining(text)));
  TextPen pen(face);
  TextLayout layout;
  lay_out_face(&layout, pen, face, text);
  int64_t x, y;
  point_of_index(layout, pen, k, &x, &y);
  init_pair(out, x, y);
}

void painted_offset_to_caret(Value* out, const Value* face, const Value* offset) {
  const Value* text = face_string(face);
  if (!text) {
    *out = *face_field(face, sym::text);
    return;
  }
  int64_t x = 0, y = 0;
  pair_of(offset, &x, &y);
  TextPen pen(face);
  TextLayout layout;
  lay_out_face(&layout, pen, face, text);
  string_at(out, text, index_at_point(layout, pen, x, y));
}

}  // namespace zorva
