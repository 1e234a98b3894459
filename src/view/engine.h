// The window engine: the records of open windows and their child controls,
// and the operations of show, hide, unview and the event loop.
//
// Without a display the backend is headless: a window is a record without a
// screen (the screen is 1024x768), its native controls are records that hold
// their text and check state as a control would, and the canvas of a window
// is painted when asked for. Events reach it through the injection calls of
// events.h, which tests drive from the language. With a display
// (display_backend.h) the same records also own a real window that shows
// that canvas and feeds the same event calls.
//
// Records are collectable: a window's FaceNode leaves the window list when
// its window is destroyed, so opening and closing windows keeps memory flat.
#pragma once
#include <cstdint>
#include "core/value.h"
#include "view/face_render.h"
#include "view/view_state.h"

namespace zorva {

// Buttons, fields, areas, check boxes and radio buttons: the controls whose
// state (text, check) the engine keeps and the user changes.
inline bool is_native(ChildKind k) { return k >= KIND_BUTTON && k <= KIND_RADIO; }

struct FaceChild {
  ChildKind kind;
  Value face;
  int64_t x, y, w, h;  // the control's rectangle in the window
  // Native controls: what the control shows. The user's edits set the dirty
  // flags; sync_controls copies dirty state into the face.
  Value text;  // string! (buttons, fields, areas, checks, radios)
  bool checked, text_dirty, check_dirty, pressed;
  int64_t caret;  // fields and areas: the byte offset where typing goes
  FaceChild* next;
};

// One face's own timer: when its next time event is due on its window's clock.
struct FaceTimer {
  Context* face;
  int64_t due;
};

struct FaceNode {
  Value face;
  bool hidden;  // hidden by unview or hide; destroyed by the next prune
  int64_t x, y, w, h;  // screen position and client size
  Value title;  // string!
  FaceChild* children;
  FaceChild* focus;  // the control with the keyboard focus
  FaceChild* hover;  // the canvas the mouse is over (leave tracking)
  FaceChild* hot;  // the native button the mouse is over (drawn lit)
  int64_t mouse_x, mouse_y;  // the last mouse position in the client area
  // A press on a canvas holds the mouse until its release: the moves and the
  // release go to the face pressed, wherever the pointer goes meanwhile.
  bool grabbing;
  Value grab_face;
  int64_t grab_x, grab_y;  // that face's origin in the client area
  bool resizing;
  int64_t clock;  // milliseconds of timer time the window has lived
  FaceTimer* timers;
  int32_t timer_count, timer_cap;
  void* display;  // the window on a real screen (display_backend.h), or null
  // On a screen: the window's pixels as last shown, and the part of them
  // that may look different now (damage_w 0: none), painted anew by the
  // next display step.
  ImageRec* frame;
  int64_t damage_x, damage_y, damage_w, damage_h;
  FaceNode* next;
};

// The window list, most recent first; only windows that exist are in it.
// window_list and view_running are fields of view_state (view/view_state.h).

bool headless_backend();

FaceNode* find_node(const Value* face);  // by the face's context
FaceChild* find_child(const Value* face, FaceNode** owner);
bool any_window();

void show_face(const Value* face);
void hide_face(const Value* face, bool show_again);
void unview(bool all, const Value* target);
// The Z2_VIEW_DEBUG line of unview's arguments.
void trace_unview_args(const Value* args, int count);
void do_events();
void pump_for(int ms);
void alert_message(const Value* message);
void init_view_system();
bool local_request_file(const Value* parms);
// request-file: the parameter block of the refinements given (null when
// not given) through local_request_file; none on cancel.
void request_file(Value* out, const Value* title, const Value* name, const Value* filter, bool only, bool save);

void sync_controls(FaceNode* node);
void build_children(FaceNode* node);
void reposition_controls(FaceNode* node);
void destroy_window(FaceNode* node);
// Destroys the windows whose faces are no longer in screen-face/pane.
void prune_windows();
void destroy_orphans();

// The window's client area painted as it is now: a new image.
void window_image(Value* out, FaceNode* node);
// Paints the window into c, only what meets c's clip (a canvas of the
// window's size); false when a paint is already under way.
bool paint_window(Canvas& c, FaceNode* node);

// Timer time on a window: time events for every face whose own rate came due.
void advance_clock(FaceNode* node, int64_t ms);
// Milliseconds between a face's time events; 0 when it has no rate.
int64_t rate_interval(const Value* face);

bool face_is_hidden(const Value* face);

}  // namespace zorva
