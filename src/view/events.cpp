// Event dispatch. Feels and actions may do anything, closing the window that
// is being served included: after every call into the language the window's
// record is looked up again before it is used.
#include "view/events.h"
#include <algorithm>
#include <cstdio>
#include <string>
#include "core/compare.h"
#include "core/context.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "text/utf8_steps.h"
#include "view/display_backend.h"
#include "view/face_access.h"
#include "view/text_layout.h"
#include "view/text_metrics.h"
#include "view/view_state.h"

namespace zorva {

namespace {

constexpr int kHitDepthMax = 9;
constexpr int kKeycodeDepthMax = 13;

bool alive(FaceNode* node) {
  for (FaceNode* n = window_list; n; n = n->next)
    if (n == node) return true;
  return false;
}

// The control looks different now (pressed, lit, its text or caret).
void damage_child(FaceNode* node, const FaceChild* c) {
  if (c) display_damage(node, c->x, c->y, c->w, c->h);
}

bool point_in_face(const Value* face, int64_t x, int64_t y) {
  int64_t w, h, ox = 0, oy = 0;
  if (!pair_of(face_field(face, sym::size), &w, &h)) return false;
  pair_of(face_field(face, sym::offset), &ox, &oy);
  return ox <= x && x - ox < w && oy <= y && y - oy < h;
}

FaceChild* child_at(FaceNode* node, int64_t x, int64_t y) {
  FaceChild* found = nullptr;  // the last in pane order lies on top
  for (FaceChild* c = node->children; c; c = c->next) {
    if (face_is_hidden(&c->face)) continue;
    if (x >= c->x && x - c->x < c->w && y >= c->y && y - c->y < c->h) found = c;
  }
  return found;
}

void control_action(FaceNode* node, FaceChild* child) {
  sync_controls(node);
  Value face = child->face;
  run_face_action(&face);
  destroy_orphans();
  if (alive(node)) {
    if (view_trace()) printf("[action] reposition\n"), fflush(stdout);
    reposition_controls(node);
  }
}

// The event goes on when detect returns an object (or there is no detect).
bool detect_lets_go(const Value* window, const Value* event) {
  const Value* detect = feel_fn(window, sym::detect);
  if (!detect) return true;
  Value args[2], out;
  args[0] = *window;
  args[1] = *event;
  return call_feel(&out, detect, args, 2) && is_object(&out);
}

// A mouse event for one face at (x, y) relative to it: its engage, else on
// a release its action (only when released over it).
void face_mouse(FaceNode* node, const Value* face, const char* type, int64_t x, int64_t y, KeyStates keys) {
  Value event, key, target = *face, window = node->face;
  init_none(&key);
  make_event(&event, type, x, y, &key, &target, &window, keys);
  bool done = false;
  if (const Value* engage = feel_fn(&target, sym::engage)) {
    Value args[3], out;
    args[0] = target;
    init_word(&args[1], T_WORD, type);
    args[2] = event;
    done = call_feel(&out, engage, args, 3);
    display_damage_face(&target);
  }
  std::string t = type;
  int64_t w = 0, h = 0;
  // Released away from the face it was pressed on: no click.
  bool inside = !pair_of(face_field(&target, sym::size), &w, &h) || (x >= 0 && y >= 0 && x < w && y < h);
  if (!done && t == "up" && inside) run_face_action(&target);
  if (!done && t == "alt-up" && inside) run_face_alt_action(&target);
  if (t != "over" && t != "away" && alive(node)) reposition_controls(node);
}

void canvas_mouse(FaceNode* node, FaceChild* canvas, const char* type, int64_t x, int64_t y, KeyStates keys) {
  sync_controls(node);
  int64_t window_x = x, window_y = y;
  Value canvas_face = canvas->face;
  // Position relative to the canvas face: its offset and its ancestors' up
  // to the window face.
  const Value* f = &canvas_face;
  Value cur = canvas_face;
  for (int i = 0; i < 12 && is_object(&cur) && !same_face(&cur, &node->face); i++) {
    int64_t ox, oy;
    if (pair_of(face_field(&cur, sym::offset), &ox, &oy)) x -= ox, y -= oy;
    cur = *face_field(&cur, sym::parent_face);
  }
  Value holder, target = canvas_face;
  int64_t hx = x, hy = y;
  if (const Value* hit = hit_test(f, &hx, &hy, 0, &holder)) {
    target = *hit;
    x = hx, y = hy;
  }
  if (view_trace()) {
    const Value* t = face_field(&target, sym::text);
    printf("[hit-target] text=%s pane=%d size=%s off=%s xy=%lld,%lld\n",
           t->type == T_STRING ? face_text(&target).c_str() : "?", (int)face_field(&target, sym::pane)->type,
           trace_text(face_field(&target, sym::size)).c_str(), trace_text(face_field(&target, sym::offset)).c_str(),
           (long long)x, (long long)y);
    printf("[mouse] act=%s target=%s local=%lld,%lld\n", type, face_text(&target).c_str(), (long long)x, (long long)y);
    fflush(stdout);
  }
  if (std::string(type) == "down") {
    node->grabbing = true;
    node->grab_face = target;
    node->grab_x = window_x - x;
    node->grab_y = window_y - y;
  }
  face_mouse(node, &target, type, x, y, keys);
}

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_text_control(const FaceChild* c) { return c && (c->kind == KIND_FIELD || c->kind == KIND_AREA); }

std::string control_text(const FaceChild* c) {
  return std::string((const char*)text_bytes(&c->text), (size_t)std::max<int64_t>(0, series_remaining(&c->text)));
}

// The control's new text with the caret at a byte offset; the face reads it
// at once, as the control tells the engine of every change.
void set_control_text(FaceNode* node, FaceChild* c, const std::string& t, size_t caret) {
  init_string(&c->text, t.c_str(), t.size());
  c->caret = (int64_t)std::min(caret, t.size());
  c->text_dirty = true;
  damage_child(node, c);
  sync_controls(node);
}

// Where the caret is, within the text: whole characters only.
size_t caret_of(const FaceChild* c, const std::string& t) {
  return utf8_start(t.data(), t.size(), (size_t)std::clamp<int64_t>(c->caret, 0, (int64_t)t.size()));
}

// One character back or forward from a byte offset (UTF-8 sequences whole),
// by the rules the styles' editing uses too (edit-step).
size_t char_before(const std::string& t, size_t at) { return utf8_prev(t.data(), t.size(), at); }
size_t char_after(const std::string& t, size_t at) { return utf8_next(t.data(), t.size(), at); }

// The caret a click at (x, y) of a field or area puts down: the line under
// the click, then the character boundary nearest to it, as the control
// lays out its glyphs.
int64_t caret_at_point(const FaceChild* c, int64_t x, int64_t y) {
  std::string t = control_text(c);
  FaceFont f = face_font(&c->face);
  size_t start = 0;
  if (c->kind == KIND_AREA) {
    int64_t line = std::max<int64_t>(0, (y - 3) / std::max<int64_t>(1, line_height(f.size)));
    for (; line > 0; line--) {
      size_t nl = t.find('\n', start);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  size_t end = c->kind == KIND_AREA ? t.find('\n', start) : std::string::npos;
  if (end == std::string::npos) end = t.size();
  std::vector<int64_t> pen = TextPen(&c->face).positions(t.substr(start, end - start));
  size_t at = start;
  while (at < end) {
    size_t next = char_after(t, at);
    if (x < 3 + (pen[at - start] + pen[next - start]) / 2) break;
    at = next;
  }
  return (int64_t)at;
}

// Tab and Shift+Tab: the keyboard goes to the next (previous) field or area
// of the window, in pane order, round the end.
void move_focus(FaceNode* node, bool backwards) {
  gvec<FaceChild*> order;
  for (FaceChild* c = node->children; c; c = c->next)
    if (is_text_control(c) && !face_is_hidden(&c->face)) order.push_back(c);
  if (order.empty()) return;
  size_t at = order.size();
  for (size_t i = 0; i < order.size(); i++)
    if (order[i] == node->focus) at = i;
  size_t next = at == order.size() ? (backwards ? order.size() - 1 : 0)
                                   : (backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size());
  damage_child(node, node->focus);
  node->focus = order[next];
  damage_child(node, node->focus);
  Value f = order[next]->face;
  set_focal_face(&f);
}

// What a key press does in the focused native control once nobody took it:
// editing keys, the caret keys, Tab, and the clipboard keys (Ctrl+C copies
// the control's text, Ctrl+X cuts it, Ctrl+V pastes at the caret).
//
// The layout dialect's fields are not native controls: their feel edits
// them in the language (ctx-text in vidfeel.zr), which scripts may read and
// replace; a hand-made face of the style field or area is one of these.
// Both editors step by the rules of text/utf8_steps.h (the language reaches
// them as edit-step and edit-word), so a field behaves the same either way.
void edit_control(FaceNode* node, const Value* key, KeyStates keys) {
  if (key->type == T_CHAR && key->u.c == '\t') {
    move_focus(node, keys.shift);
    return;
  }
  FaceChild* c = node->focus;
  if (!is_text_control(c)) return;
  damage_child(node, c);  // its caret moves, if nothing else
  std::string t = control_text(c);
  size_t at = caret_of(c, t);
  if (key->type == T_WORD) {
    // Home and End go to the ends of the caret's line.
    size_t line_start = c->kind == KIND_AREA ? t.rfind('\n', at == 0 ? 0 : at - 1) : std::string::npos;
    line_start = line_start == std::string::npos || (at == 0) ? 0 : line_start + 1;
    size_t line_end = c->kind == KIND_AREA ? t.find('\n', at) : std::string::npos;
    if (line_end == std::string::npos) line_end = t.size();
    // With Ctrl: a word at a time, or to the ends of the text.
    if (word_is(key, sym::left))
      c->caret = (int64_t)(keys.control ? word_prev(t.data(), t.size(), at) : char_before(t, at));
    else if (word_is(key, sym::right))
      c->caret = (int64_t)(keys.control ? word_next(t.data(), t.size(), at) : char_after(t, at));
    else if (word_is(key, sym::home)) c->caret = keys.control ? 0 : (int64_t)line_start;
    else if (word_is(key, sym::end)) c->caret = keys.control ? (int64_t)t.size() : (int64_t)line_end;
    else if (word_is(key, sym::delete_) && at < t.size())
      set_control_text(node, c, t.erase(at, char_after(t, at) - at), at);
    return;
  }
  if (key->type != T_CHAR) return;
  uint8_t ch = key->u.c;
  switch (ch) {
    case 8: {
      // One character, however many bytes it takes.
      size_t from = char_before(t, at);
      set_control_text(node, c, t.erase(from, at - from), from);
      return;
    }
    case 13:
    case 10:
      if (c->kind != KIND_AREA) return;
      set_control_text(node, c, t.insert(at, 1, '\n'), at + 1);
      return;
    case 3:  // Ctrl+C
    case 24:  // Ctrl+X
      clipboard_put(t);
      if (ch == 24) set_control_text(node, c, "", 0);
      return;
    case 22:  // Ctrl+V
      if (std::string got; clipboard_get(&got)) text_event(node, got.data(), got.size());
      return;
    default:
      if (ch < 32 || ch == 127) return;
      set_control_text(node, c, t.insert(at, 1, (char)ch), at + 1);
  }
}

const sym::Word FKEYS[12] = {sym::f1, sym::f2, sym::f3, sym::f4,  sym::f5,  sym::f6,
                             sym::f7, sym::f8, sym::f9, sym::f10, sym::f11, sym::f12};

bool is_fkey(const Value* key) {
  for (sym::Word f : FKEYS)
    if (name_is(key->u.sym, f)) return true;
  return false;
}

// The key's code on a PC keyboard, for the trace: letters as capitals,
// control keys by their own codes, key words by the keys they name.
unsigned virtual_key(const Value* key) {
  if (key->type == T_CHAR) {
    uint8_t c = key->u.c;
    if (c >= 'a' && c <= 'z') return c - 32u;
    if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 13) return c + 64u;
    return c;
  }
  if (key->type != T_WORD) return 0;
  static const struct {
    sym::Word name;
    unsigned vk;
  } codes[] = {{sym::page_up, 33}, {sym::page_down, 34}, {sym::end, 35},  {sym::home, 36},   {sym::left, 37},
               {sym::up, 38},      {sym::right, 39},     {sym::down, 40}, {sym::insert, 45}, {sym::delete_, 46}};
  for (const auto& c : codes)
    if (name_is(key->u.sym, c.name)) return c.vk;
  for (unsigned i = 0; i < 12; i++)
    if (name_is(key->u.sym, FKEYS[i])) return 112 + i;
  return 0;
}

bool key_word_known(const Value* key) {
  static const sym::Word names[] = {sym::page_up, sym::page_down, sym::end,  sym::home,   sym::left,
                                    sym::up,      sym::right,     sym::down, sym::insert, sym::delete_};
  for (sym::Word n : names)
    if (name_is(key->u.sym, n)) return true;
  return is_fkey(key);
}

// A focused face that is not a native control, such as a text face edited by
// a feel written in the language, gets the window's keys as 'key events on
// its engage: printable characters, control characters and key words alike.
// It must lie in this window, found through its parent faces.
bool key_to_focal_face(FaceNode* node, const Value* key, const Value* k, KeyStates keys) {
  Value focal = *focal_face();
  if (!is_object(&focal) || (node->focus && same_face(&node->focus->face, &focal))) return false;
  const Value* engage = feel_fn(&focal, sym::engage);
  if (!engage) return false;
  Value cur = focal;
  bool inside = false;
  for (int i = 0; i < 12 && is_object(&cur); i++) {
    if (same_face(&cur, &node->face)) {
      inside = true;
      break;
    }
    cur = *face_field(&cur, sym::parent_face);
  }
  if (!inside) return false;
  sync_controls(node);
  Value event, window = node->face, sent = k->type == T_NONE ? *key : *k;
  make_event(&event, "key", node->mouse_x, node->mouse_y, &sent, &focal, &window, keys);
  if (!detect_lets_go(&window, &event)) return true;
  if (!alive(node)) return true;
  // A shortcut (a face whose keycode is this key) comes before editing;
  // typed characters never are shortcuts.
  if (k->type != T_NONE)
    if (const Value* f = find_keycode_face(&window, k, 0)) {
      Value face = *f;
      run_face_action(&face);
      if (alive(node)) reposition_controls(node);
      return true;
    }
  Value args[3], out;
  args[0] = focal;
  init_word(&args[1], T_WORD, sym::key);
  args[2] = event;
  call_feel(&out, engage, args, 3);
  display_damage_face(&focal);
  destroy_orphans();
  if (alive(node)) reposition_controls(node);
  return true;
}

// A printable key when no text control has the keyboard: a key event for
// the window's detect, then the action of the face whose keycode it is
// (`btn "1" #"1"`). False when a text control takes it as typing.
bool printable_shortcut(FaceNode* node, uint8_t ch, KeyStates keys) {
  if (ch < 32 || ch >= 127 || is_text_control(node->focus)) return false;
  sync_controls(node);
  Value k, event, window = node->face;
  init_char(&k, ch);
  make_event(&event, "key", node->mouse_x, node->mouse_y, &k, &window, &window, keys);
  if (!detect_lets_go(&window, &event) || !alive(node)) return true;
  if (const Value* f = find_keycode_face(&window, &k, 0)) {
    Value face = *f;
    run_face_action(&face);
    destroy_orphans();
    if (alive(node)) reposition_controls(node);
  }
  return true;
}
}  // namespace

const Value* hit_test(const Value* face, int64_t* x, int64_t* y, int depth, Value* holder) {
  if (!is_object(face) || depth >= kHitDepthMax) return nullptr;
  Value pane = *face_field(face, sym::pane);
  auto try_child = [&](const Value* child) -> const Value* {
    int64_t ox = 0, oy = 0;
    pair_of(face_field(child, sym::offset), &ox, &oy);
    *x -= ox, *y -= oy;
    Value inner;
    if (const Value* deeper = hit_test(child, x, y, depth + 1, &inner)) {
      *holder = *deeper;
      return holder;
    }
    *holder = *child;
    return holder;
  };
  if (pane.type == T_BLOCK) {
    for (int64_t i = pane.u.ser->length - 1; i >= std::max<int32_t>(pane.index, 0); i--) {
      if (i >= pane.u.ser->length) continue;
      Value child = *series_at(pane.u.ser, i);
      if (!is_object(&child) || face_is_hidden(&child) || !point_in_face(&child, *x, *y)) continue;
      return try_child(&child);
    }
    return nullptr;
  }
  if (is_object(&pane)) {
    int64_t ox, oy;
    if (!pair_of(face_field(&pane, sym::offset), &ox, &oy) || !point_in_face(&pane, *x, *y)) return nullptr;
    return try_child(&pane);
  }
  if (is_callable(pane.type)) {
    Value args[2], id, row;
    args[0] = *face;
    init_pair(&args[1], *x, *y);
    bool ok = call_feel(&id, &pane, args, 2);
    if (view_trace()) {
      printf("[pane-hit] face=%s xy=%lld,%lld id=%s\n", face_text(face).c_str(), (long long)*x, (long long)*y,
             ok ? trace_text(&id).c_str() : "ERR");
      fflush(stdout);
    }
    if (!ok || id.type != T_INTEGER || id.u.i <= 0) return nullptr;
    args[1] = id;
    ok = call_feel(&row, &pane, args, 2);
    if (view_trace()) {
      printf("[pane-row] id=%lld ok=%d text=%s\n", (long long)id.u.i, ok ? 1 : 0, face_text(&row).c_str());
      fflush(stdout);
    }
    if (!ok || !is_object(&row)) return nullptr;
    return try_child(&row);
  }
  return nullptr;
}

// Faces looked at by one search: panes that share faces could otherwise make
// the walk exponential in the depth.
static constexpr int64_t& keycode_visits = view_state.keycode_visits;

const Value* find_keycode_face(const Value* face, const Value* key, int depth) {
  if (depth == 0) keycode_visits = 0;
  if (!is_object(face) || depth >= kKeycodeDepthMax || ++keycode_visits > (int64_t(1) << 16)) return nullptr;
  const Value* kc = face_field(face, sym::keycode);
  if ((kc->type == T_CHAR || kc->type == T_WORD) && values_equal(kc, key, false)) return face;
  if (kc->type == T_BLOCK)
    for (int64_t i = std::max<int32_t>(kc->index, 0); i < kc->u.ser->length; i++)
      if (values_equal(series_at(kc->u.ser, i), key, false)) return face;
  const Value* pane = face_field(face, sym::pane);
  if (pane->type == T_BLOCK) {
    for (int64_t i = std::max<int32_t>(pane->index, 0); i < pane->u.ser->length; i++)
      if (const Value* f = find_keycode_face(series_at(pane->u.ser, i), key, depth + 1)) return f;
  } else if (is_object(pane)) {
    return find_keycode_face(pane, key, depth + 1);
  }
  return nullptr;
}

void mouse_event(FaceNode* node, MouseAction action, int64_t x, int64_t y, KeyStates keys) {
  if (!node || node->hidden) return;
  bool again = action == MOUSE_DOWN_AGAIN;
  if (again) action = MOUSE_DOWN;
  node->mouse_x = x;
  node->mouse_y = y;
  if (node->grabbing && (action == MOUSE_MOVE || action == MOUSE_UP)) {
    // The face pressed keeps the mouse: a slider dragged past its end
    // follows to the end.
    Value held = node->grab_face;
    if (action == MOUSE_UP) {
      node->grabbing = false;
      init_none(&node->grab_face);
    }
    if (is_object(&held)) {
      sync_controls(node);
      face_mouse(node, &held, action == MOUSE_UP ? "up" : "over", x - node->grab_x, y - node->grab_y, keys);
    }
    return;
  }
  FaceChild* under = child_at(node, x, y);
  // A button under the mouse is drawn lit; leaving it while pressed draws
  // it raised again (its release elsewhere does not run it).
  FaceChild* hot = under && under->kind == KIND_BUTTON ? under : nullptr;
  if (action == MOUSE_MOVE && node->hot != hot) {
    if (node->hot && node->hot->pressed) node->hot->pressed = false;
    damage_child(node, node->hot);
    damage_child(node, hot);
    node->hot = hot;
  }
  if (action == MOUSE_MOVE && node->hover != under) {
    // Leaving a canvas (for another or for the bare window) sends it away.
    FaceChild* left = node->hover;
    node->hover = under && !is_native(under->kind) ? under : nullptr;
    if (left) canvas_mouse(node, left, "away", x, y, keys);
    if (!alive(node)) return;
  }
  if (!under) return;
  if (action == MOUSE_ALT_DOWN || action == MOUSE_ALT_UP) {
    // The other button: native controls run their alt-action on release;
    // other faces get alt-down and alt-up on their engage.
    if (is_native(under->kind)) {
      if (action == MOUSE_ALT_UP) {
        sync_controls(node);
        Value face = under->face;
        run_face_alt_action(&face);
        destroy_orphans();
        if (alive(node)) reposition_controls(node);
      }
      return;
    }
    canvas_mouse(node, under, action == MOUSE_ALT_DOWN ? "alt-down" : "alt-up", x, y, keys);
    return;
  }
  switch (under->kind) {
    case KIND_BUTTON:
    case KIND_CHECK:
    case KIND_RADIO:
      if (action != MOUSE_MOVE) damage_child(node, under);
      if (action == MOUSE_DOWN) under->pressed = true;
      if (action == MOUSE_UP && under->pressed) {
        under->pressed = false;
        if (under->kind == KIND_CHECK) {
          under->checked = !under->checked;
          under->check_dirty = true;
        } else if (under->kind == KIND_RADIO) {
          for (FaceChild* c = node->children; c; c = c->next)
            if (c->kind == KIND_RADIO && c->checked && c != under)
              c->checked = false, c->check_dirty = true, damage_child(node, c);
          under->checked = true;
          under->check_dirty = true;
        }
        control_action(node, under);
      }
      return;
    case KIND_FIELD:
    case KIND_AREA:
      if (action == MOUSE_DOWN) {
        damage_child(node, node->focus);
        damage_child(node, under);
        node->focus = under;
        under->caret = caret_at_point(under, x - under->x, y - under->y);
        Value f = under->face;
        set_focal_face(&f);
      }
      return;
    default:
      if (again) return;  // a double click's second press brings no down
      canvas_mouse(node, under, action == MOUSE_DOWN ? "down" : action == MOUSE_UP ? "up" : "over", x, y, keys);
  }
}

void key_event(FaceNode* node, const Value* key, KeyStates keys) {
  if (!node || node->hidden || !key) return;
  Value k;
  init_none(&k);
  if (key->type == T_CHAR) {
    uint8_t c = key->u.c;
    if (keys.control) {
      if (is_letter(c)) init_char(&k, (uint8_t)((c & ~0x20) - 64));
    } else if (c == 8 || c == 9 || c == 13 || c == 27) {
      k = *key;
    }
  } else if (key->type == T_WORD && key_word_known(key)) {
    if (!keys.control || is_fkey(key)) init_word(&k, T_WORD, key->u.sym);
  }
  if (view_trace()) {
    printf("[key] vk=%u ctrl=%d key=%s\n", virtual_key(key), keys.control ? 1 : 0,
           k.type == T_CHAR   ? "char"
           : k.type == T_WORD ? k.u.sym->text
                              : "none");
    fflush(stdout);
  }
  if (key_to_focal_face(node, key, &k, keys)) return;
  if (k.type == T_NONE) {
    // No key event: the key goes to the focused control as typing (and
    // Ctrl with a caret key moves by words), unless a printable key is a
    // face's shortcut.
    if (!keys.alt && (!keys.control || key->type == T_WORD) &&
        !(key->type == T_CHAR && printable_shortcut(node, key->u.c, keys)))
      edit_control(node, key, keys);
    return;
  }
  sync_controls(node);
  if (k.type == T_CHAR && k.u.c == 13 && node->focus && node->focus->kind == KIND_FIELD) {
    control_action(node, node->focus);
    return;
  }
  if (view_trace()) {
    for (FaceChild* c = node->children; c; c = c->next)
      if (is_text_control(c)) {
        const Value* t = face_field(&c->face, sym::text);
        printf("[key] sync %s hwnd=%p focus=%p len=%lld text=%s\n", c->kind == KIND_AREA ? "area" : "field", (void*)c,
               (void*)node->focus, (long long)series_remaining(&c->text),
               t->type == T_STRING ? face_text(&c->face).c_str() : "(non-string)");
      }
    fflush(stdout);
  }
  Value event, window = node->face;
  make_event(&event, "key", node->mouse_x, node->mouse_y, &k, &window, &window, keys);
  if (!detect_lets_go(&window, &event)) {
    if (view_trace()) printf("[key] handled by window detect\n"), fflush(stdout);
    return;
  }
  if (view_trace()) printf("[key] not handled\n"), fflush(stdout);
  if (!alive(node)) return;
  if (const Value* f = find_keycode_face(&window, &k, 0)) {
    Value face = *f;
    run_face_action(&face);
    if (alive(node)) reposition_controls(node);
    return;
  }
  edit_control(node, &k, keys);
}

void text_event(FaceNode* node, const char* utf8, size_t len) {
  if (!node || node->hidden || !utf8 || !len) return;
  if (view_trace()) {
    // Typed characters make no key event.
    Value first;
    init_char(&first, (uint8_t)utf8[0]);
    printf("[key] vk=%u ctrl=0 key=none\n", virtual_key(&first));
    fflush(stdout);
  }
  // A face edited by a feel in the language gets the typing as key events,
  // one per byte, as it gets every other key.
  Value none, ch;
  init_none(&none);
  init_char(&ch, (uint8_t)utf8[0]);
  if (key_to_focal_face(node, &ch, &none, KeyStates{})) {
    for (size_t i = 1; i < len && alive(node) && !node->hidden; i++) {
      init_char(&ch, (uint8_t)utf8[i]);
      if (!key_to_focal_face(node, &ch, &none, KeyStates{})) break;
    }
    return;
  }
  FaceChild* c = node->focus;
  if (!is_text_control(c)) {
    for (size_t i = 0; i < len && alive(node) && !node->hidden; i++)
      printable_shortcut(node, (uint8_t)utf8[i], KeyStates{});
    return;
  }
  std::string add;
  for (size_t i = 0; i < len; i++) {
    uint8_t b = (uint8_t)utf8[i];
    if (b == '\r') continue;  // pasted line ends become line feeds
    if (b == '\n' && c->kind == KIND_FIELD) b = ' ';  // one line in a field
    if ((b < 32 && b != '\n' && b != '\t') || b == 127) continue;
    add += (char)b;
  }
  if (add.empty()) return;
  std::string t = control_text(c);
  size_t at = caret_of(c, t);
  set_control_text(node, c, t.insert(at, add), at + add.size());
}

void wheel_event(FaceNode* node, int64_t lines, int64_t x, int64_t y, KeyStates keys) {
  if (!node || node->hidden || lines == 0) return;
  node->mouse_x = x;
  node->mouse_y = y;
  sync_controls(node);
  // The face under the mouse: a control, or the face hit inside a canvas.
  Value target = node->face, window = node->face;
  int64_t fx = x, fy = y;
  if (FaceChild* under = child_at(node, x, y)) {
    target = under->face;
    fx = x - under->x, fy = y - under->y;
    if (!is_native(under->kind)) {
      Value holder;
      int64_t hx = fx, hy = fy;
      if (const Value* hit = hit_test(&under->face, &hx, &hy, 0, &holder)) target = *hit;
    }
  }
  // The wheel goes to the nearest face that takes events, up the pane chain
  // from the one under the mouse: over a button in a scrolling box, the box.
  for (int i = 0;
       i < kKeycodeDepthMax && is_object(&target) && !same_face(&target, &window) && !feel_fn(&target, sym::engage);
       i++)
    target = *face_field(&target, sym::parent_face);
  if (!is_object(&target)) target = window;
  // With Ctrl down a notch turns a page; the offset says how many lines or
  // pages, down positive.
  const char* type = keys.control ? "scroll-page" : "scroll-line";
  Value event, key;
  init_none(&key);
  make_event(&event, type, 0, lines, &key, &target, &window, keys);
  if (view_trace()) {
    printf("[wheel] %s lines=%lld target=%s\n", type, (long long)lines, face_text(&target).c_str());
    fflush(stdout);
  }
  if (!detect_lets_go(&window, &event) || !alive(node)) return;
  if (same_face(&target, &window)) return;
  if (const Value* engage = feel_fn(&target, sym::engage)) {
    Value args[3], out;
    args[0] = target;
    init_word(&args[1], T_WORD, type);
    args[2] = event;
    call_feel(&out, engage, args, 3);
    display_damage_face(&target);
  }
}

void resize_event(FaceNode* node, int64_t w, int64_t h) {
  if (!node || node->resizing || w < 2 || h < 2) return;
  w = std::min<int64_t>(w, 4096);
  h = std::min<int64_t>(h, 4096);
  node->w = w;
  node->h = h;
  const Value* opts = face_field(&node->face, sym::options);
  bool allowed = word_is(opts, sym::resize);
  if (opts->type == T_BLOCK)
    for (int64_t i = std::max<int32_t>(opts->index, 0); i < opts->u.ser->length && !allowed; i++)
      allowed = word_is(series_at(opts->u.ser, i), sym::resize);
  if (!allowed) return;
  node->resizing = true;
  Value size, event, key, window = node->face;
  init_pair(&size, w, h);
  set_face_field(&window, sym::size, &size);
  init_none(&key);
  make_event(&event, "resize", w, h, &key, &window, &window);
  detect_lets_go(&window, &event);
  if (alive(node)) build_children(node);
  node->resizing = false;
}

void close_event(FaceNode* node) {
  if (!node) return;
  sync_controls(node);
  Value event, key, window = node->face;
  init_none(&key);
  make_event(&event, "close", 0, 0, &key, &window, &window);
  if (!detect_lets_go(&window, &event)) return;
  if (!alive(node)) return;
  Value* pane = screen_pane();
  if (pane)
    for (int64_t i = std::max<int32_t>(pane->index, 0); i < pane->u.ser->length; i++)
      if (same_face(series_at(pane->u.ser, i), &window)) {
        series_remove(pane->u.ser, i, 1);
        Value sf = *screen_face();
        show_face(&sf);
        return;
      }
  destroy_window(node);
}

}  // namespace zorva
