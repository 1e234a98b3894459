// The engine's side of the real display: loads the display module (built
// beside the executable as zorva-fltk.so, so that runs without a screen never
// load FLTK or X11), keeps one module window per engine window, and turns the
// module's messages into engine events.
//
// Painting follows damage: show, hide, feels, timers, typing and the
// controls' own changes say which rectangle of which window may look
// different; the next display step paints only those rectangles into the
// window's kept frame (faces outside them are not visited) and hands the
// module those pixels. Nothing repaints on a clock, so an idle window costs
// nothing.
#include "view/display_backend.h"
#include <unistd.h>
#include <algorithm>
#include <vector>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include "core/gc.h"
#include "core/series.h"
#include "platform/display.h"
#include "platform/shared_lib.h"
#include "view/events.h"
#include "view/face_access.h"
#include "view/view_state.h"

namespace zorva {

namespace {

constexpr const DisplayApi*& api = view_state.display_api;
constexpr bool& damaged = view_state.damaged;  // some window has damage

// Where a nested face was when it was last damaged: a face that moves leaves
// its old place to be painted too. Keys only compare (a face that died may
// leave a stale entry, which only widens a later damage).
constexpr std::unordered_map<const Context*, FacePlace>& last_places = view_state.last_places;
constexpr size_t kPlacesMax = 1 << 16;

// The owner pointer a module window reports is its FaceNode; a message for a
// node that has left the window list meanwhile is dropped.
FaceNode* live_node(void* owner) {
  for (FaceNode* n = window_list; n; n = n->next)
    if (n == owner) return n;
  return nullptr;
}

void on_mouse(void* owner, int action, int x, int y, int repeat, int shift, int control, int alt) {
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  static const MouseAction actions[] = {MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_ALT_DOWN, MOUSE_ALT_UP};
  if (action < 0 || action > 4) return;
  MouseAction a = action == 0 && repeat ? MOUSE_DOWN_AGAIN : actions[action];
  mouse_event(node, a, x, y, keys);
}

void on_key(void* owner, int ch, const char* name, int shift, int control, int alt) {
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  Value key;
  if (name) init_word(&key, T_WORD, name);
  else init_char(&key, (uint8_t)ch);
  key_event(node, &key, keys);
}

void on_text(void* owner, const char* utf8, int len) {
  if (FaceNode* node = live_node(owner)) text_event(node, utf8, (size_t)std::max(len, 0));
}

void on_wheel(void* owner, int lines, int x, int y, int shift, int control, int alt) {
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  wheel_event(node, lines, x, y, keys);
}

void on_resize(void* owner, int w, int h) {
  if (FaceNode* node = live_node(owner)) {
    resize_event(node, w, h);
    if (live_node(owner)) display_damage(node, 0, 0, node->w, node->h);
  }
}

void on_close(void* owner) {
  if (FaceNode* node = live_node(owner)) close_event(node);
}

const DisplayCallbacks callbacks = {on_mouse, on_key, on_text, on_wheel, on_resize, on_close};

// The display module: beside the executable (a build tree), else in
// ../lib/zorva/ from it (an installed program).
void* open_display_module() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string dir;
  if (n > 0) {
    std::string exe(buf, (size_t)n);
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash + 1);
  }
  if (void* lib = open_shared_library((dir + "zorva-fltk.so").c_str())) return lib;
  return open_shared_library((dir + "../lib/zorva/zorva-fltk.so").c_str());
}

bool connect() {
  const char* display = getenv("DISPLAY");
  if (!display || !*display || getenv("Z2_HEADLESS")) return false;
  // Windows of a script that meant to show them would otherwise live
  // without a screen, unseen: say why once.
  auto without_screen = [display](const char* why) {
    fprintf(stderr, "** Cannot open display %s (%s): windows are not shown\n", display, why);
    fflush(stderr);
    return false;
  };
  void* lib = open_display_module();
  if (!lib) return without_screen("the display module zorva-fltk.so is missing");
  auto entry = reinterpret_cast<const DisplayApi* (*)()>(shared_library_symbol(lib, "zorva_display_api"));
  const DisplayApi* a = entry ? entry() : nullptr;
  if (!a) return without_screen("the display module is damaged");
  if (!a->open(&callbacks)) return without_screen("no X server answers");
  api = a;
  return true;
}

// A window the user may resize: options holds the word resize.
bool resizable(const Value* face) {
  const Value* opts = face_field(face, sym::options);
  if (word_is(opts, sym::resize)) return true;
  if (opts->type == T_BLOCK)
    for (int64_t i = std::max<int32_t>(opts->index, 0); i < opts->u.ser->length; i++)
      if (word_is(series_at(opts->u.ser, i), sym::resize)) return true;
  return false;
}

std::string title_of(FaceNode* node) {
  return std::string((const char*)text_bytes(&node->title),
                     (size_t)std::max<int64_t>(0, series_remaining(&node->title)));
}

// Paints the node's damage into its frame and shows those pixels.
void present(FaceNode* node) {
  if (!node->display) return;
  int64_t w = node->w, h = node->h;
  if (!node->frame || node->frame->width != w || node->frame->height != h) {
    node->frame = make_image(w, h);
    node->damage_x = node->damage_y = 0, node->damage_w = w, node->damage_h = h;
  }
  int64_t x0 = std::max<int64_t>(node->damage_x, 0), y0 = std::max<int64_t>(node->damage_y, 0);
  int64_t x1 = std::min(node->damage_x + node->damage_w, w), y1 = std::min(node->damage_y + node->damage_h, h);
  node->damage_w = node->damage_h = 0;
  if (x0 >= x1 || y0 >= y1) return;
  ImageRec* frame = node->frame;
  Canvas c(frame);
  c.clip_on = true;
  c.clip_x1 = x0, c.clip_y1 = y0, c.clip_x2 = x1 - 1, c.clip_y2 = y1 - 1;
  if (!paint_window(c, node)) {
    display_damage(node, x0, y0, x1 - x0, y1 - y0);  // a paint under way: the next step
    return;
  }
  if (!live_node(node) || !node->display || node->frame != frame) return;
  api->window_present(node->display, frame->pixels, (int)w, (int)h, (int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0));
}

void paint_damage() {
  damaged = false;
  gvec<FaceNode*> nodes;
  for (FaceNode* n = window_list; n; n = n->next) nodes.push_back(n);
  for (FaceNode* n : nodes) {
    if (!live_node(n)) continue;
    // A window hidden by unview or hide leaves the screen now; the engine
    // drops its record later.
    if (n->hidden) display_close(n);
    else if (n->damage_w > 0 && n->damage_h > 0) present(n);
  }
}

}  // namespace

bool display_active() {
  static const bool active = connect();
  return active;
}

void display_show(FaceNode* node) {
  if (!display_active() || !node) return;
  std::string title = title_of(node);
  if (!node->display) {
    node->display = api->window_open(node, (int)node->x, (int)node->y, (int)node->w, (int)node->h, title.c_str(),
                                     resizable(&node->face) ? 1 : 0);
  } else {
    api->window_set_title(node->display, title.c_str());
    api->window_set_size(node->display, (int)node->w, (int)node->h);
  }
  display_damage(node, 0, 0, node->w, node->h);
}

void display_close(FaceNode* node) {
  if (!api || !node || !node->display) return;
  api->window_close(node->display);
  node->display = nullptr;
  node->frame = nullptr;
  node->damage_w = node->damage_h = 0;
}

void display_mark_dirty() {
  for (FaceNode* n = window_list; n; n = n->next) display_damage(n, 0, 0, n->w, n->h);
}

void display_damage(FaceNode* node, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (!node || !node->display || w <= 0 || h <= 0) return;
  if (node->damage_w > 0 && node->damage_h > 0) {
    int64_t x1 = std::max(x + w, node->damage_x + node->damage_w),
            y1 = std::max(y + h, node->damage_y + node->damage_h);
    x = std::min(x, node->damage_x), y = std::min(y, node->damage_y);
    w = x1 - x, h = y1 - y;
  }
  node->damage_x = x, node->damage_y = y, node->damage_w = w, node->damage_h = h;
  damaged = true;
}

void display_damage_face(const Value* face) {
  if (!display_active() || !is_object(face)) return;
  if (FaceNode* n = find_node(face)) {
    display_damage(n, 0, 0, n->w, n->h);
    return;
  }
  // The face's place in its window: its offset and its ancestors' up to
  // the window face; top is the ancestor that lies in the window itself.
  int64_t x = 0, y = 0, w = 0, h = 0, tx = 0, ty = 0, tw = 0, th = 0;
  bool sized = pair_of(face_field(face, sym::size), &w, &h);
  FaceNode* node = nullptr;
  Value cur = *face;
  for (int depth = 0; depth < 16 && is_object(&cur) && !node; depth++) {
    for (FaceNode* n = window_list; n && !node; n = n->next)
      if (same_face(&cur, &n->face)) node = n;
    if (node) break;
    int64_t ox = 0, oy = 0;
    pair_of(face_field(&cur, sym::offset), &ox, &oy);
    x += ox, y += oy;
    tx = ox, ty = oy;
    if (!pair_of(face_field(&cur, sym::size), &tw, &th)) tw = th = 0;
    cur = *face_field(&cur, sym::parent_face);
  }
  if (!node || !sized) {
    display_mark_dirty();  // a face of no known place: every window
    return;
  }
  display_damage(node, x, y, w, h);
  if (last_places.size() > kPlacesMax) last_places.clear();
  auto [it, fresh] = last_places.try_emplace(face->u.obj, FacePlace{node, x, y, w, h});
  FacePlace& last = it->second;
  // The remembered window may have been closed (and freed) since.
  if (!fresh) display_damage(live_node(last.node), last.x, last.y, last.w, last.h);
  else display_damage(node, tx, ty, tw, th);  // where it was is not known: the whole of what holds it
  last = FacePlace{node, x, y, w, h};
}

// Damage to paint, or a window that hide or unview took off the screen.
static bool screen_changed() {
  if (damaged) return true;
  for (FaceNode* n = window_list; n; n = n->next)
    if (n->hidden && n->display) return true;
  return false;
}

void display_pump(int ms) {
  if (!display_active()) return;
  if (!screen_changed()) api->pump(ms / 1000.0);
  if (screen_changed()) paint_damage();
  // Let the blits reach the screen before the script runs on.
  api->pump(0);
}

void display_alert(const char* message) {
  if (display_active()) api->alert(message);
}

void display_copy(const std::string& text) {
  if (display_active()) api->clipboard_copy(text.data(), (int)std::min<size_t>(text.size(), INT_MAX));
}

namespace {
// The clipboard without a screen: what copy put there, for paste.
constexpr std::string& own_clipboard = view_state.own_clipboard;
}  // namespace

void clipboard_put(const std::string& text) {
  if (display_active()) display_copy(text);
  else own_clipboard = text;
}

bool clipboard_get(std::string* text) {
  if (!display_active()) {
    *text = own_clipboard;
    return true;
  }
  size_t len = 0;
  const char* got = api->clipboard_read(1.0, &len);
  if (got) text->assign(got, len);
  return got != nullptr;
}

bool display_screen_size(int* w, int* h) {
  if (!display_active()) return false;
  api->screen_size(w, h);
  return true;
}

bool display_choose_files(const FileRequest& req, std::vector<std::string>* paths) {
  if (!display_active()) return false;
  // The module answers with the paths one per line (names never hold one
  // here: a path with a line break is dropped by the module).
  const char* chosen = api->choose_files(req.title.c_str(), req.filters.c_str(), req.directory.c_str(),
                                         req.file.c_str(), req.single ? 1 : 0, req.save ? 1 : 0);
  if (!chosen) return false;
  std::string all(chosen);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace zorva
