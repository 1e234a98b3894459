// The scanner: NUL-terminated 8-bit source text to values, in one pass.
//
// scan_one reads one value and picks its reader by the first character;
// number literals live in scan_number.cpp. Nothing here fails: malformed text
// always yields values, and every loop stops at the NUL, so no input can make
// the scanner read past its text. The only error is "stack-overflow" from the
// depth guard of nested blocks and parens.
//
// Speed: words are interned straight from the text (no token buffer), string
// bodies are copied in runs between the characters that need attention, and
// the one search that could look far ahead (a tag's closing '>') is cached per
// scan, so hostile text such as thousands of "<a" stays linear.
#include "text/scan.h"
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "core/depth.h"
#include "text/scan_lex.h"

namespace zorva {

using namespace lex;

namespace {

constexpr size_t WORD_LIMIT = 510;  // word, refinement and path tokens
constexpr size_t URL_LIMIT = 499;  // longer tokens are never urls or emails
constexpr size_t FILE_LIMIT = 510;
constexpr size_t ISSUE_LIMIT = 60;
constexpr size_t CONSTRUCT_LIMIT = 30;

// State of one scan: where the next '>' was found, so that a run of '<'
// tokens without a closing '>' does not search the rest of the text each time,
// and whether the text ended with something still open.
struct ScanState {
  const char* gt_from = nullptr;  // searched from here...
  const char* gt_at = nullptr;  // ...and found the first '>' here (null: none)
  // Set when the text ended inside a block, paren, string or binary: the
  // scanner closes it there, and the console asks for another line instead.
  bool left_open = false;

  const char* next_gt(const char* p) {
    if (!gt_from || p < gt_from || (gt_at && p > gt_at)) {
      gt_from = p;
      gt_at = strchr(p, '>');
    }
    return gt_at;
  }
};

bool scan_one(ScanState& st, const char** cursor, Value* out);

// ---------------------------------------------------------------------------
// Strings and binaries

// Room for a quoted string's body: its length in the text up to the closing
// quote, which escapes only shorten (a hint: the string grows if it is short).
int64_t quoted_room(const char* p) {
  const char* q = p;
  for (;;) {
    q += strcspn(q, "\"^");
    if (*q != '^') break;
    q += q[1] ? 2 : 1;
  }
  return q - p;
}

// The readers of strings and binaries return false when the text ends before
// their closer.
bool scan_quoted(const char** cursor, Value* out) {
  const char* p = *cursor + 1;
  // Most strings hold no escape: one search finds their end and their size.
  size_t plain = strcspn(p, "\"^");
  if (p[plain] == '"') {
    Series* s = series_make(SK_CHARS, (int64_t)plain);
    series_append_bytes(s, p, plain);
    init_series(out, T_STRING, s);
    *cursor = p + plain + 1;
    return true;
  }
  Series* s = series_make(SK_CHARS, quoted_room(p));
  bool closed = false;
  for (;;) {
    size_t run = strcspn(p, "\"^");
    series_append_bytes(s, p, run);
    p += run;
    if (*p == 0) break;
    if (*p == '"') {
      p++;
      closed = true;
      break;
    }
    int ch = decode_escape(&p);
    if (ch < 0) break;
    series_append_byte(s, (uint8_t)ch);
  }
  init_series(out, T_STRING, s);
  *cursor = p;
  return closed;
}

bool scan_braced(const char** cursor, Value* out) {
  const char* p = *cursor + 1;
  Series* s = series_make(SK_CHARS, 32);
  int64_t depth = 1;
  for (;;) {
    size_t run = strcspn(p, "{}^");
    series_append_bytes(s, p, run);
    p += run;
    char c = *p;
    if (c == 0) break;
    if (c == '^') {
      int ch = decode_escape(&p);
      if (ch < 0) break;
      series_append_byte(s, (uint8_t)ch);
    } else if (c == '{') {
      depth++;
      series_append_byte(s, '{');
      p++;
    } else {
      p++;
      if (--depth == 0) break;
      series_append_byte(s, '}');
    }
  }
  init_series(out, T_STRING, s);
  *cursor = p;
  return depth == 0;
}

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// 64#{...}: padding, whitespace and any other stray character are ignored.
bool scan_base64(const char** cursor, Value* out) {
  const char* p = *cursor + 3;
  if (*p == '{' || *p == '"') p++;
  Series* s = series_make(SK_BYTES, 64);
  uint32_t acc = 0;
  int bits = 0;
  bool closed = false;
  for (;;) {
    unsigned char c = (unsigned char)*p;
    if (c == 0) break;
    p++;
    if (c == '}' || c == '"') {
      closed = true;
      break;
    }
    int v = base64_value(c);
    if (v < 0) continue;
    acc = (acc << 6) | (uint32_t)v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      series_append_byte(s, (uint8_t)(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  init_series(out, T_BINARY, s);
  *cursor = p;
  return closed;
}

// #{...}: pairs of hexadecimal digits; a lone digit is a byte of its own.
bool scan_hex_binary(const char** cursor, Value* out) {
  const char* p = *cursor + 2;
  Series* s = series_make(SK_BYTES, 16);
  bool closed = false;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    if (c == '}') {
      p++;
      closed = true;
      break;
    }
    if (!hex(c)) {
      p++;
      continue;
    }
    int b = hex_value(c);
    if (hex(p[1])) {
      b = b * 16 + hex_value(p[1]);
      p += 2;
    } else {
      p++;
    }
    series_append_byte(s, (uint8_t)b);
  }
  init_series(out, T_BINARY, s);
  *cursor = p;
  return closed;
}

// #"c": one character; #"" is the NUL character.
void scan_char(const char** cursor, Value* out) {
  const char* p = *cursor + 2;
  int ch = 0;
  if (*p == '"') {
    p++;
  } else {
    ch = decode_escape(&p);
    if (ch < 0) ch = 0;
    if (*p == '"') p++;
  }
  init_char(out, (uint8_t)ch);
  *cursor = p;
}

// #[none] #[true] #[false] #[unset]; any other content is an issue.
void scan_construct(const char** cursor, Value* out) {
  const char* start = *cursor + 2;
  const char* p = start;
  while ((size_t)(p - start) < CONSTRUCT_LIMIT && *p && *p != ']') p++;
  size_t n = (size_t)(p - start);
  if (n < CONSTRUCT_LIMIT && *p == ']') p++;
  *cursor = p;
  auto equals = [&](const char* w) { return n == strlen(w) && memcmp(start, w, n) == 0; };
  if (equals("none")) init_none(out);
  else if (equals("true")) init_logic(out, true);
  else if (equals("false")) init_logic(out, false);
  else if (equals("unset")) init_unset(out);
  else init_text(out, T_ISSUE, start, n);
}

// #abc: an issue, or a colour tuple when it is exactly six hex digits.
void scan_issue(const char** cursor, Value* out) {
  const char* start = *cursor + 1;
  const char* p = start;
  while ((size_t)(p - start) < ISSUE_LIMIT && !delim(*p)) p++;
  size_t n = (size_t)(p - start);
  *cursor = p;
  if (n == 6) {
    bool all_hex = true;
    for (size_t i = 0; i < 6; i++) all_hex = all_hex && hex(start[i]);
    if (all_hex) {
      auto pair = [&](int i) { return hex_value(start[i]) * 16 + hex_value(start[i + 1]); };
      init_tuple(out, pair(0), pair(2), pair(4), 255);
      return;
    }
  }
  init_text(out, T_ISSUE, start, n);
}

// %name, or %"name" for a name that holds delimiters or escapes (read by the
// quoted-string rules).
void scan_file(const char** cursor, Value* out) {
  const char* start = *cursor + 1;
  if (*start == '"') {
    *cursor = start;
    scan_quoted(cursor, out);
    out->type = T_FILE;
    return;
  }
  const char* p = start;
  while ((size_t)(p - start) < FILE_LIMIT && !delim(*p)) p++;
  init_text(out, T_FILE, start, (size_t)(p - start));
  *cursor = p;
}

// ---------------------------------------------------------------------------
// Blocks and parens

// The elements of the blocks being scanned, innermost block's last. A block
// collects its elements here and, once closed, moves them into a series of
// exactly their number: loading data makes many small blocks, and a block
// made with room to spare would keep it. Globals, so the collector sees the
// values while they wait.
constexpr gvec<Value>& pending_values = interp.scan_pending_values;
constexpr std::vector<uint8_t>& pending_marks = interp.scan_pending_marks;

// Drops what a block left in the pending lists, also when an error unwinds.
struct PendingScope {
  size_t mark;
  explicit PendingScope(size_t m) : mark(m) {}
  ~PendingScope() {
    pending_values.resize(mark);
    pending_marks.resize(mark);
  }
};

void close_block(Value* out, Type type, size_t mark, bool tail_break) {
  size_t n = pending_values.size() - mark;
  Series* s = series_make_exact(SK_VALUES, (int64_t)n);
  if (n) {
    memcpy(static_cast<void*>(series_values(s)), &pending_values[mark], n * sizeof(Value));
    memcpy(s->breaks, &pending_marks[mark], n);
  }
  s->length = (int32_t)n;
  if (tail_break) s->tail_break = 1;
  init_series(out, type, s);
}

void scan_block(ScanState& st, const char** cursor, Value* out, char closer, Type type) {
  DepthGuard guard;
  PendingScope scope(pending_values.size());
  const char* p = *cursor + 1;
  bool line_break = false;
  for (;;) {
    line_break = skip_space_noting_breaks(&p);
    if (*p == 0) {
      st.left_open = true;
      break;
    }
    if (*p == closer) {
      p++;
      break;
    }
    Value v;
    if (!scan_one(st, &p, &v)) {
      // The other kind of closer ends this block too; it was consumed, and
      // our own closer right after it belongs to us.
      if (*p == closer) p++;
      close_block(out, type, scope.mark, false);
      *cursor = p;
      return;
    }
    // Molding puts 0 and 1 back on their own lines only where they were
    // scanned with a mark; the scanner never gives them one.
    bool mark = line_break && !(v.type == T_INTEGER && (v.u.i == 0 || v.u.i == 1));
    pending_values.push_back(v);
    pending_marks.push_back(mark ? 1 : 0);
  }
  close_block(out, type, scope.mark, line_break);
  *cursor = p;
}

// ---------------------------------------------------------------------------
// Words and paths

enum Mark { M_NONE, M_LIT, M_GET, M_SET };

void make_path(Value* out, const char* text, size_t len, Mark mark) {
  size_t segments = 1;
  for (size_t i = 0; i < len; i++) segments += text[i] == '/';
  Series* s = series_make(SK_VALUES, (int64_t)segments);
  Value path;
  init_series(&path, mark == M_LIT ? T_LIT_PATH : mark == M_GET ? T_GET_PATH : mark == M_SET ? T_SET_PATH : T_PATH, s);
  const char* end = text + len;
  const char* seg = text;
  bool first = true;
  for (;;) {
    const char* slash = static_cast<const char*>(memchr(seg, '/', (size_t)(end - seg)));
    const char* seg_end = slash ? slash : end;
    if (first || seg_end > seg) {
      Value v;
      classify_path_segment(&v, seg, (size_t)(seg_end - seg));
      series_append_value(s, &v, false);
    }
    first = false;
    if (!slash) break;
    seg = slash + 1;
  }
  *out = path;
}

// A word of the given kind, or a path when the text holds a '/' after its
// first character (only looked for when the token had a '/' somewhere).
void make_word_or_path(Value* out, Type kind, Mark mark, const char* text, size_t len, bool slash) {
  if (slash && len > 1 && text[0] != '/' && memchr(text, '/', len)) {
    make_path(out, text, len, mark);
    return;
  }
  init_word(out, kind, intern(text, len));
}

void classify_word(Value* out, const char* t, size_t n, bool slash) {
  if (n == 1) {
    init_word(out, T_WORD, intern(t, 1));
    return;
  }
  if (t[0] == '\'' || (t[0] == ':' && t[1] != ':')) {
    bool lit = t[0] == '\'';
    const char* w = t + 1;
    size_t wn = n - 1;
    Type kind = lit ? T_LIT_WORD : T_GET_WORD;
    if (w[wn - 1] == ':') wn--, kind = T_SET_WORD;
    make_word_or_path(out, kind, lit ? M_LIT : M_GET, w, wn, slash);
    return;
  }
  if (t[n - 1] == ':') {
    make_word_or_path(out, T_SET_WORD, M_SET, t, n - 1, slash);
    return;
  }
  if (t[0] == '/') {
    if (letter(t[1]) || t[1] == '_') init_word(out, T_REFINEMENT, intern(t + 1, n - 1));
    else init_word(out, T_WORD, intern(t, n));
    return;
  }
  make_word_or_path(out, T_WORD, M_NONE, t, n, slash);
}

// Tokens that are not literals of another form: urls, emails, tags, money,
// numbers, and finally words.
void scan_token(ScanState& st, const char** cursor, Value* out) {
  const char* p = *cursor;
  char c = *p;
  const char* e = p;
  // The classes of the token's characters, gathered on the way, spare the
  // common word a second pass for url marks and a search for a '/'.
  uint8_t seen = 0;
  while (!delim(*e)) seen |= classes.c[(unsigned char)*e++];
  size_t len = (size_t)(e - p);
  if (letter(c) && len <= URL_LIMIT && (seen & C_URLISH)) {
    Type t = T_NONE;
    for (const char* q = p; q < e; q++) {
      if (*q == ':' && q[1] == '/' && q[2] == '/') {
        t = T_URL;
        break;
      }
      if (*q == '@') t = T_EMAIL;
    }
    if (t != T_NONE) {
      init_text(out, t, p, len);
      *cursor = e;
      return;
    }
  }
  if (c == '<') {
    char n = p[1];
    if (n && !strchr(" \t\n\v\f\r=>", n)) {
      if (const char* gt = st.next_gt(p + 1)) {
        init_text(out, T_TAG, p + 1, (size_t)(gt - p - 1));
        *cursor = gt + 1;
        return;
      }
    }
  }
  if (c == '$' || ((c == '-' || c == '+') && p[1] == '$')) {
    if (scan_money(cursor, out)) return;
  }
  if (digit(c) || c == '+' || c == '-' || c == '.') {
    if (scan_number(cursor, out)) return;
  }
  if (len == 0) {  // a stray '}'
    init_none(out);
    *cursor = p + 1;
    return;
  }
  classify_word(out, p, len < WORD_LIMIT ? len : WORD_LIMIT, seen & C_SLASH);
  *cursor = e;
}

bool scan_one(ScanState& st, const char** cursor, Value* out) {
  skip_space(cursor);
  const char* p = *cursor;
  switch (*p) {
    case 0: return false;
    case '"':
      if (!scan_quoted(cursor, out)) st.left_open = true;
      return true;
    case '{':
      if (!scan_braced(cursor, out)) st.left_open = true;
      return true;
    case '6':
      if (p[1] == '4' && p[2] == '#') {
        if (!scan_base64(cursor, out)) st.left_open = true;
        return true;
      }
      break;
    case '#':
      switch (p[1]) {
        case '"': scan_char(cursor, out); break;
        case '{':
          if (!scan_hex_binary(cursor, out)) st.left_open = true;
          break;
        case '[': scan_construct(cursor, out); break;
        default: scan_issue(cursor, out); break;
      }
      return true;
    case '[': scan_block(st, cursor, out, ']', T_BLOCK); return true;
    case '(': scan_block(st, cursor, out, ')', T_PAREN); return true;
    case ']':
    case ')': *cursor = p + 1; return false;
    case '%': scan_file(cursor, out); return true;
    default: break;
  }
  scan_token(st, cursor, out);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points

bool is_delimiter(unsigned char c) { return delim((char)c); }

void skip_space(const char** cursor) {
  const char* p = *cursor;
  for (;;) {
    if (is(*p, C_SPACE)) {
      p++;
    } else if (*p == ';') {
      while (*p && *p != '\n') p++;
    } else {
      break;
    }
  }
  *cursor = p;
}

bool skip_space_noting_breaks(const char** cursor) {
  const char* p = *cursor;
  bool line_break = false;
  for (;;) {
    if (is(*p, C_SPACE)) {
      line_break |= *p == '\n';
      p++;
    } else if (*p == ';') {
      const char* eol = strchr(p, '\n');  // comments are long: a vector search
      p = eol ? eol : p + strlen(p);
    } else {
      break;
    }
  }
  *cursor = p;
  return line_break;
}

int decode_escape(const char** cursor) {
  const char* p = *cursor;
  unsigned char c = (unsigned char)*p;
  if (c == 0) return -1;
  if (c != '^') {
    *cursor = p + 1;
    return c;
  }
  unsigned char n = (unsigned char)p[1];
  if (n == 0) {
    *cursor = p + 1;
    return -1;
  }
  *cursor = p + 2;
  switch (n) {
    case '/': return '\n';
    case '-': return '\t';
    case '~': return 127;
    case '^': return '^';  // inside the '@'.. '_' range, but stands for itself
    case '(': break;
    default:
      if (n >= '@' && n <= '_') return n - '@';
      if (n >= 'a' && n <= 'z') return n - 'a' + 1;
      return n;  // '^', '"', '{', '}' and every other character stand for themselves
  }
  // ^(hex) or ^(name): the content before the first ')' must be 1 to 14
  // characters, so there is no need to look further than 15.
  const char* q = p + 2;
  size_t len = 0;
  while (len < 15 && q[len] && q[len] != ')') len++;
  if (q[len] != ')' || len < 1 || len > 14) return '(';
  bool all_hex = true;
  unsigned v = 0;
  for (size_t i = 0; i < len; i++) {
    if (!hex(q[i])) {
      all_hex = false;
      break;
    }
    v = ((v << 4) | (unsigned)hex_value(q[i])) & 0xFF;
  }
  if (all_hex) {
    *cursor = q + len + 1;
    return (int)v;
  }
  static const struct {
    const char* name;
    int code;
  } names[] = {{"null", 0}, {"back", 8},  {"tab", 9},    {"line", 10}, {"page", 12},
               {"esc", 27}, {"del", 127}, {"space", 32}, {"cr", 13}};
  for (const auto& e : names) {
    if (strlen(e.name) == len && strncasecmp(q, e.name, len) == 0) {
      *cursor = q + len + 1;
      return e.code;
    }
  }
  return '(';
}

void classify_path_segment(Value* out, const char* text, size_t len) {
  if (len > 0 && text[0] == ':') {
    init_word(out, T_GET_WORD, intern(text + 1, len - 1));
    return;
  }
  if (len > 0 && text[0] == '\'') {
    if (len == 1) init_word(out, T_WORD, intern(text, 1));
    else init_word(out, T_LIT_WORD, intern(text + 1, len - 1));
    return;
  }
  size_t i = len > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool number = i < len;
  for (size_t j = i; j < len; j++) number = number && digit(text[j]);
  if (number) {
    const char* p = text;
    init_integer(out, scan_int64(&p));
    return;
  }
  init_word(out, T_WORD, intern(text, len));
}

bool scan_value(const char** cursor, Value* out) {
  ScanState st;
  return scan_one(st, cursor, out);
}

namespace {

// The values of a whole text, appended to s.
void scan_all(ScanState& st, const char* text, Series* s) {
  const char* p = text ? text : "";
  for (;;) {
    Value v;
    if (!scan_one(st, &p, &v)) break;  // end of text, or a stray closer
    series_append_value(s, &v, false);
  }
}

}  // namespace

bool text_left_open(const char* text) {
  ScanState st;
  scan_all(st, text, series_make(SK_VALUES, 8));
  return st.left_open;
}

void load_text(Value* out, const char* text, Value* header) {
  // Built in locals and stored at the end, so that out may be the very value
  // that holds the text.
  Value block, head;
  init_none(&head);
  if (header) init_none(header);
  Series* s = series_make(SK_VALUES, 8);
  init_series(&block, T_BLOCK, s);
  ScanState st;
  scan_all(st, text, s);
  s->tail_break = 1;
  if (s->length >= 2) {
    Value* first = series_at(s, 0);
    Value* second = series_at(s, 1);
    if (first->type == T_WORD && name_is(first->u.sym, sym::zorva) && second->type == T_BLOCK) {
      head = *second;
      series_remove(s, 0, 2);
    }
  }
  *out = block;
  if (header) *header = head;
}

void load_text(Value* out, const char* text, size_t len, Value* header) {
  if (!text) len = 0;
  if (len == 0 || memchr(text, 0, len)) {
    load_text(out, len ? text : "", header);
    return;
  }
  // Not terminated within len: scan a terminated copy. The copy holds no
  // pointers, so plain heap memory is fine.
  std::string copy(text, len);
  load_text(out, copy.c_str(), header);
}

}  // namespace zorva
