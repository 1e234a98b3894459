// The start-up sequence: what turns an empty process into a running
// interpreter, before the command line is looked at.
#pragma once

namespace zorva {

void start_up();

// The face and feel prototypes the view modules build on, made natively.
void install_face_prototypes();

}  // namespace zorva
