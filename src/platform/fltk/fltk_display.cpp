// The display module over FLTK 1.3: top-level windows that show a pixel
// buffer with one blit, their messages passed to the owner's callbacks, the
// event pump, the message box and the file chooser. Everything drawn inside
// a window is painted by the engine's software canvas, so the screen and the
// canvas the tests read are the same pixels.
#include "platform/display.h"
#include "platform/fltk/x_clipboard.h"
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DisplayCallbacks* cb = nullptr;

const char* key_name(int k) {
  switch (k) {
    case FL_Left: return "left";
    case FL_Right: return "right";
    case FL_Up: return "up";
    case FL_Down: return "down";
    case FL_Home: return "home";
    case FL_End: return "end";
    case FL_Page_Up: return "page-up";
    case FL_Page_Down: return "page-down";
    case FL_Insert: return "insert";
    case FL_Delete: return "delete";
    default: break;
  }
  static const char* const fkeys[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  if (k > FL_F && k <= FL_F + 12) return fkeys[k - FL_F - 1];
  return nullptr;
}

// A plain window, not FLTK's double-buffered one: the engine's canvas is the
// back buffer already, and a window another client destroys (xdotool
// windowclose, a window manager's kill) must leave no server-side buffer
// behind that FLTK would free later.
class PixelWindow : public Fl_Window {
 public:
  PixelWindow(void* owner, int x, int y, int w, int h, const char* title) : Fl_Window(x, y, w, h), owner_(owner) {
    copy_label(title);
    callback(
        [](Fl_Widget*, void* self) {
          // The window manager's close button: the engine decides.
          if (cb) cb->close(static_cast<PixelWindow*>(self)->owner_);
        },
        this);
  }
  void* owner_;
  bool closing_ = false;  // the engine closed it: its X window goes too
  std::vector<uint8_t> pixels_;
  int pw_ = 0, ph_ = 0;

  bool exposed_ = false;

  void draw() override {
    if (!exposed_) {
      // A new window comes with the keyboard once it is on the screen, with
      // a window manager or without one.
      exposed_ = true;
      take_keyboard();
    }
    // The canvas, and white where the window is larger than it (between a
    // resize and the next frame).
    if (pw_ < w()) fl_rectf(pw_, 0, w() - pw_, h(), FL_WHITE);
    if (ph_ < h()) fl_rectf(0, ph_, w(), h() - ph_, FL_WHITE);
    // Only the part inside the clip (the damaged or exposed region) goes to
    // the server.
    int x, y, w, h;
    fl_clip_box(0, 0, std::min(pw_, this->w()), std::min(ph_, this->h()), x, y, w, h);
    if (w > 0 && h > 0) fl_draw_image(pixels_.data() + ((size_t)y * pw_ + x) * 4, x, y, w, h, 4, pw_ * 4);
  }
  void resize(int x, int y, int w, int h) override {
    bool changed = w != this->w() || h != this->h();
    Fl_Window::resize(x, y, w, h);
    if (changed && shown() && cb) cb->resize(owner_, w, h);
  }
  int handle(int e) override {
    int st = Fl::event_state();
    int shift = (st & FL_SHIFT) != 0, ctrl = (st & FL_CTRL) != 0, alt = (st & FL_ALT) != 0;
    switch (e) {
      // The right button is the other button (3 and 4: its press and release).
      case FL_PUSH:
        // No window manager may be there to give a clicked window the
        // keyboard: take it, as a click on a window does everywhere.
        take_keyboard();
        if (Fl::event_button() == FL_RIGHT_MOUSE)
          cb->mouse(owner_, 3, Fl::event_x(), Fl::event_y(), 0, shift, ctrl, alt);
        else if (Fl::event_button() == FL_LEFT_MOUSE)
          cb->mouse(owner_, 0, Fl::event_x(), Fl::event_y(), Fl::event_clicks() > 0, shift, ctrl, alt);
        return 1;
      case FL_RELEASE:
        if (Fl::event_button() == FL_RIGHT_MOUSE)
          cb->mouse(owner_, 4, Fl::event_x(), Fl::event_y(), 0, shift, ctrl, alt);
        else if (Fl::event_button() == FL_LEFT_MOUSE)
          cb->mouse(owner_, 1, Fl::event_x(), Fl::event_y(), 0, shift, ctrl, alt);
        return 1;
      case FL_MOVE:
      case FL_DRAG: cb->mouse(owner_, 2, Fl::event_x(), Fl::event_y(), 0, shift, ctrl, alt); return 1;
      case FL_MOUSEWHEEL:
        if (Fl::event_dy()) cb->wheel(owner_, Fl::event_dy(), Fl::event_x(), Fl::event_y(), shift, ctrl, alt);
        return 1;
      case FL_ENTER:
      case FL_LEAVE: return 1;
      case FL_FOCUS:
      case FL_UNFOCUS: return 1;
      case FL_KEYBOARD:
      case FL_SHORTCUT: {
        int k = Fl::event_key();
        if (k == FL_Escape) {
          cb->key(owner_, 27, nullptr, shift, ctrl, alt);
          return 1;
        }
        if (const char* name = key_name(k)) {
          cb->key(owner_, 0, name, shift, ctrl, alt);
          return 1;
        }
        int ch = 0;
        if (k == FL_BackSpace) ch = 8;
        else if (k == FL_Tab) ch = 9;
        else if (k == FL_Enter || k == FL_KP_Enter) ch = 13;
        else if ((ctrl || alt) && k >= 'a' && k <= 'z') ch = k;  // the engine makes the control char
        if (ch) {
          cb->key(owner_, ch, nullptr, shift, ctrl, alt);
        } else if (Fl::event_length() > 0 && (unsigned char)Fl::event_text()[0] >= 32 && Fl::event_text()[0] != 127) {
          // What the key types, whole: one character may take several bytes.
          cb->text(owner_, Fl::event_text(), Fl::event_length());
        }
        return 1;
      }
      default: return Fl_Window::handle(e);
    }
  }

  void take_keyboard() {
    if (!shown() || !fl_xid(this)) return;
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(fl_display, &focused, &revert);
    if (focused == fl_xid(this)) return;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(fl_display, fl_xid(this), &attrs) && attrs.map_state == IsViewable)
      XSetInputFocus(fl_display, fl_xid(this), RevertToParent, CurrentTime);
  }
};

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// FLTK reads preference files from $HOME/.fltk (its options, the file
// chooser's favourites) and crashes on a damaged one. While it may read them
// HOME names a folder that cannot exist, so FLTK finds none; the script's
// HOME is back as soon as FLTK is done. The options ZORVA relies on are set
// here instead: the file chooser is FLTK's own on every machine.
class NoUserPrefs {
 public:
  NoUserPrefs() {
    const char* home = getenv("HOME");
    had_ = home != nullptr;
    if (had_) saved_ = home;
    setenv("HOME", "/nonexistent/zorva-no-prefs", 1);
  }
  ~NoUserPrefs() {
    if (had_) setenv("HOME", saved_.c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  bool had_;
  std::string saved_;
};

// Another client destroyed one of our X windows (xdotool windowclose, a
// window manager's kill): that is a request to close. When the engine keeps
// the window open (its detect refused), a new X window takes the old one's
// place with the same pixels.
int on_x_event(void* event, void*) {
  XEvent* e = static_cast<XEvent*>(event);
  if (e->type != DestroyNotify) return 0;
  PixelWindow* win = dynamic_cast<PixelWindow*>(fl_find(e->xdestroywindow.window));
  if (!win || win->closing_ || !cb) return 0;
  cb->close(win->owner_);
  if (win->closing_) return 1;
  win->hide();  // FLTK's record of the dead X window; the request fails quietly
  win->exposed_ = false;
  win->show();
  return 1;
}

int display_open(const DisplayCallbacks* callbacks) {
  cb = callbacks;
  // FLTK exits the process when it cannot open the display: ask Xlib first,
  // and hand FLTK the connection before anything of FLTK opens its own.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  fl_open_display(d);
  Fl::visual(FL_RGB);
  {
    NoUserPrefs no_prefs;
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // reads the options first
  }
  // A request about a window another client destroyed meanwhile fails; the
  // default handler would end the process for it.
  XSetErrorHandler(ignore_x_error);
  Fl::add_system_handler(on_x_event, nullptr);
  // Other programs' requests for what we copied are served while the pump
  // waits, as they come.
  zorva_x::clipboard_open([](int fd) { Fl::add_fd(fd, FL_READ, [](int, void*) { zorva_x::clipboard_serve(); }); });
  return 1;
}

void display_screen_size(int* w, int* h) {
  *w = Fl::w();
  *h = Fl::h();
}

void* window_open(void* owner, int x, int y, int w, int h, const char* title, int resizable) {
  PixelWindow* win = new PixelWindow(owner, x, y, w, h, title);
  win->end();
  if (resizable) win->resizable(win);
  else win->size_range(w, h, w, h);
  win->show();
  return win;
}

void window_set_title(void* window, const char* title) { static_cast<PixelWindow*>(window)->copy_label(title); }

void window_set_size(void* window, int w, int h) {
  PixelWindow* win = static_cast<PixelWindow*>(window);
  if (win->w() == w && win->h() == h) return;
  // A window the user may not resize keeps its bounds at the size asked.
  if (!win->resizable()) win->size_range(w, h, w, h);
  win->size(w, h);
}

void window_present(void* window, const uint8_t* pixels, int w, int h, int x, int y, int rw, int rh) {
  PixelWindow* win = static_cast<PixelWindow*>(window);
  if (w != win->pw_ || h != win->ph_ || win->pixels_.size() != (size_t)w * h * 4) {
    win->pixels_.assign(pixels, pixels + (size_t)w * h * 4);
    win->pw_ = w;
    win->ph_ = h;
    win->redraw();
    return;
  }
  x = std::clamp(x, 0, w), y = std::clamp(y, 0, h);
  rw = std::clamp(rw, 0, w - x), rh = std::clamp(rh, 0, h - y);
  for (int row = y; row < y + rh; row++)
    memcpy(win->pixels_.data() + ((size_t)row * w + x) * 4, pixels + ((size_t)row * w + x) * 4, (size_t)rw * 4);
  // FLTK paints the damaged region with the clip set to it.
  if (rw > 0 && rh > 0) win->damage(FL_DAMAGE_EXPOSE, x, y, rw, rh);
}

void window_close(void* window) {
  PixelWindow* win = static_cast<PixelWindow*>(window);
  win->closing_ = true;
  win->hide();
  Fl::delete_widget(win);
}

void display_pump(double seconds) {
  zorva_x::clipboard_serve();  // what came in meanwhile, read with other answers
  if (seconds <= 0) Fl::check();
  else Fl::wait(seconds);
}

void display_alert(const char* message) {
  fl_message_title("ZORVA/Rura");
  fl_message("%s", message);
}

void clipboard_copy(const char* text, int len) { zorva_x::clipboard_set(std::string(text, (size_t)std::max(len, 0))); }

const char* clipboard_read(double timeout, size_t* len) {
  static std::string got;
  if (!zorva_x::clipboard_get(&got, timeout)) return nullptr;
  *len = got.size();
  return got.data();
}

const char* choose_files(const char* title, const char* filters, const char* directory, const char* file, int single,
                         int save) {
  static std::string chosen;
  NoUserPrefs no_prefs;
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  chooser.type(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                    : (single ? Fl_Native_File_Chooser::BROWSE_FILE : Fl_Native_File_Chooser::BROWSE_MULTI_FILE));
  chooser.filter(filters);
  if (*directory) chooser.directory(directory);
  if (*file) chooser.preset_file(file);
  if (save) chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
  if (chooser.show() != 0 || chooser.count() < 1) return nullptr;
  chosen.clear();
  for (int i = 0; i < chooser.count(); i++) {
    std::string path = chooser.filename(i);
    if (path.empty() || path.find('\n') != std::string::npos) continue;
    chosen += path + "\n";
  }
  return chosen.empty() ? nullptr : chosen.c_str();
}

const DisplayApi api = {display_open,    display_screen_size, window_open,    window_set_title,
                        window_set_size, window_present,      window_close,   display_pump,
                        display_alert,   clipboard_copy,      clipboard_read, choose_files};

}  // namespace

extern "C" __attribute__((visibility("default"))) const DisplayApi* zorva_display_api() { return &api; }
