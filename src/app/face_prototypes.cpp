// The face and feel prototypes, made natively before the view modules run:
// the modules extend them, and `make face [...]` needs them from the start.
#include <initializer_list>
#include "app/boot_sequence.h"
#include "app/system_object.h"
#include "core/context.h"
#include "core/spelling.h"

namespace zorva {

void install_face_prototypes() {
  Value* sys = system_object();
  Context* standard = sys ? object_context(field_of(sys, sym::standard)) : nullptr;
  if (standard) {
    static const char* const shared[] = {"face", "feel", "error", "port", "para", "font", "sound"};
    for (const char* name : shared)
      if (Value* v = ctx_find_value(standard, intern(name))) {
        Value copy = *v;
        define(name, &copy);
      }
  }
  Value none, v;
  init_none(&none);

  Context* feel = ctx_make(root_context);
  for (const char* name : {"detect", "over", "engage", "redo"}) ctx_append(feel, intern(name), &none);
  Value feel_value;
  init_object(&feel_value, feel);

  Context* face = ctx_make(root_context);
  ctx_append(face, spelling_of(sym::pane), &none);
  ctx_append(face, spelling_of(sym::feel), &feel_value);
  init_pair(&v, 0, 0);
  ctx_append(face, spelling_of(sym::offset), &v);
  init_pair(&v, 100, 100);
  ctx_append(face, spelling_of(sym::size), &v);
  init_string(&v, "");
  ctx_append(face, spelling_of(sym::text), &v);
  init_tuple(&v, 0, 0, 0, 255);
  ctx_append(face, spelling_of(sym::color), &v);
  // `edge` is listed twice, in the order the face has; a lookup finds the
  // later slot, so that is the one faces use.
  for (const char* name : {"image", "draw", "effect", "font", "para", "edge", "data", "rate", "actors", "options",
                           "flags", "state", "edge", "parent", "action", "alt-action"})
    ctx_append(face, intern(name), &none);
  Value face_value;
  init_object(&face_value, face);

  define("face", &face_value);
  define("feel", &feel_value);
  if (standard) {
    set_field(standard, "face", &face_value);
    set_field(standard, "feel", &feel_value);
  }
}

}  // namespace zorva
