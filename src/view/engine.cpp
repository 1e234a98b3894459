// Windows and controls of the headless backend: show, hide, unview, the
// event loop, alerts and requesters. Windows are records; a window's
// controls are rebuilt from its pane on every show and accepted resize, and
// what the user typed or checked is always read back into the faces first,
// whole, so no rebuild loses it. install_view (called from
// app/subsystems.cpp) hands the painter and `wait` what they ask of it.
#include "view/engine.h"
#include "view/install.h"
#include <poll.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include "core/context.h"
#include "core/depth.h"
#include "core/gc.h"
#include "core/series.h"
#include "core/spelling.h"
#include "text/mold.h"
#include "view/display_backend.h"
#include "view/face_access.h"
#include "platform/event_pump.h"
#include "view/feel_calls.h"
#include "view/text_layout.h"
#include "view/text_metrics.h"

namespace zorva {

ViewState view_state;

// When timers last ran. Time that passed without pumping (a script busy
// elsewhere) counts for at most one second: like a system timer, missed
// ticks are not all delivered later.
static constexpr int64_t& last_pump_ms = view_state.last_pump_ms;

namespace {

constexpr int64_t kWindowMin = 20, kWindowMax = 4096;  // client size bounds
constexpr int kTreeDepthMax = 13;

constexpr gvec<Context*>& hidden_faces = view_state.hidden_faces;  // nested faces hidden by `hide`

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool in_screen_pane(const Value* face) {
  Value* pane = screen_pane();
  if (!pane || !is_object(face)) return false;
  for (int64_t i = std::max<int32_t>(pane->index, 0); i < pane->u.ser->length; i++)
    if (same_face(series_at(pane->u.ser, i), face)) return true;
  return false;
}

// The Title of the running script's header, or empty.
std::string script_title() {
  const Value* header =
      face_field(face_field(ctx_find_value(root_context, spelling_of(sym::system)), sym::script), sym::header);
  if (header->type != T_BLOCK) return "";
  Series* s = header->u.ser;
  for (int64_t i = std::max<int32_t>(header->index, 0); i + 1 < s->length; i++) {
    const Value* e = series_at(s, i);
    if (e->type == T_SET_WORD && name_is(e->u.sym, sym::title) && is_string_type(series_at(s, i + 1)->type)) {
      const Value* t = series_at(s, i + 1);
      return std::string((const char*)text_bytes(t), (size_t)std::max<int64_t>(0, series_remaining(t)));
    }
  }
  return "";
}

// A window is titled "ZORVA - " and its face's text (what view/title sets),
// else the script's Title; plain "ZORVA" when neither is given.
void set_title(FaceNode* node) {
  std::string t = face_text(&node->face);
  if (t.empty()) t = script_title();
  std::string title = t.empty() ? "ZORVA" : "ZORVA - " + t.substr(0, 500);
  init_string(&node->title, title.c_str(), title.size());
}

// Faces given a parent by one walk: shared faces in panes could otherwise
// make it exponential in the depth.
constexpr int64_t& parent_visits = view_state.parent_visits;

void set_parent_faces(const Value* face, const Value* parent, int depth) {
  if (depth == 0) parent_visits = 0;
  if (!is_object(face) || ++parent_visits > (int64_t(1) << 16)) return;
  set_face_field(face, sym::parent_face, parent);
  if (depth >= 9) return;
  const Value* pane = face_field(face, sym::pane);
  if (pane->type != T_BLOCK) return;
  Value block = *pane, me = *face;
  for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++) {
    Value child = *series_at(block.u.ser, i);
    // A face that holds itself (or an ancestor) gets its parent once.
    if (same_face(&child, &me) || same_face(&child, parent)) continue;
    set_parent_faces(&child, &me, depth + 1);
  }
}

void control_rect(FaceChild* ch, int64_t avail_w, int64_t avail_h) {
  int64_t x = 0, y = 0, w = 100, h = 24;
  pair_of(face_field(&ch->face, sym::offset), &x, &y);
  if (pair_of(face_field(&ch->face, sym::size), &w, &h)) w = std::max<int64_t>(w, 2), h = std::max<int64_t>(h, 2);
  ch->x = clamp_coord(x);
  ch->y = clamp_coord(y);
  ch->w = std::min(w, avail_w);
  ch->h = std::min(h, avail_h);
}

int64_t interval_of(const Value* rate) {
  switch (rate->type) {
    case T_INTEGER: return rate->u.i > 0 ? (rate->u.i > 1000 ? 0 : 1000 / rate->u.i) : 50;
    case T_DECIMAL: {
      double x = rate->u.d;
      if (!(x > 0)) return 50;
      double ms = 1000 / x;
      return ms >= 1e15 ? INT64_C(1000000000000000) : (int64_t)ms;
    }
    case T_TIME: {
      int64_t ms = rate->u.time.secs * 1000 + rate->u.time.ns / 1000000;
      return ms <= 0 ? 50 : ms;
    }
    default: return 0;
  }
}

// A field of faces looked up many times in a row. Faces made from one
// prototype read their names from its array, so the slot found in one face
// serves the next: the loop walks a window's whole tree for rates whenever
// it wakes, and a thousand faces cost a thousand reads, not a thousand
// searches.
struct FieldSlot {
  const Spelling* name;
  Spelling* const* names = nullptr;
  int32_t count = -1, slot = -1;  // names only grow at the end: a slot found stays
  explicit FieldSlot(const char* field) : name(intern(field)) {}
  const Value* of(const Value* face) {
    static const Value none = [] {
      Value v;
      init_none(&v);
      return v;
    }();
    const Context* c = face->u.obj;
    if (c->names != names || (slot < 0 ? c->count != count : slot >= c->count)) {
      names = c->names;
      count = c->count;
      slot = ctx_find(c, name);
    }
    return slot >= 0 && slot < c->count ? c->slots + slot : &none;
  }
};

// The faces with a rate in a window's tree, each once, in tree order.
void collect_rated_from(const Value* face, int depth, gvec<Value>& out, std::unordered_set<const Context*>& seen) {
  if (!is_object(face) || depth >= kTreeDepthMax) return;
  // The faces stay reachable from the window's tree: the set only compares.
  if (!seen.insert(face->u.obj).second) return;
  static FieldSlot rate_field("rate"), pane_field("pane");
  if (interval_of(rate_field.of(face))) out.push_back(*face);
  const Value* pane = pane_field.of(face);
  if (pane->type == T_BLOCK) {
    Value block = *pane;
    for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++)
      collect_rated_from(series_at(block.u.ser, i), depth + 1, out, seen);
  } else if (is_object(pane)) {
    collect_rated_from(pane, depth + 1, out, seen);
  }
}

void collect_rated(const Value* face, int depth, gvec<Value>& out) {
  std::unordered_set<const Context*> seen;
  collect_rated_from(face, depth, out, seen);
}

FaceTimer* timer_of(FaceNode* node, Context* face) {
  for (int32_t i = 0; i < node->timer_count; i++)
    if (node->timers[i].face == face) return &node->timers[i];
  if (node->timer_count == node->timer_cap) {
    int32_t cap = node->timer_cap ? node->timer_cap * 2 : 8;
    FaceTimer* t = gc_new_array<FaceTimer>((size_t)cap);
    for (int32_t i = 0; i < node->timer_count; i++) t[i] = node->timers[i];
    node->timers = t;
    node->timer_cap = cap;
  }
  FaceTimer* t = &node->timers[node->timer_count++];
  t->face = face;
  t->due = -1;
  return t;
}

bool node_alive(FaceNode* node) {
  for (FaceNode* n = window_list; n; n = n->next)
    if (n == node) return true;
  return false;
}

}  // namespace

bool headless_backend() { return !display_active(); }

int64_t rate_interval(const Value* face) { return interval_of(face_field(face, sym::rate)); }

FaceNode* find_node(const Value* face) {
  if (!is_object(face)) return nullptr;
  for (FaceNode* n = window_list; n; n = n->next)
    if (same_face(&n->face, face)) return n;
  return nullptr;
}

FaceChild* find_child(const Value* face, FaceNode** owner) {
  if (!is_object(face)) return nullptr;
  for (FaceNode* n = window_list; n; n = n->next)
    for (FaceChild* c = n->children; c; c = c->next)
      if (same_face(&c->face, face)) {
        if (owner) *owner = n;
        return c;
      }
  return nullptr;
}

bool any_window() { return window_list != nullptr; }

bool face_is_hidden(const Value* face) {
  if (!is_object(face)) return false;
  for (Context* c : hidden_faces)
    if (c == face->u.obj) return true;
  return false;
}

void sync_controls(FaceNode* node) {
  if (!node) return;
  for (FaceChild* c = node->children; c; c = c->next) {
    if ((c->kind == KIND_FIELD || c->kind == KIND_AREA) && c->text_dirty) {
      // The whole text, however long: a copy, so later edits of the control
      // do not reach into a string the script holds.
      Value s;
      init_string(&s, (const char*)text_bytes(&c->text), (size_t)std::max<int64_t>(0, series_remaining(&c->text)));
      set_face_field(&c->face, sym::text, &s);
      c->text_dirty = false;
    }
    if ((c->kind == KIND_CHECK || c->kind == KIND_RADIO) && c->check_dirty) {
      Value b;
      init_logic(&b, c->checked);
      set_face_field(&c->face, sym::data, &b);
      c->check_dirty = false;
    }
  }
}

void build_children(FaceNode* node) {
  // What the user typed is read back before the controls are made anew.
  sync_controls(node);
  set_title(node);
  Value focus_face;
  init_none(&focus_face);
  if (node->focus) focus_face = node->focus->face;
  node->children = nullptr;
  node->focus = nullptr;
  node->hover = nullptr;
  node->hot = nullptr;
  const Value* pane = face_field(&node->face, sym::pane);
  if (pane->type != T_BLOCK) return;
  Value block = *pane;
  FaceChild** tail = &node->children;
  for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++) {
    Value face = *series_at(block.u.ser, i);
    if (!is_object(&face)) continue;
    // A pane that holds its own window face gets no child for it.
    if (same_face(&face, &node->face)) continue;
    set_parent_faces(&face, &node->face, 0);
    FaceChild* ch = static_cast<FaceChild*>(gc_alloc(sizeof(FaceChild)));
    ch->face = face;
    ch->kind = child_kind(&face);
    control_rect(ch, node->w, node->h);
    if (is_native(ch->kind)) {
      std::string t = face_text(&face);
      init_string(&ch->text, t.c_str(), t.size());
      ch->caret = (int64_t)t.size();
      if (ch->kind == KIND_CHECK || ch->kind == KIND_RADIO) {
        ch->checked = is_truthy(face_field(&face, sym::data)) || is_truthy(face_field(&face, sym::state));
        // The face's data says true or false from the first event on, as
        // the control reads it.
        ch->check_dirty = true;
      }
    }
    if (same_face(&face, &focus_face) && is_native(ch->kind)) node->focus = ch;
    *tail = ch;
    tail = &ch->next;
  }
}

void reposition_controls(FaceNode* node) {
  if (!node) return;
  for (FaceChild* c = node->children; c; c = c->next) {
    int64_t x = 0, y = 0, w = 100, h = 24;
    pair_of(face_field(&c->face, sym::offset), &x, &y);
    if (pair_of(face_field(&c->face, sym::size), &w, &h)) w = std::max<int64_t>(w, 2), h = std::max<int64_t>(h, 2);
    x = clamp_coord(x), y = clamp_coord(y);
    w = std::min<int64_t>(w, kWindowMax * 4), h = std::min<int64_t>(h, kWindowMax * 4);
    if (x != c->x || y != c->y || w != c->w || h != c->h) {
      // A control that moved leaves its old place to the window behind it.
      display_damage(node, c->x, c->y, c->w, c->h);
      display_damage(node, x, y, w, h);
    }
    c->x = x, c->y = y, c->w = w, c->h = h;
    if (view_trace()) {
      printf("[repos] %s %lld,%lld %lldx%lld\n", face_text(&c->face).c_str(), (long long)x, (long long)y, (long long)w,
             (long long)h);
      fflush(stdout);
    }
  }
}

void destroy_window(FaceNode* node) {
  FaceNode** p = &window_list;
  while (*p && *p != node) p = &(*p)->next;
  if (*p) *p = node->next;
  node->next = nullptr;
  node->children = nullptr;
  // Closed now: the screen window reports its node, which may be reused.
  display_close(node);
  if (!window_list) view_running = false;
}

void prune_windows() {
  Value* pane = screen_pane();
  if (!pane) return;
  for (FaceNode* n = window_list; n;) {
    FaceNode* next = n->next;
    if (!in_screen_pane(&n->face)) {
      if (view_trace()) fputs("[view] destroy stale window\n", stderr), fflush(stderr);
      destroy_window(n);
    }
    n = next;
  }
  if (!window_list) view_running = false;
}

void destroy_orphans() {
  if (!is_object(screen_face())) return;
  for (FaceNode* n = window_list; n;) {
    FaceNode* next = n->next;
    if (!in_screen_pane(&n->face)) destroy_window(n);
    n = next;
  }
}

static void show_window(const Value* face) {
  int64_t w = 400, h = 300;
  if (pair_of(face_field(face, sym::size), &w, &h)) {
    w = std::clamp<int64_t>(w, kWindowMin, kWindowMax);
    h = std::clamp<int64_t>(h, kWindowMin, kWindowMax);
  }
  FaceNode* node = find_node(face);
  if (view_trace()) {
    const Value* t = face_field(face, sym::text);
    printf("[view] Show_One_Window text=%s size=%lldx%lld hwnd=%p\n",
           t->type == T_STRING ? face_text(face).c_str() : "(none)", (long long)w, (long long)h, (void*)node);
    fflush(stdout);
  }
  bool fresh = !node || node->hidden;
  if (!node) {
    node = static_cast<FaceNode*>(gc_alloc(sizeof(FaceNode)));
    node->face = *face;
    node->x = node->y = 60;
    pair_of(face_field(face, sym::offset), &node->x, &node->y);
    node->next = window_list;
    window_list = node;
    view_running = true;
  }
  node->hidden = false;
  node->w = w;
  node->h = h;
  build_children(node);
  // Each face's timer starts afresh from the window's clock.
  node->timer_count = 0;
  gvec<Value> rated;
  collect_rated(face, 0, rated);
  int64_t fastest = 0;
  for (const Value& f : rated) {
    int64_t iv = std::clamp<int64_t>(rate_interval(&f), 10, 60000);
    timer_of(node, f.u.obj)->due = node->clock + iv;
    fastest = fastest ? std::min(fastest, iv) : iv;
  }
  if (view_trace()) printf("[rate] ms=%lld\n", (long long)fastest), fflush(stdout);
  display_show(node);
  // A window that appears comes to the front and becomes the active one.
  if (fresh && view_trace())
    printf("[activate] hwnd=%p fg=%p act=%p\n", (void*)node, (void*)node, (void*)node), fflush(stdout);
}

void show_face(const Value* face) {
  if (!face) return;
  if (face->type == T_BLOCK) {
    Value block = *face;
    for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++) {
      Value f = *series_at(block.u.ser, i);
      if (f.type == T_OBJECT) show_face(&f);  // blocks inside blocks are not faces
    }
    return;
  }
  if (!is_object(face)) return;
  // A face shown again after `hide` is visible again.
  for (size_t i = 0; i < hidden_faces.size(); i++)
    if (hidden_faces[i] == face->u.obj) {
      hidden_faces.erase(hidden_faces.begin() + (long)i);
      break;
    }
  if (same_face(face, screen_face())) {
    prune_windows();
    Value* pane = screen_pane();
    if (!pane) return;
    Value block = *pane;
    for (int64_t i = std::max<int32_t>(block.index, 0); i < block.u.ser->length; i++) {
      Value f = *series_at(block.u.ser, i);
      if (is_object(&f) && !same_face(&f, screen_face())) show_window(&f);
    }
    if (!window_list) view_running = false;
    return;
  }
  if (in_screen_pane(face)) {
    show_window(face);
    return;
  }
  FaceNode* owner = nullptr;
  FaceChild* ch = find_child(face, &owner);
  if (view_trace()) {
    printf("[show] child face\n");
    printf("[show] entry=%p owner=%p hwnd=%p kind=%d focal-style=%s match=%d\n", (void*)ch, (void*)owner, (void*)ch,
           ch ? (int)ch->kind : -1, "?", same_face(face, focal_face()) ? 1 : 0);
    fflush(stdout);
  }
  if (!ch) {
    display_damage_face(face);  // a face inside a canvas: where it lies is painted anew
    return;
  }
  if (is_native(ch->kind)) {
    // The script's text goes to the control; what the user typed and the
    // script did not replace was read into the face first.
    sync_controls(owner);
    std::string t = face_text(face);
    init_string(&ch->text, t.c_str(), t.size());
    ch->text_dirty = false;
    ch->caret = (int64_t)t.size();
    // So does the script's check state (set-face, or data set by hand): a
    // logic data says it, as the control itself writes it.
    if (ch->kind == KIND_CHECK || ch->kind == KIND_RADIO) {
      ch->checked = face_checked(face);
      ch->check_dirty = false;
    }
  }
  if (same_face(face, focal_face()) && (ch->kind == KIND_FIELD || ch->kind == KIND_AREA)) {
    if (FaceChild* old = owner->focus) display_damage(owner, old->x, old->y, old->w, old->h);  // its caret goes
    owner->focus = ch;
    if (view_trace()) {
      printf("[focus] hwnd=%p top=%p focus=%p active=%p\n", (void*)ch, (void*)owner, (void*)ch, (void*)owner);
      fflush(stdout);
    }
  }
  display_damage_face(face);
}

void hide_face(const Value* face, bool show_again) {
  if (!is_object(face)) return;
  if (show_again) {
    show_face(face);
    return;
  }
  if (FaceNode* node = find_node(face)) {
    node->hidden = true;
    return;
  }
  if (!face_is_hidden(face)) hidden_faces.push_back(face->u.obj);
  display_damage_face(face);
}

void trace_unview_args(const Value* args, int count) {
  if (!view_trace()) return;
  printf("[unview] n=%d", count);
  for (int i = 0; i < count; i++) printf(" arg%d=%d", i, (int)args[i].type);
  printf("\n");
  fflush(stdout);
}

void unview(bool all, const Value* target) {
  Value* pane = screen_pane();
  if (is_object(target)) {
    if (pane) {
      Series* s = pane->u.ser;
      if (view_trace()) printf("[unview] pane len=%lld target=%p\n", (long long)s->length, (void*)target->u.obj);
      for (int64_t i = std::max<int32_t>(pane->index, 0); i < s->length; i++)
        if (same_face(series_at(s, i), target)) {
          series_remove(s, i, 1);
          if (view_trace()) printf("[unview] removed child %lld\n", (long long)i), fflush(stdout);
          break;
        }
    }
    if (view_trace()) {
      printf("[unview] target=%p", (void*)target->u.obj);
      for (FaceNode* n = window_list; n; n = n->next) printf(" win=%p/%p", (void*)n->face.u.obj, (void*)n);
      printf("\n");
    }
    if (FaceNode* n = find_node(target)) {
      if (view_trace()) printf("[unview] hiding win %p\n", (void*)n);
      n->hidden = true;
    }
    if (view_trace()) fflush(stdout);
    // A window whose face has left the pane is gone for good: its record
    // goes now, so that opening and closing windows keeps memory flat.
    destroy_orphans();
    return;
  }
  if (all) {
    if (pane) series_remove(pane->u.ser, 0, pane->u.ser->length);
    while (window_list) destroy_window(window_list);
    view_running = false;
    return;
  }
  // The last window goes, the only one too: a script's `unview` in its
  // window's action ends the `view` that opened it.
  if (pane && pane->u.ser->length - std::max<int32_t>(pane->index, 0) > 0) {
    Value last = *series_at(pane->u.ser, pane->u.ser->length - 1);
    series_remove(pane->u.ser, pane->u.ser->length - 1, 1);
    if (FaceNode* n = find_node(&last)) n->hidden = true;
    destroy_orphans();
  }
}

void advance_clock(FaceNode* node, int64_t ms) {
  if (!node || ms <= 0) return;
  int64_t until = node->clock + std::min<int64_t>(ms, INT64_C(1) << 50);
  // Past this many events in one step the rest are dropped, as a busy
  // system coalesces timer ticks.
  int budget = 10000;
  while (node_alive(node) && budget > 0) {
    gvec<Value> rated;
    collect_rated(&node->face, 0, rated);
    int64_t next = INT64_MAX;
    for (const Value& f : rated) {
      FaceTimer* t = timer_of(node, f.u.obj);
      int64_t iv = std::clamp<int64_t>(rate_interval(&f), 10, 60000);
      if (t->due < 0) t->due = node->clock + iv;
      next = std::min(next, t->due);
    }
    if (next > until) break;
    node->clock = next;
    if (view_trace()) printf("[timer] wp=1\n"), fflush(stdout);
    for (const Value& f : rated) {
      if (!node_alive(node)) return;
      FaceTimer* t = timer_of(node, f.u.obj);
      if (t->due != next) continue;
      int64_t iv = std::clamp<int64_t>(rate_interval(&f), 10, 60000);
      t->due = next + iv;
      budget--;
      if (node->hidden || face_is_hidden(&f)) continue;
      Value event, key, args[3], out;
      init_none(&key);
      make_event(&event, "time", 0, 0, &key, &f, &f);
      if (view_trace()) {
        const Value* engage = face_field(face_field(&f, sym::feel), sym::engage);
        printf("[time] depth=0 rate=%lld feel=%s\n", (long long)iv, engage->type == T_NONE ? "none" : "function");
        fflush(stdout);
      }
      if (const Value* engage = feel_fn(&f, sym::engage)) {
        args[0] = f;
        init_word(&args[1], T_WORD, sym::time);
        args[2] = event;
        call_feel(&out, engage, args, 3);
        display_damage_face(&f);
      }
    }
  }
  if (node_alive(node)) node->clock = std::max(node->clock, until);
}

// Real time passing for every window: their timers fire as they come due.
static void run_timers(int64_t elapsed) {
  gvec<FaceNode*> nodes;
  for (FaceNode* n = window_list; n; n = n->next) nodes.push_back(n);
  for (FaceNode* n : nodes)
    if (node_alive(n)) advance_clock(n, elapsed);
}

static bool any_timer() {
  for (FaceNode* n = window_list; n; n = n->next) {
    if (n->hidden) continue;
    gvec<Value> rated;
    collect_rated(&n->face, 0, rated);
    if (!rated.empty()) return true;
  }
  return false;
}

// Milliseconds until the soonest face timer of any window comes due, at
// most `most`: how long the loop may wait for the display, so that an idle
// window without timers sleeps instead of polling.
static int until_next_timer(int most) {
  int64_t soonest = most;
  for (FaceNode* n = window_list; n; n = n->next) {
    if (n->hidden) continue;
    gvec<Value> rated;
    collect_rated(&n->face, 0, rated);
    for (const Value& f : rated) {
      FaceTimer* t = timer_of(n, f.u.obj);
      soonest = std::min(soonest, t->due < 0 ? 1 : t->due - n->clock);
    }
  }
  return (int)std::clamp<int64_t>(soonest, 0, most);
}

void pump_for(int ms) {
  int64_t start = now_ms();
  auto step = [&] {
    // Windows whose faces a script took out of the pane by hand go too.
    destroy_orphans();
    int64_t t = now_ms();
    if (last_pump_ms) run_timers(std::clamp<int64_t>(t - last_pump_ms, 0, 1000));
    last_pump_ms = t;
  };
  // On a screen the display waits for its messages instead of sleeping.
  bool screen = display_active();
  auto idle = [&](int slice) {
    if (screen) display_pump(slice);
    else poll(nullptr, 0, slice);
  };
  if (ms == 0) {
    step();
    if (screen) display_pump(0);
    return;
  }
  if (ms > 0) {
    while (now_ms() - start < ms) {
      if (interrupt_requested) check_stack();
      step();
      idle((int)std::clamp<int64_t>(ms - (now_ms() - start), 0, 10));
    }
    return;
  }
  // Until the loop is left or nothing can happen any more: without a screen
  // only timers make events, so a loop with no timer returns at once.
  // On a screen the user makes events too: the loop runs while a window is.
  view_running = true;
  while (view_running && window_list && (screen || any_timer())) {
    if (interrupt_requested) check_stack();
    idle(screen ? until_next_timer(1000) : 10);
    step();
  }
  view_running = false;
}

// How many do-events loops are running, one inside another's action.
static constexpr int& events_depth = view_state.events_depth;

void do_events() {
  if (!window_list) {
    view_running = false;
    return;
  }
  // Inside an action or feel the running loop already serves every window:
  // a `view` there opens its window and goes back to the action.
  if (events_depth > 0) return;
  struct Depth {
    Depth() { events_depth++; }
    ~Depth() { events_depth--; }  // an interrupt may unwind the loop
  } depth;
  pump_for(-1);
}

void alert_message(const Value* message) {
  if (display_active()) {
    display_alert(mold_to_text(message, false));
    // Timer ticks that fell while the box was up are lost, not caught up.
    last_pump_ms = now_ms();
    display_mark_dirty();
    return;
  }
  fprintf(stderr, "%s\n", mold_to_text(message, false));
  fflush(stderr);
}

void init_view_system() {
  Value* sys = ctx_find_value(root_context, spelling_of(sym::system));
  if (!is_object(sys)) return;
  Value sys_copy = *sys;
  const Value* view = face_field(&sys_copy, sym::view);
  Value obj;
  if (!is_object(view)) {
    init_object(&obj, ctx_make(root_context));
    set_face_field(&sys_copy, sym::view, &obj);
  } else {
    obj = *view;
  }
  Value v;
  if (!ctx_find_value(obj.u.obj, spelling_of(sym::screen_gob)))
    init_none(&v), set_face_field(&obj, sym::screen_gob, &v);
  if (!ctx_find_value(obj.u.obj, spelling_of(sym::screen_size)))
    init_pair(&v, 1024, 768), set_face_field(&obj, sym::screen_size, &v);
  if (!ctx_find_value(obj.u.obj, spelling_of(sym::screen_offset)))
    init_pair(&v, 0, 0), set_face_field(&obj, sym::screen_offset, &v);
}

// The text of a parameter: a string's own text, any other value formed.
static std::string param_text(const Value* v, size_t limit) {
  std::string t = is_string_type(v->type)
                      ? std::string((const char*)text_bytes(v), (size_t)std::max<int64_t>(0, series_remaining(v)))
                      : std::string(mold_to_text(v, false));
  return t.substr(0, limit);
}

bool local_request_file(const Value* parms) {
  // Without a screen the user always cancels.
  if (!display_active() || !parms || parms->type != T_BLOCK) return false;
  Series* s = parms->u.ser;
  int64_t base = std::max<int32_t>(parms->index, 0), n = s->length - base;
  if (n < 4) return false;
  auto at = [&](int64_t i) { return series_at(s, base + i); };
  FileRequest req;
  req.title = param_text(at(0), 255);
  req.directory = param_text(at(2), 259);
  const Value* files = at(3);
  if (files->type == T_BLOCK && files->u.ser->length > std::max<int32_t>(files->index, 0))
    req.file = param_text(series_at(files->u.ser, std::max<int32_t>(files->index, 0)), 259);
  if (n >= 6 && at(4)->type == T_BLOCK && at(5)->type == T_BLOCK) {
    Value names = *at(4), patterns = *at(5);
    int64_t count = std::min(series_remaining(&names), series_remaining(&patterns));
    for (int64_t i = 0; i < count && req.filters.size() < 3840; i++) {
      std::string name = param_text(series_at(names.u.ser, names.index + i), 127);
      std::string pattern = param_text(series_at(patterns.u.ser, patterns.index + i), 255);
      req.filters += name + "\t" + pattern + "\n";  // the chooser shows the pattern itself
    }
  }
  if (req.filters.empty()) req.filters = "All Files\t*";
  req.single = n >= 7 && is_truthy(at(6));
  req.save = n >= 8 && is_truthy(at(7));
  std::vector<std::string> chosen;
  if (!display_choose_files(req, &chosen) || chosen.empty()) return false;
  // The folder is the first file's, up to and including its last slash.
  size_t slash = chosen[0].rfind('/');
  std::string dir = slash == std::string::npos ? "./" : chosen[0].substr(0, slash + 1);
  Value dir_value, block;
  init_text(&dir_value, T_FILE, dir.c_str(), dir.size());
  init_block(&block);
  for (const std::string& path : chosen) {
    Value f;
    init_text(&f, T_FILE, path.c_str(), std::min<size_t>(path.size(), 519));
    series_append_value(block.u.ser, &f);
  }
  // The dialog's loop also serves the other windows, whose feels may have
  // shortened the block meanwhile.
  if (s->length - base < 4) return false;
  series_written(s, base + 2, 2);
  *series_at(s, base + 2) = dir_value;
  *series_at(s, base + 3) = block;
  return true;
}

void request_file(Value* out, const Value* title, const Value* name, const Value* filter, bool only, bool save) {
  init_none(out);
  Value parms, v;
  init_block(&parms);
  Series* s = parms.u.ser;
  if (title && title->type == T_STRING) series_append_value(s, title);
  else init_string(&v, "Select a File:"), series_append_value(s, &v);
  init_string(&v, "Select"), series_append_value(s, &v);
  init_text(&v, T_FILE, ".", 1), series_append_value(s, &v);
  if (name && name->type == T_BLOCK) {
    series_append_value(s, name);
  } else {
    init_block(&v);
    if (name && name->type == T_FILE) series_append_value(v.u.ser, name);
    series_append_value(s, &v);
  }
  init_block(&v);
  Value text;
  init_string(&text, "All Files");
  series_append_value(v.u.ser, &text);
  series_append_value(s, &v);
  init_block(&v);
  if (filter && filter->type == T_STRING) series_append_value(v.u.ser, filter);
  else if (filter && filter->type == T_BLOCK && series_remaining(filter) > 0)
    series_append_value(v.u.ser, series_at(filter->u.ser, std::max<int32_t>(filter->index, 0)));
  else init_string(&text, "*.*"), series_append_value(v.u.ser, &text);
  series_append_value(s, &v);
  init_logic(&v, only), series_append_value(s, &v);
  init_logic(&v, save), series_append_value(s, &v);
  if (!local_request_file(&parms)) return;
  Value files = *series_at(s, 3);
  if (!only) {
    *out = files;
    return;
  }
  if (files.type == T_BLOCK && series_remaining(&files) > 0)
    *out = *series_at(files.u.ser, std::max<int32_t>(files.index, 0));
}

// The caret of the focused field or area: a line one pixel wide where the
// next character goes, placed as the control lays out its glyphs.
static void paint_caret(Canvas& c, const FaceChild* ch) {
  const char* text = (const char*)text_bytes(&ch->text);
  int64_t len = std::max<int64_t>(0, series_remaining(&ch->text));
  int64_t caret = std::clamp<int64_t>(ch->caret, 0, len);
  FaceFont f = face_font(&ch->face);
  int64_t lh = line_height(f.size);
  int64_t line = 0, start = 0;
  if (ch->kind == KIND_AREA)
    for (int64_t i = 0; i < caret; i++)
      if (text[i] == '\n') line++, start = i + 1;
  int64_t line_end = start;
  while (line_end < len && !(ch->kind == KIND_AREA && text[line_end] == '\n')) line_end++;
  int64_t x =
      ch->x + 3 + TextPen(&ch->face).positions(std::string(text + start, (size_t)(line_end - start)))[caret - start];
  int64_t top = ch->kind == KIND_FIELD ? ch->y + (ch->h - lh) / 2 : ch->y + 3 + line * lh;
  int64_t bottom = std::min(top + lh - 1, ch->y + ch->h - 2);
  if (x >= ch->x + ch->w - 1 || top > bottom) return;
  fill_rect(c, x, std::max(top, ch->y + 1), x, bottom, Rgb{0, 0, 0});
}

bool paint_window(Canvas& c, FaceNode* node) {
  // A feel that asks for a canvas while one is being painted gets none: each
  // nested paint would hold a canvas of its own without bound.
  static int painting = 0;
  if (painting) return false;
  struct Guard {
    Guard() { painting++; }
    ~Guard() { painting--; }
  } guard;
  int64_t x0, y0, x1, y1;
  if (!c.bounds(&x0, &y0, &x1, &y1)) return true;
  fill_window_background(c, 0, 0, &node->face, 0, node->w, node->h, node->h);
  for (FaceChild* ch = node->children; ch; ch = ch->next) {
    // Only the children in the part being painted: a change to one button
    // of a thousand paints that button.
    if (ch->x >= x1 || ch->y >= y1 || ch->x + ch->w <= x0 || ch->y + ch->h <= y0) continue;
    if (face_is_hidden(&ch->face)) continue;
    const Value* vis = face_field(&ch->face, sym::visible_q);
    if (vis->type == T_LOGIC && !vis->u.logic) continue;
    if (is_native(ch->kind)) {
      ControlLook look{ch->kind,
                       (const char*)text_bytes(&ch->text),
                       (size_t)std::max<int64_t>(0, series_remaining(&ch->text)),
                       ch->checked,
                       ch->pressed,
                       node->focus == ch,
                       node->hot == ch};
      paint_control(c, ch->x, ch->y, &ch->face, ch->w, ch->h, look);
      if (look.focused && (ch->kind == KIND_FIELD || ch->kind == KIND_AREA)) paint_caret(c, ch);
    } else {
      // The window's background is painted already: a face without a
      // colour of its own shows it, or the faces beneath it (a backdrop).
      Value face = ch->face;
      // As for faces in panes: a feel's redraw may set what the face shows
      // (a slider's dragger, a progress bar's amount) just before it is painted.
      if (const Value* redraw = feel_fn(&face, sym::redraw)) {
        Value args[3], out;
        args[0] = face;
        init_word(&args[1], T_WORD, sym::draw);
        init_integer(&args[2], 0);
        call_feel(&out, redraw, args, 3);
        if (!node_alive(node)) return true;
      }
      render_face(c, ch->x, ch->y, &face, ch->kind, ch->w, ch->h, 0, nullptr);
      if (!node_alive(node)) return true;
    }
  }
  return true;
}

void window_image(Value* out, FaceNode* node) {
  Value img;
  init_image(&img, (int)node->w, (int)node->h);
  Canvas c(img.u.img);
  if (paint_window(c, node)) *out = img;
  else init_none(out);
}

// wait []: the last face of screen-face/pane with a pop-detect feel (else
// the last of two or more) is a pop-up; events run until it leaves the pane
// or nothing can happen any more.
static bool wait_popup() {
  Value* pane = screen_pane();
  if (!pane) return false;
  Series* s = pane->u.ser;
  int64_t start = std::max<int32_t>(pane->index, 0);
  Value popup;
  init_none(&popup);
  for (int64_t i = s->length - 1; i >= start && popup.type == T_NONE; i--) {
    const Value* f = series_at(s, i);
    if (is_object(f) && is_object(face_field(f, sym::feel)) &&
        ctx_find_value(face_field(f, sym::feel)->u.obj, spelling_of(sym::pop_detect)))
      popup = *f;
  }
  if (popup.type == T_NONE) {
    if (s->length - start < 2 || !is_object(series_at(s, s->length - 1))) return false;
    popup = *series_at(s, s->length - 1);
  }
  while (window_list && in_screen_pane(&popup) && (display_active() || any_timer())) pump_for(10);
  return true;
}

static EventPump engine_pump = {any_window, pump_for, wait_popup};

void install_view() {
  face_hidden = face_is_hidden;
  event_pump = &engine_pump;
}

}  // namespace zorva
