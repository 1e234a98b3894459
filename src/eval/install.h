// The evaluator's part of start-up wiring (app/subsystems.cpp).
#pragma once

namespace zorva {

// Fills the hook the core leaves to the evaluator: error_trace, the "near"
// listing of Z2_TRACE (defined in error.cpp).
void install_eval();

}  // namespace zorva
