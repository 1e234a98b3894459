// The engine's side of the real display: loads the display module (built
// beside the executable as zorva-fltk.so, so that runs without a screen never
// load FLTK or X11), keeps one module window per engine window, repaints a
// window's canvas into it when something may have changed, and turns the
// module's messages into engine events.
//
// Repainting is coarse on purpose: after any message, timer tick or show,
// every visible window is painted whole and blitted. Windows are small and
// the canvas is the one the tests read, so the screen can never drift from
// it; a periodic refresh also covers faces a script changed without `show`.
#include "view/display_backend.h"
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <vector>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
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
constexpr bool& dirty = view_state.dirty;
constexpr int64_t& last_paint_ms = view_state.last_paint_ms;
constexpr int64_t kRefreshMs = 100;   // repaint at least this often

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The owner pointer a module window reports is its FaceNode; a message for a
// node that has left the window list meanwhile is dropped.
FaceNode* live_node(void* owner) {
  for (FaceNode* n = window_list; n; n = n->next)
    if (n == owner) return n;
  return nullptr;
}

// While the clipboard is read, the display is pumped for the owner's answer;
// events that come meanwhile wait here and run after it, so no feel runs in
// the middle of the native that reads.
constexpr bool& holding_events = view_state.holding_events;
constexpr std::vector<std::function<void()>>& held_events = view_state.held_events;

bool hold(std::function<void()> run) {
  if (!holding_events) return false;
  held_events.push_back(std::move(run));
  return true;
}

void on_mouse(void* owner, int action, int x, int y, int repeat, int shift, int control, int alt) {
  if (hold([=] { on_mouse(owner, action, x, y, repeat, shift, control, alt); })) return;
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  static const MouseAction actions[] = {MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_ALT_DOWN, MOUSE_ALT_UP};
  if (action < 0 || action > 4) return;
  MouseAction a = action == 0 && repeat ? MOUSE_DOWN_AGAIN : actions[action];
  mouse_event(node, a, x, y, keys);
  // Plain moves repaint only when a feel ran; the periodic refresh shows that.
  if (action != 2) dirty = true;
}

void on_key(void* owner, int ch, const char* name, int shift, int control, int alt) {
  std::string key_name = name ? name : "";
  if (hold([=] { on_key(owner, ch, name ? key_name.c_str() : nullptr, shift, control, alt); })) return;
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  Value key;
  if (name) init_word(&key, T_WORD, name);
  else init_char(&key, (uint8_t)ch);
  key_event(node, &key, keys);
  dirty = true;
}

void on_text(void* owner, const char* utf8, int len) {
  std::string text(utf8 ? utf8 : "", (size_t)std::max(len, 0));
  if (hold([=] { on_text(owner, text.data(), (int)text.size()); })) return;
  if (FaceNode* node = live_node(owner)) text_event(node, utf8, (size_t)std::max(len, 0));
  dirty = true;
}

void on_wheel(void* owner, int lines, int x, int y, int shift, int control, int alt) {
  if (hold([=] { on_wheel(owner, lines, x, y, shift, control, alt); })) return;
  FaceNode* node = live_node(owner);
  if (!node) return;
  KeyStates keys;
  keys.shift = shift, keys.control = control, keys.alt = alt;
  wheel_event(node, lines, x, y, keys);
  dirty = true;
}

void on_resize(void* owner, int w, int h) {
  if (hold([=] { on_resize(owner, w, h); })) return;
  if (FaceNode* node = live_node(owner)) resize_event(node, w, h);
  dirty = true;
}

void on_close(void* owner) {
  if (hold([=] { on_close(owner); })) return;
  if (FaceNode* node = live_node(owner)) close_event(node);
  dirty = true;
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
  const Value* opts = face_field(face, "options");
  if (word_is(opts, "resize")) return true;
  if (opts->type == T_BLOCK)
    for (int64_t i = std::max<int32_t>(opts->index, 0); i < opts->u.ser->length; i++)
      if (word_is(series_at(opts->u.ser, i), "resize")) return true;
  return false;
}

std::string title_of(FaceNode* node) {
  return std::string((const char*)text_bytes(&node->title), (size_t)std::max<int64_t>(0, series_remaining(&node->title)));
}

void present(FaceNode* node) {
  if (!node->display) return;
  Value img;
  window_image(&img, node);
  if (img.type != T_IMAGE || !img.u.img->pixels) return;
  api->window_present(node->display, img.u.img->pixels, img.u.img->width, img.u.img->height);
}

void paint_all() {
  gvec<FaceNode*> nodes;
  for (FaceNode* n = window_list; n; n = n->next) nodes.push_back(n);
  for (FaceNode* n : nodes) {
    if (!live_node(n)) continue;
    // A window hidden by unview or hide leaves the screen now; the engine
    // drops its record later.
    if (n->hidden) display_close(n);
    else present(n);
  }
  dirty = false;
  last_paint_ms = now_ms();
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
  dirty = true;
}

void display_close(FaceNode* node) {
  if (!api || !node || !node->display) return;
  api->window_close(node->display);
  node->display = nullptr;
}

void display_mark_dirty() { dirty = true; }

void display_pump(int ms) {
  if (!display_active()) return;
  api->pump(ms / 1000.0);
  if (dirty || now_ms() - last_paint_ms >= kRefreshMs) paint_all();
  // Let the blits reach the screen before the script runs on.
  api->pump(0);
}

void display_alert(const char* message) {
  if (display_active()) api->alert(message);
}

void display_copy(const std::string& text) {
  if (display_active()) api->clipboard_copy(text.data(), (int)std::min<size_t>(text.size(), INT_MAX));
}

void display_paste(FaceNode* node) {
  if (display_active() && node && node->display) api->clipboard_paste(node->display);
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
  if (holding_events) return false;   // a read from a held event's feel
  holding_events = true;
  const char* got = api->clipboard_read(1.0);
  holding_events = false;
  if (got) text->assign(got);
  std::vector<std::function<void()>> later;
  later.swap(held_events);
  for (auto& run : later) run();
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
