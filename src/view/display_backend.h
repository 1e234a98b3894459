// The real screen behind the window engine: when a display is there (DISPLAY
// set, Z2_HEADLESS not), each window of the engine gets a top-level window
// of the display module (platform/display.h) that shows the window's canvas
// with one blit, and the module's mouse, key, resize and close messages go
// into the engine's event rules (events.h), the same ones the headless test
// words drive. Native controls stay the engine's own painted controls, so a
// window looks the same on the screen as in window-canvas.
#pragma once
#include <string>
#include <vector>
#include "view/engine.h"

namespace zorva {

// True once the display module is loaded and connected (decided on the
// first call, then fixed).
bool display_active();
void display_show(FaceNode* node);  // opens or updates the node's window
void display_close(FaceNode* node);  // the node's window goes away
// What may look different now, painted anew by the next display step: the
// whole of every window; a rectangle of a window's client area; where a
// face lies (and where it lay when it was last damaged, for a face that
// moved), or its whole window for a window face.
void display_mark_dirty();
void display_damage(FaceNode* node, int64_t x, int64_t y, int64_t w, int64_t h);
void display_damage_face(const Value* face);
// Handles display messages for at most ms milliseconds (0: what is pending),
// then paints and shows the damaged parts of the windows.
void display_pump(int ms);
void display_alert(const char* message);
// The clipboard of the display: copy puts text on it.
void display_copy(const std::string& text);
// The one clipboard of the process, for the engine's controls and for the
// language (`view-clipboard`): the display's (the X clipboard) when there is
// one, else a text kept in the process. get is false when the display's
// cannot be read (its owner did not answer in time); no event runs while
// it waits.
void clipboard_put(const std::string& text);
bool clipboard_get(std::string* text);
// The size of the screen; false without a display.
bool display_screen_size(int* w, int* h);
// What a file requester asks: filters are "Name\tpattern" lines.
struct FileRequest {
  std::string title, directory, file, filters;
  bool single = false, save = false;
};
// The paths the user chose; false when cancelled (or without a screen).
bool display_choose_files(const FileRequest& req, std::vector<std::string>* paths);

}  // namespace zorva
