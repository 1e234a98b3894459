// Native glue of the window engine: each handler unpacks its arguments and
// calls the engine (engine.h, events.h, text_metrics.h).
//
// The headless test words drive a window from the language:
//   inject-mouse window action offset   action: 'down 'up 'move, 'click (down
//                                        and up) or 'double (down, up, up);
//                                        offset in the window's client area
//   inject-key window key                a char or a key word ('f5, 'left,
//                                        'page-up, ...); /control /shift /alt
//   inject-text window text              types the text into the focused control
//   inject-wheel window lines offset     turns the mouse wheel (lines > 0: down)
//                                        with the mouse at offset; /control
//   inject-time window duration          lets timer time pass (integer ms or time!)
//   inject-resize window size            the user resizes the client area
//   inject-close window                  the user closes the window
//   window-canvas window                 the client area painted now, an image
// Each gives none when the window face has no open window or its window is
// hidden, else true (or the image).
#include <algorithm>
#include "core/series.h"
#include "eval/native.h"
#include "text/utf8_steps.h"
#include "view/display_backend.h"
#include "view/engine.h"
#include "view/events.h"
#include "view/face_access.h"
#include "view/text_layout.h"
#include "view/text_metrics.h"

namespace zorva {

ZNATIVE(show) {
  show_face(&args[0]);
  *result = args[0];
}

ZNATIVE(hide) {
  hide_face(&args[0], args.ref(REF(show)));
  *result = args[0];
}

ZNATIVE(view) { init_none(result); }  // the view module defines the working view

ZNATIVE(unview) {
  trace_unview_args(&args[0], args.count);
  const Value* target = args.ref_arg(REF(only));
  unview(args.ref(REF(all)), is_object(target) ? target : nullptr);
  init_none(result);
}

ZNATIVE(do_events) {
  do_events();
  init_none(result);
}

ZNATIVE(get_face) {
  if (is_object(&args[0])) *result = *face_field(&args[0], sym::text);
  else init_none(result);
}

ZNATIVE(set_face) {
  set_face_field(&args[0], sym::text, &args[1]);
  *result = args[1];
}

ZNATIVE(alert) {
  alert_message(&args[0]);
  init_none(result);
}

ZNATIVE(init_view_system) {
  init_view_system();
  init_none(result);
}

ZNATIVE(local_request_file) { init_logic(result, local_request_file(&args[0])); }
ZNATIVE(request_file) {
  request_file(result, args.ref_arg(REF(title)), args.ref_arg(REF(file)), args.ref_arg(REF(filter)),
               args.ref(REF(only)), args.ref(REF(save)));
}

// The process's one clipboard for the language (the styles' text editing):
// a string is put on it and returned; none reads it, giving its text, or
// none when the display's clipboard cannot be read.
ZNATIVE(view_clipboard) {
  if (is_string_type(args[0].type)) {
    int64_t n = series_remaining(&args[0]);
    clipboard_put(n > 0 ? std::string((const char*)text_bytes(&args[0]), (size_t)n) : std::string());
    *result = args[0];
    return;
  }
  std::string text;
  if (clipboard_get(&text)) init_string(result, text.data(), text.size());
  else init_none(result);
}

ZNATIVE(size_text) { size_text(result, &args[0]); }
ZNATIVE(textinfo) { textinfo(result, &args[0], &args[1], &args[2]); }
ZNATIVE(caret_to_offset) { caret_to_offset(result, &args[0], &args[1]); }
ZNATIVE(offset_to_caret) { offset_to_caret(result, &args[0], &args[1]); }
ZNATIVE(painted_caret_to_offset) { painted_caret_to_offset(result, &args[0], &args[1]); }
ZNATIVE(painted_offset_to_caret) { painted_offset_to_caret(result, &args[0], &args[1]); }
ZNATIVE(painted_size_text) { painted_text_size(result, &args[0]); }

// A string's whole text (from its head) and its index in it, for the editing
// rules, which look at the characters on both sides of a caret.
static bool whole_text(const Value* v, const char** s, size_t* n, size_t* at) {
  if (!is_string_type(v->type)) return false;
  Value head = *v;
  head.index = 0;
  *n = (size_t)std::max<int64_t>(0, series_remaining(&head));
  *s = *n ? (const char*)text_bytes(&head) : "";
  *at = (size_t)std::clamp<int64_t>(v->index, 0, (int64_t)*n);
  return true;
}

// edit-step: the text at the next character boundary (/back: the one
// before), or with /word at the end of the next word (/back: the start of
// the previous one). Anything but a string comes back as it is.
ZNATIVE(edit_step) {
  *result = args[0];
  const char* s;
  size_t n, at;
  if (!whole_text(&args[0], &s, &n, &at)) return;
  bool back = args.ref(REF(back)), word = args.ref(REF(word));
  size_t to =
      word ? (back ? word_prev(s, n, at) : word_next(s, n, at)) : (back ? utf8_prev(s, n, at) : utf8_next(s, n, at));
  result->index = (int32_t)to;
}

// edit-word: the word around the text's position (what a double click
// selects) as a block of its start and its end; none for anything but a
// string.
ZNATIVE(edit_word) {
  const char* s;
  size_t n, at, start, end;
  if (!whole_text(&args[0], &s, &n, &at)) {
    init_none(result);
    return;
  }
  word_around(s, n, at, &start, &end);
  Value a = args[0], b = args[0];
  a.index = (int32_t)start;
  b.index = (int32_t)end;
  init_block(result);
  series_append_value(result->u.ser, &a);
  series_append_value(result->u.ser, &b);
}

// ---- headless test words ------------------------------------------------------

static FaceNode* test_window(Value* result, const Value* face) {
  init_none(result);
  if (!headless_backend()) return nullptr;
  // A hidden window is not on the screen: no event reaches it, no canvas shows.
  FaceNode* node = find_node(face);
  if (!node || node->hidden) return nullptr;
  init_logic(result, true);
  return node;
}

template <class Row>
static KeyStates key_states(NativeArgs& args) {
  KeyStates k;
  k.shift = args.ref(REF_IN(Row, shift));
  k.control = args.ref(REF_IN(Row, control));
  k.alt = args.ref(REF_IN(Row, alt));
  return k;
}

ZNATIVE(inject_mouse) {
  FaceNode* node = test_window(result, &args[0]);
  int64_t x, y;
  if (!node || !pair_of(&args[2], &x, &y)) return;
  KeyStates keys = key_states<native_inject_mouse>(args);
  const Value* action = &args[1];
  if (word_is(action, sym::down)) mouse_event(node, MOUSE_DOWN, x, y, keys);
  else if (word_is(action, sym::up)) mouse_event(node, MOUSE_UP, x, y, keys);
  else if (word_is(action, sym::move)) mouse_event(node, MOUSE_MOVE, x, y, keys);
  else if (word_is(action, sym::wheel_up)) wheel_event(node, -1, x, y, keys);
  else if (word_is(action, sym::wheel_down)) wheel_event(node, 1, x, y, keys);
  else if (word_is(action, sym::alt_down)) mouse_event(node, MOUSE_ALT_DOWN, x, y, keys);
  else if (word_is(action, sym::alt_up)) mouse_event(node, MOUSE_ALT_UP, x, y, keys);
  else if (word_is(action, sym::alt_click)) {
    mouse_event(node, MOUSE_ALT_DOWN, x, y, keys);
    mouse_event(find_node(&args[0]), MOUSE_ALT_UP, x, y, keys);
  } else if (word_is(action, sym::click) || word_is(action, sym::double_)) {
    // A double click's second press brings no down, only its release.
    mouse_event(node, MOUSE_DOWN, x, y, keys);
    mouse_event(find_node(&args[0]), MOUSE_UP, x, y, keys);
    if (word_is(action, sym::double_)) mouse_event(find_node(&args[0]), MOUSE_UP, x, y, keys);
  }
}

ZNATIVE(inject_key) {
  FaceNode* node = test_window(result, &args[0]);
  if (node) key_event(node, &args[1], key_states<native_inject_key>(args));
}

ZNATIVE(inject_text) {
  FaceNode* node = test_window(result, &args[0]);
  if (!node || !is_string_type(args[1].type)) return;
  // Runs of printable text arrive whole, as a keyboard types them (a
  // character may take several bytes); control characters are key presses.
  Value text = args[1];
  const uint8_t* bytes = text_bytes(&text);
  int64_t n = series_remaining(&text);
  for (int64_t i = 0; i < n && (node = find_node(&args[0])) && !node->hidden;) {
    int64_t j = i;
    while (j < n && bytes[j] >= 32 && bytes[j] != 127) j++;
    if (j > i) {
      text_event(node, (const char*)bytes + i, (size_t)(j - i));
      i = j;
      continue;
    }
    Value ch;
    init_char(&ch, bytes[i++]);
    key_event(node, &ch, KeyStates{});
  }
}

ZNATIVE(inject_wheel) {
  FaceNode* node = test_window(result, &args[0]);
  int64_t x, y;
  if (node && args[1].type == T_INTEGER && pair_of(&args[2], &x, &y))
    wheel_event(node, args[1].u.i, x, y, key_states<native_inject_wheel>(args));
}

ZNATIVE(inject_time) {
  FaceNode* node = test_window(result, &args[0]);
  if (!node) return;
  const Value* d = &args[1];
  int64_t ms = d->type == T_INTEGER ? d->u.i : d->type == T_TIME ? d->u.time.secs * 1000 + d->u.time.ns / 1000000 : 0;
  advance_clock(node, ms);
}

ZNATIVE(inject_resize) {
  FaceNode* node = test_window(result, &args[0]);
  int64_t w, h;
  if (node && pair_of(&args[1], &w, &h)) resize_event(node, w, h);
}

ZNATIVE(inject_close) {
  FaceNode* node = test_window(result, &args[0]);
  if (node) close_event(node);
}

// The canvas a window shows: on a real screen too, where it is what the
// window blits.
ZNATIVE(window_canvas) {
  init_none(result);
  FaceNode* node = find_node(&args[0]);
  if (node && !node->hidden) window_image(result, node);
}

// The title the window shows (none when the face has no open window).
ZNATIVE(window_title) {
  init_none(result);
  FaceNode* node = find_node(&args[0]);
  if (node && !node->hidden)
    init_string(result, (const char*)text_bytes(&node->title),
                (size_t)std::max<int64_t>(0, series_remaining(&node->title)));
}

}  // namespace zorva
