// The selection protocol of X (ICCCM chapter 2) from both sides, over a
// connection that only the clipboard uses: an unmapped window owns our
// selections and receives the answers to our requests.
//
// Texts larger than one piece travel by INCR: the owner first answers with a
// property of type INCR, then puts the text in the property piece by piece,
// each time the receiver has deleted the previous one, and a piece of length
// 0 ends it. We serve pieces of kPieceBytes and read pieces of any size.
#include "platform/fltk/x_clipboard.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace zorva_x {

namespace {

constexpr size_t kPieceBytes = 256 * 1024;
constexpr double kTransferSeconds = 60;  // a receiver that stops reading is dropped after this

Display* dpy = nullptr;
Window win = None;
Atom CLIPBOARD, TARGETS, UTF8_STRING, TEXT, TEXT_PLAIN_UTF8, INCR, RECEIVED;

// What we copied last, and which selections still hold it.
std::shared_ptr<const std::string> own_text = std::make_shared<std::string>();
bool own_clipboard = false, own_primary = false;

// A text being sent in pieces to another program.
struct Transfer {
  Window requestor;
  Atom property, type;
  std::shared_ptr<const std::string> data;
  size_t sent;
  bool finished;  // the last piece (of length 0) is on its way
  double started;
};
std::vector<Transfer> transfers;

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// STRING is Latin-1 by the protocol; our texts are UTF-8.
std::string latin1_to_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += (char)c;
    } else {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_latin1(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      out += (char)c, i++;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    bool whole = n > 1 && i + n <= s.size();
    for (size_t k = 1; whole && k < n; k++) whole = ((unsigned char)s[i + k] & 0xC0) == 0x80;
    if (whole && n == 2 && c <= 0xC3) out += (char)(((c & 0x1F) << 6) | ((unsigned char)s[i + 1] & 0x3F));
    else out += '?';
    i += whole ? n : 1;
  }
  return out;
}

bool is_text_target(Atom t) { return t == UTF8_STRING || t == XA_STRING || t == TEXT || t == TEXT_PLAIN_UTF8; }

void put_piece(Transfer& t) {
  size_t n = std::min(kPieceBytes, t.data->size() - t.sent);
  XChangeProperty(dpy, t.requestor, t.property, t.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(t.data->data() + t.sent), (int)n);
  t.sent += n;
  if (n == 0) t.finished = true;
}

// Another program asked for our selection in the form target.
void answer_request(const XSelectionRequestEvent& r) {
  XSelectionEvent note{};
  note.type = SelectionNotify;
  note.display = dpy;
  note.requestor = r.requestor;
  note.selection = r.selection;
  note.target = r.target;
  note.time = r.time;
  note.property = None;
  Atom property = r.property == None ? r.target : r.property;  // an old client's request
  bool owned = (r.selection == CLIPBOARD && own_clipboard) || (r.selection == XA_PRIMARY && own_primary);
  if (owned && r.target == TARGETS) {
    long list[] = {(long)TARGETS, (long)UTF8_STRING, (long)XA_STRING, (long)TEXT, (long)TEXT_PLAIN_UTF8};
    XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list),
                    5);
    note.property = property;
  } else if (owned && is_text_target(r.target)) {
    Atom type = r.target == TEXT ? UTF8_STRING : r.target;
    std::shared_ptr<const std::string> data =
        type == XA_STRING ? std::make_shared<std::string>(utf8_to_latin1(*own_text)) : own_text;
    if (data->size() <= kPieceBytes) {
      XChangeProperty(dpy, r.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), (int)data->size());
    } else {
      double t = now();
      transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                     [t](const Transfer& x) { return t - x.started > kTransferSeconds; }),
                      transfers.end());
      // The receiver's deletions of each piece tell us to send the next.
      XSelectInput(dpy, r.requestor, PropertyChangeMask);
      long size = (long)std::min<size_t>(data->size(), LONG_MAX);
      XChangeProperty(dpy, r.requestor, property, INCR, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size),
                      1);
      transfers.push_back(Transfer{r.requestor, property, type, data, 0, false, t});
    }
    note.property = property;
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&note));
  XFlush(dpy);
}

void piece_taken(const XPropertyEvent& p) {
  if (p.state != PropertyDelete) return;
  for (size_t i = 0; i < transfers.size(); i++) {
    Transfer& t = transfers[i];
    if (t.requestor != p.window || t.property != p.atom) continue;
    if (t.finished) {
      Window done = t.requestor;
      transfers.erase(transfers.begin() + (ptrdiff_t)i);
      bool more =
          std::any_of(transfers.begin(), transfers.end(), [done](const Transfer& x) { return x.requestor == done; });
      if (!more) XSelectInput(dpy, done, NoEventMask);
    } else {
      put_piece(t);
    }
    XFlush(dpy);
    return;
  }
}

void dispatch(const XEvent& e) {
  switch (e.type) {
    case SelectionRequest: answer_request(e.xselectionrequest); break;
    case SelectionClear:
      if (e.xselectionclear.selection == CLIPBOARD) own_clipboard = false;
      if (e.xselectionclear.selection == XA_PRIMARY) own_primary = false;
      break;
    case PropertyNotify: piece_taken(e.xproperty); break;
    default: break;
  }
}

// Waits for an event that wanted accepts, serving every other one, at most
// timeout seconds.
bool wait_for(const std::function<bool(const XEvent&)>& wanted, double timeout, XEvent* got) {
  double end = now() + timeout;
  for (;;) {
    while (XPending(dpy)) {
      XNextEvent(dpy, got);
      if (wanted(*got)) return true;
      dispatch(*got);
    }
    double left = end - now();
    if (left <= 0) return false;
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, (int)(left * 1000) + 1);
  }
}

// The whole property (deleted once read); false when it is not there.
bool take_property(Atom* type, std::string* out) {
  out->clear();
  long offset = 0;
  for (;;) {
    Atom t = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, win, RECEIVED, offset, 1 << 22, False, AnyPropertyType, &t, &format, &n, &after,
                           &data) != Success) {
      return false;
    }
    if (t == None) {
      if (data) XFree(data);
      return false;
    }
    *type = t;
    size_t bytes = format == 8 ? n : format == 16 ? n * 2 : n * 4;
    if (format == 8 && data) out->append(reinterpret_cast<const char*>(data), bytes);
    if (data) XFree(data);
    if (after == 0) break;
    offset += (long)(bytes / 4);
  }
  XDeleteProperty(dpy, win, RECEIVED);
  XFlush(dpy);
  return true;
}

bool read_as(Atom target, std::string* out, bool* refused, double timeout) {
  *refused = false;
  XDeleteProperty(dpy, win, RECEIVED);
  XConvertSelection(dpy, CLIPBOARD, target, RECEIVED, win, CurrentTime);
  XFlush(dpy);
  XEvent e;
  auto answer = [](const XEvent& x) { return x.type == SelectionNotify && x.xselection.requestor == win; };
  if (!wait_for(answer, timeout, &e)) return false;
  Atom type = None;
  if (e.xselection.property == None || !take_property(&type, out)) {
    *refused = true;
    return false;
  }
  if (type == INCR) {
    // Deleting the INCR property asked for the first piece.
    out->clear();
    auto piece = [](const XEvent& x) {
      return x.type == PropertyNotify && x.xproperty.window == win && x.xproperty.atom == RECEIVED &&
             x.xproperty.state == PropertyNewValue;
    };
    std::string part;
    for (;;) {
      if (!wait_for(piece, timeout, &e)) return false;
      if (!take_property(&type, &part)) continue;
      if (part.empty()) break;
      out->append(part);
    }
  }
  if (target == XA_STRING) *out = latin1_to_utf8(*out);
  return true;
}

}  // namespace

bool clipboard_open(void (*watch)(int fd)) {
  if (dpy) return true;
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  win =
      XCreateWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
  CLIPBOARD = XInternAtom(dpy, "CLIPBOARD", False);
  TARGETS = XInternAtom(dpy, "TARGETS", False);
  UTF8_STRING = XInternAtom(dpy, "UTF8_STRING", False);
  TEXT = XInternAtom(dpy, "TEXT", False);
  TEXT_PLAIN_UTF8 = XInternAtom(dpy, "text/plain;charset=utf-8", False);
  INCR = XInternAtom(dpy, "INCR", False);
  RECEIVED = XInternAtom(dpy, "ZORVA_SELECTION", False);
  XFlush(dpy);
  watch(ConnectionNumber(dpy));
  return true;
}

void clipboard_set(const std::string& text) {
  if (!dpy) return;
  own_text = std::make_shared<std::string>(text);
  XSetSelectionOwner(dpy, CLIPBOARD, win, CurrentTime);
  XSetSelectionOwner(dpy, XA_PRIMARY, win, CurrentTime);
  own_clipboard = XGetSelectionOwner(dpy, CLIPBOARD) == win;
  own_primary = XGetSelectionOwner(dpy, XA_PRIMARY) == win;
  clipboard_serve();
}

bool clipboard_get(std::string* out, double timeout) {
  if (!dpy) return false;
  Window owner = XGetSelectionOwner(dpy, CLIPBOARD);
  bool ok = true;
  if (owner == None) {
    out->clear();
  } else if (owner == win) {
    *out = *own_text;
  } else {
    // UTF-8 first; an owner that only knows Latin-1 gets asked for that.
    bool refused = false;
    ok = read_as(UTF8_STRING, out, &refused, timeout);
    if (!ok && refused) ok = read_as(XA_STRING, out, &refused, timeout);
    if (!ok && refused) out->clear(), ok = true;  // it holds no text
  }
  clipboard_serve();
  return ok;
}

void clipboard_serve() {
  if (!dpy) return;
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    dispatch(e);
  }
}

}  // namespace zorva_x
