// The window engine's part of start-up wiring (app/subsystems.cpp).
#pragma once

namespace zorva {

// Fills the hooks the painter and `wait` leave to the engine: face_hidden and
// event_pump (defined in engine.cpp).
void install_view();

}  // namespace zorva
