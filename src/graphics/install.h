// The graphics layer's part of start-up wiring (app/subsystems.cpp).
#pragma once

namespace zorva {

// Fills the hooks the layers below leave to graphics: face_to_image_hook,
// load_hooks.decode_image and load_hooks.save_png (defined in
// graphics_natives.cpp).
void install_graphics();

}  // namespace zorva
