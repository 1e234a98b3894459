// Sound output through ALSA. Each sound plays on a detached thread of its own
// that owns a private copy of the samples (plain heap memory: the thread
// never touches memory of the collector, which does not know it). Stopping
// raises the sound's stop flag; the thread notices between chunks, drops
// what the device still holds and ends. The device is opened without
// waiting, so a busy or missing device makes the sound silent, never slow.
// ALSA's own diagnostics are silenced: a machine without sound is normal.
// The library is opened when the first sound plays; without it sounds are
// silent.
#include <alsa/asoundlib.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/shared_lib.h"
#include "platform/sound_out.h"

namespace zorva {

namespace {

// clang-format off
#define ALSA_FUNCTIONS(X)                                                                 \
  X(snd_lib_error_set_handler) X(snd_pcm_open) X(snd_pcm_nonblock) X(snd_pcm_set_params) \
  X(snd_pcm_close) X(snd_pcm_writei) X(snd_pcm_recover) X(snd_pcm_drop) X(snd_pcm_drain)
// clang-format on

struct AlsaApi {
  ALSA_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};

void quiet_errors(const char*, int, const char*, int, const char*, ...) {}

// The library's functions, or null when it is missing. ALSA's diagnostics
// are silenced as it opens.
const AlsaApi* alsa() {
  return library_interface<AlsaApi>("libasound.so.2", [](void* lib, AlsaApi& table, bool* all_found) {
#define BIND(fn) bind_function(lib, #fn, table.fn, all_found);
    ALSA_FUNCTIONS(BIND)
#undef BIND
    if (*all_found) table.snd_lib_error_set_handler(quiet_errors);
  });
}

struct Playback {
  std::vector<uint8_t> samples;
  unsigned channels = 0, rate = 0, bits = 0;
  std::atomic<bool> stop{false};
};

std::mutex current_mutex;
std::shared_ptr<Playback> current;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool pcm_format(unsigned bits, snd_pcm_format_t* f) {
  switch (bits) {
    case 8: *f = SND_PCM_FORMAT_U8; return true;
    case 16: *f = SND_PCM_FORMAT_S16_LE; return true;
    case 24: *f = SND_PCM_FORMAT_S24_3LE; return true;
    case 32: *f = SND_PCM_FORMAT_S32_LE; return true;
    default: return false;
  }
}

void play(std::shared_ptr<Playback> pb, const AlsaApi* a) {
  snd_pcm_format_t format;
  if (!pcm_format(pb->bits, &format) || pb->channels == 0 || pb->rate == 0) return;
  snd_pcm_t* pcm = nullptr;
  if (a->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  a->snd_pcm_nonblock(pcm, 0);
  if (a->snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, pb->channels, pb->rate, 1, 200000) < 0) {
    a->snd_pcm_close(pcm);
    return;
  }
  size_t frame = (size_t)pb->channels * pb->bits / 8;
  size_t frames = pb->samples.size() / frame;
  size_t done = 0;
  while (done < frames && !pb->stop.load()) {
    size_t chunk = frames - done < 2048 ? frames - done : 2048;
    snd_pcm_sframes_t put = a->snd_pcm_writei(pcm, pb->samples.data() + done * frame, chunk);
    if (put < 0) put = a->snd_pcm_recover(pcm, (int)put, 1) < 0 ? -1 : 0;
    if (put < 0) break;
    done += (size_t)put;
  }
  if (pb->stop.load()) a->snd_pcm_drop(pcm);
  else a->snd_pcm_drain(pcm);
  a->snd_pcm_close(pcm);
}

}  // namespace

void sound_output_stop() {
  std::lock_guard<std::mutex> lock(current_mutex);
  if (current) current->stop.store(true);
  current.reset();
}

void sound_output_play(const uint8_t* wave, size_t n) {
  sound_output_stop();
  // The image comes from the sound port: "RIFF", size, "WAVE", a 16-byte
  // "fmt " chunk, then "data" and the samples.
  if (n < 44 || memcmp(wave, "RIFF", 4) != 0 || memcmp(wave + 12, "fmt ", 4) != 0 || memcmp(wave + 36, "data", 4) != 0)
    return;
  const AlsaApi* a = alsa();
  if (!a) return;
  auto pb = std::make_shared<Playback>();
  pb->channels = le16(wave + 22);
  pb->rate = le32(wave + 24);
  pb->bits = le16(wave + 34);
  size_t len = le32(wave + 40);
  if (len > n - 44) len = n - 44;
  pb->samples.assign(wave + 44, wave + 44 + len);
  {
    std::lock_guard<std::mutex> lock(current_mutex);
    current = pb;
  }
  try {
    std::thread(play, pb, a).detach();
  } catch (...) {
    // No thread to play on: the sound stays silent.
  }
}

}  // namespace zorva
