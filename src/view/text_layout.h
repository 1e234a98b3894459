// Where a face's text goes when it is painted: lines broken and tabs
// expanded by the metric tables (so breaks are the same on every machine),
// each line placed by the face's alignment and para, and within a line each
// character at the pen position of the font that paints it (an outline font
// when there is one, else the bitmap font by the metric widths).
//
// The painter draws from this layout and the caret words of the editing
// styles read it, so a caret, a selection and a click land on the glyphs the
// user sees, whatever the outline font's own widths are. The measuring
// natives of the metric tables (caret-to-offset and friends) stay as they
// are: scripts that lay out by them get the same numbers everywhere.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "core/value.h"
#include "graphics/canvas.h"
#include "graphics/font_text.h"
#include "view/text_metrics.h"

namespace zorva {

// Paints lines of a face's text with its outline font, or, when there is
// none, with the bitmap font at the positions the metrics give each
// character. The outline font is looked up when the pen is made and must not
// outlive the painting of this face (the font cache may drop it later).
struct TextPen {
  TextFont* outline;
  FaceFont metrics;
  int64_t scale;
  explicit TextPen(const Value* face);

  // The width the line's ink takes: the outline font's own, else the metric
  // width the layout measured.
  int64_t width(const std::string& s, int64_t metric_width) const;
  // The pen position before each character of s and after the last (s.size()
  // + 1 entries, the first 0), as line() places the glyphs.
  std::vector<int64_t> positions(const std::string& s) const;
  void line(Canvas& c, int64_t x, int64_t y, const std::string& s, Rgb col) const;
};

// One painted line: its text as painted (tabs expanded to spaces), the
// index in the face's text of each painted character, the part of the text
// it shows ([first, end); a line feed or the spaces at a wrap lie between
// one line's end and the next one's first) and where its pen starts,
// relative to the face.
// Where each painted character of a line comes from in the text: the
// painted characters follow the text one for one (base + k) unless the
// line has tabs, whose spaces all come from one character; then a map,
// shared by the copies of the line.
struct SourceIndex {
  int64_t base = 0;
  size_t count = 0;
  std::shared_ptr<const std::vector<int64_t>> map;  // relative to base; null: one for one
  size_t size() const { return count; }
  int64_t operator[](size_t k) const { return base + (map ? (*map)[k] : (int64_t)k); }
};

// A line's painted text, shared by the copies of the line (a layout of a
// long text copies its thousands of lines from the paragraph cache): it
// reads as the string it holds.
struct LineText {
  std::shared_ptr<const std::string> held;
  LineText& operator=(std::string s) {
    held = std::make_shared<const std::string>(std::move(s));
    return *this;
  }
  const std::string& str() const {
    static const std::string empty;
    return held ? *held : empty;
  }
  operator const std::string&() const { return str(); }
  const char* data() const { return str().data(); }
  size_t size() const { return str().size(); }
};

struct LaidLine {
  LineText text;
  SourceIndex source;
  int64_t first = 0, end = 0;
  int64_t x = 0, y = 0;
  int64_t metric_width = 0;
};

struct TextLayout {
  std::vector<LaidLine> lines;
  int64_t line_height = 0;
  bool shadow = false;
  int64_t shadow_x = 0, shadow_y = 0;
  Rgb color{}, shadow_color{};
};

// The layout of text (the face's text from its index) in a face of w x h.
void lay_out_text(TextLayout* out, const TextPen& pen, const Value* face, const std::string& text, int64_t w,
                  int64_t h);

// The caret words of the editing styles: the point (relative to the face)
// where a caret before the character at index goes, and the index of the
// character boundary nearest to a point.
void point_of_index(const TextLayout& layout, const TextPen& pen, int64_t index, int64_t* x, int64_t* y);
int64_t index_at_point(const TextLayout& layout, const TextPen& pen, int64_t x, int64_t y);

// The natives over those two, taking and giving what caret-to-offset and
// offset-to-caret do (a position in the face's text, a pair relative to the
// face); a face whose text is not a string answers as they do.
void painted_caret_to_offset(Value* out, const Value* face, const Value* offset);
void painted_offset_to_caret(Value* out, const Value* face, const Value* offset);

}  // namespace zorva
