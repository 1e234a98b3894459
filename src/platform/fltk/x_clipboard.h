// The X clipboard (the CLIPBOARD selection, and PRIMARY for the middle
// button) spoken directly over a connection of its own, apart from FLTK's.
//
// Why not FLTK's copy and paste: FLTK 1.3 reads a pasted selection inside
// its event loop, so a read that waits for the owner runs feels and paints
// re-entrantly, and its handling of large selections (sent in pieces by the
// INCR protocol) loses text or frees Xlib memory twice. Here a read is a
// plain wait on our own connection for the owner's answer, pieces and all,
// and what we copy is served by the same connection, in pieces when it is
// larger than one X request may carry.
#pragma once
#include <string>

namespace zorva_x {

// Opens the clipboard's own connection to the display named by DISPLAY
// and hands its file descriptor to watch (the event pump wakes up on it to
// serve other programs' requests); false when it cannot be opened.
bool clipboard_open(void (*watch)(int fd));
// Puts text on both selections: we own them from now on.
void clipboard_set(const std::string& text);
// The clipboard's text, waiting at most timeout seconds for its owner to
// answer each piece; false when it could not be had. No owner gives "".
bool clipboard_get(std::string* out, double timeout);
// Serves what other programs asked of our selections meanwhile.
void clipboard_serve();

}  // namespace zorva_x
