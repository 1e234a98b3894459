// The seam between the window engine and a real display. The display side
// (platform/fltk/, built as a separate module that links FLTK) knows nothing
// of faces: it opens top-level windows, shows a window's pixels with one
// blit, reports mouse, key, resize and close messages through callbacks, and
// runs the message box and the file chooser. The module is loaded only when
// a display is used, so runs without a screen never load FLTK or X11.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Messages from a window back to its owner (an opaque pointer the engine
// gave when it opened the window).
struct DisplayCallbacks {
  // action: 0 down, 1 up, 2 move, 3 and 4 the other (right) button down and
  // up; x, y in the client area. repeat is 1 for the second press of a
  // double click.
  void (*mouse)(void* owner, int action, int x, int y, int repeat, int shift, int control, int alt);
  // A key press: ch is the byte of a control key (backspace, tab, enter,
  // escape, or the letter of a Ctrl+letter); name a key word ("left", "f5",
  // ...) or null. Typed characters come through text instead.
  void (*key)(void* owner, int ch, const char* name, int shift, int control, int alt);
  // Typed characters or pasted text, UTF-8.
  void (*text)(void* owner, const char* utf8, int len);
  // The mouse wheel: lines down (positive) or up (negative) at x, y.
  void (*wheel)(void* owner, int lines, int x, int y, int shift, int control, int alt);
  void (*resize)(void* owner, int w, int h);
  void (*close)(void* owner);
};

struct DisplayApi {
  // Connects to the display; false when it cannot be opened.
  int (*open)(const DisplayCallbacks* callbacks);
  void (*screen_size)(int* w, int* h);
  void* (*window_open)(void* owner, int x, int y, int w, int h, const char* title, int resizable);
  void (*window_set_title)(void* window, const char* title);
  void (*window_set_size)(void* window, int w, int h);
  // The client area is w x h pixels of four bytes (r, g, b, ignored), of
  // which the rectangle (x, y, rw, rh) is new: only that part is shown anew.
  void (*window_present)(void* window, const uint8_t* pixels, int w, int h, int x, int y, int rw, int rh);
  void (*window_close)(void* window);
  // Handles what is pending, waiting at most seconds for something to come.
  void (*pump)(double seconds);
  void (*alert)(const char* message);
  // The clipboard: copy puts text on it (both X selections: what Ctrl+V and
  // the middle button paste elsewhere), whatever its size.
  void (*clipboard_copy)(const char* utf8, int len);
  // The clipboard's text now, *len bytes (valid until the next call),
  // waiting at most timeout seconds for each piece from its owner; null when
  // it cannot be had. No event of ours runs meanwhile.
  const char* (*clipboard_read)(double timeout, size_t* len);
  // The chosen paths, one per line (valid until the next call), or null if
  // cancelled. filters: "Name\tpattern" lines; file: the name first shown.
  const char* (*choose_files)(const char* title, const char* filters, const char* directory, const char* file,
                              int single, int save);
};

// The module's entry point.
const DisplayApi* zorva_display_api();
}
