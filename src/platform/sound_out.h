// The platform's sound player. It takes a complete in-memory RIFF WAVE image
// of PCM samples (the 44-byte header the sound port builds, then the
// samples) and plays it asynchronously; a new sound stops the one playing.
// When no output device opens the sound is dropped silently: callers see no
// difference either way.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zorva {

void sound_output_play(const uint8_t* wave, size_t n);
void sound_output_stop();

}  // namespace zorva
