// Start-up wiring. The layers only include downwards (core <- text <- eval
// <- natives <- ports, graphics, view, ffi <- app), yet a few calls must go
// up: `load` decodes images (graphics), a path reads a struct field (ffi),
// `wait` keeps windows live (view), a raised error lists where evaluation
// stands (eval). Each such call goes through a function pointer declared in
// the lower layer; each subsystem has one install_xxx() that fills the
// pointers it answers, and this file calls them all, in order. Nothing is
// installed by static constructors, so what the program is made of can be
// read here, and a hook left null is caught at start-up (a debug assertion)
// and by the unit tests (unset_hooks), instead of surfacing later as a
// quiet none.
#include "app/subsystems.h"
#include <cassert>
#include "app/lazy_modules.h"
#include "core/context.h"
#include "core/error.h"
#include "core/known_words.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "eval/install.h"
#include "ffi/install.h"
#include "graphics/install.h"
#include "natives/make.h"
#include "natives/port_action.h"
#include "platform/event_pump.h"
#include "ports/install.h"
#include "ports/port.h"
#include "text/load.h"
#include "text/mold.h"
#include "view/face_render.h"
#include "view/install.h"

namespace zorva {

void install_subsystems() {
  intern_known_words();  // the words the C++ side reads by name (sym::...)
  install_eval();  // error_trace
  install_lazy_modules();  // root_miss_hook, root_listing_hook
  install_ports();  // load and save of directories, sounds and urls; ports as series; sockets; clients
  install_graphics();  // images in load and save; to image! of a face
  install_view();  // hidden faces; windows kept live while `wait` blocks
  install_ffi();  // libraries, routines and structs in load, make, to, paths, free and mold
  assert(unset_hooks().empty());
}

// A hook added to one of these tables must be added to the list below too.
static_assert(sizeof(LoadHooks) == 6 * sizeof(void*), "list the new load hook in unset_hooks");
static_assert(sizeof(NetHooks) == 6 * sizeof(void*), "list the new net hook in unset_hooks");

std::vector<const char*> unset_hooks() {
  const struct {
    const char* name;
    bool set;
  } hooks[] = {
      {"error_trace", error_trace != nullptr},
      {"root_miss_hook", root_miss_hook != nullptr},
      {"root_listing_hook", root_listing_hook != nullptr},
      {"mold_struct_bytes", mold_struct_bytes != nullptr},
      {"load_hooks.decode_image", load_hooks.decode_image != nullptr},
      {"load_hooks.decode_sound", load_hooks.decode_sound != nullptr},
      {"load_hooks.load_library", load_hooks.load_library != nullptr},
      {"load_hooks.read_directory", load_hooks.read_directory != nullptr},
      {"load_hooks.read_url", load_hooks.read_url != nullptr},
      {"load_hooks.save_png", load_hooks.save_png != nullptr},
      {"routine_caller", routine_caller != nullptr},
      {"library_release", library_release != nullptr},
      {"struct_path_get", struct_path_get != nullptr},
      {"struct_path_set", struct_path_set != nullptr},
      {"make_routine_hook", make_routine_hook != nullptr},
      {"make_struct_hook", make_struct_hook != nullptr},
      {"struct_to_binary_hook", struct_to_binary_hook != nullptr},
      {"face_to_image_hook", face_to_image_hook != nullptr},
      {"port_series_hook", port_series_hook != nullptr},
      {"socket_ops", socket_ops != nullptr},
      {"net_hooks.read_url", net_hooks.read_url != nullptr},
      {"net_hooks.write_url", net_hooks.write_url != nullptr},
      {"net_hooks.ftp_dir", net_hooks.ftp_dir != nullptr},
      {"net_hooks.open_smtp", net_hooks.open_smtp != nullptr},
      {"net_hooks.close_smtp", net_hooks.close_smtp != nullptr},
      {"net_hooks.insert_smtp", net_hooks.insert_smtp != nullptr},
      {"event_pump", event_pump != nullptr},
      {"face_hidden", face_hidden != nullptr},
  };
  std::vector<const char*> unset;
  for (const auto& h : hooks)
    if (!h.set) unset.push_back(h.name);
  return unset;
}

}  // namespace zorva
