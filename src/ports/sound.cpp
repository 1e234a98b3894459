// Sounds: the sound object decoded from RIFF WAVE bytes (for `load` and for
// inserting a binary into a sound port) and the sound port of
// `open sound://`. The decoder walks the chunks within the bytes it was given
// and within the length the RIFF header claims; a chunk whose length runs
// past either is not a sound, so nothing is ever read beyond the data.
// Playback goes to the platform player; the port's data and duration are set
// the same whether or not a device plays them.
#include <cstring>
#include "core/context.h"
#include "core/spelling.h"
#include "platform/sound_out.h"
#include "ports/port.h"
#include "text/load.h"

namespace zorva {

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

static void make_sound_object(Value* out, int64_t rate, int64_t channels, int64_t bits, const uint8_t* samples,
                              size_t n) {
  Context* c = ctx_make(current_context);
  Value v;
  init_word(&v, T_WORD, sym::sound);
  ctx_append(c, spelling_of(sym::type), &v);
  init_integer(&v, rate);
  ctx_append(c, spelling_of(sym::rate), &v);
  init_integer(&v, channels);
  ctx_append(c, spelling_of(sym::channels), &v);
  init_integer(&v, bits);
  ctx_append(c, spelling_of(sym::bits), &v);
  init_decimal(&v, 0.5);
  ctx_append(c, spelling_of(sym::volume), &v);
  init_binary(&v, samples, n);
  ctx_append(c, spelling_of(sym::data), &v);
  init_object(out, c);
}

// The sound object of RIFF WAVE bytes; false when the bytes are no sound (no
// RIFF WAVE header, no "fmt " chunk, or chunk lengths that do not fit).
bool decode_sound(Value* out, const uint8_t* bytes, size_t n) {
  if (n < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  uint64_t riff_end = 8 + (uint64_t)le32(bytes + 4);
  if (riff_end > n || riff_end < 12) return false;
  size_t end = (size_t)riff_end;
  bool have_format = false;
  int64_t rate = 0, channels = 0, bits = 16;
  const uint8_t* samples = nullptr;
  size_t samples_len = 0;
  size_t pos = 12;
  while (end - pos >= 8) {
    const uint8_t* id = bytes + pos;
    size_t len = le32(bytes + pos + 4);
    if (len > end - pos - 8) return false;
    const uint8_t* body = bytes + pos + 8;
    if (memcmp(id, "fmt ", 4) == 0) {
      if (len < 8) return false;
      channels = le16(body + 2);
      rate = le32(body + 4);
      if (len >= 16) bits = le16(body + 14);
      have_format = true;
    } else if (memcmp(id, "data", 4) == 0) {
      samples = body;
      samples_len = len;
    }
    size_t step = 8 + len + (len & 1);
    if (step > end - pos) break;  // the last chunk may omit its pad byte
    pos += step;
  }
  if (!have_format) return false;
  make_sound_object(out, rate, channels, bits, samples ? samples : bytes, samples ? samples_len : 0);
  return true;
}

// ---- The sound port -------------------------------------------------------------

void open_sound_port(Value* out, const Value* url) {
  Context* c = ctx_make(current_context);
  Value none, v;
  init_none(&none);
  init_word(&v, T_WORD, sym::sound);
  ctx_append(c, spelling_of(sym::scheme), &v);
  for (sym::Word name : {sym::host, sym::port_id, sym::user, sym::pass, sym::target, sym::path})
    ctx_append(c, spelling_of(name), &none);
  ctx_append(c, spelling_of(sym::url), url);
  for (sym::Word name : {sym::data, sym::state, sym::size, sym::status}) ctx_append(c, spelling_of(name), &none);
  mark_port_context(c);
  ctx_append(c, spelling_of(sym::locals), &none);
  init_object(out, c);
}

bool is_sound_port(const Value* v) {
  if (port_kind_of(v) != PK_NONE) return false;
  if (!is_port_object(v)) return false;
  const Value* scheme = object_field(v, sym::scheme);
  return scheme && scheme->type == T_WORD && scheme->u.sym && name_is(scheme->u.sym, sym::sound);
}

static int64_t int_field(const Value* obj, sym::Word name, int64_t otherwise) {
  const Value* v = object_field(obj, name);
  return v && v->type == T_INTEGER ? v->u.i : otherwise;
}

// Milliseconds of `bytes` of samples; 0 when the format gives no byte rate.
static int64_t duration_ms(int64_t bytes, int64_t channels, int64_t rate, int64_t bits) {
  __int128 per_second = (__int128)channels * rate * bits / 8;
  if (per_second <= 0) return 0;
  return (int64_t)((__int128)bytes * 1000 / per_second);
}

void sound_port_insert(Value* port, const Value* value) {
  Value sound = *value;
  if (sound.type == T_BINARY) {
    size_t n = 0;
    const uint8_t* b = nullptr;
    if (Series* s = sound.u.ser) {
      int32_t from = sound.index < 0 ? 0 : (sound.index > s->length ? s->length : sound.index);
      b = series_bytes(s) + from;
      n = (size_t)(s->length - from);
    }
    if (!b || !decode_sound(&sound, b, n)) return;
  }
  const Value* field = object_field(&sound, sym::data);
  if (!field || field->type != T_BINARY || !field->u.ser) return;
  Value data_value = *field;
  const Value* data = &data_value;
  int64_t rate = int_field(&sound, sym::rate, 44100);
  int64_t channels = int_field(&sound, sym::channels, 1);
  int64_t bits = int_field(&sound, sym::bits, 16);
  Series* ds = data->u.ser;
  int32_t from = data->index < 0 ? 0 : (data->index > ds->length ? ds->length : data->index);
  size_t n = (size_t)(ds->length - from);

  Value samples, v;
  init_binary(&samples, series_bytes(ds) + from, n);
  set_object_field(port, sym::data, &samples);
  init_integer(&v, duration_ms((int64_t)n, channels, rate, bits));
  set_object_field(port, sym::state, &v);

  // A header the player can read: PCM with the sound's own format. Values
  // that do not fit the header's fields cannot be played and stay silent.
  if (rate <= 0 || rate > 0xffffffffLL || channels <= 0 || channels > 0xffff || bits <= 0 || bits > 0xffff ||
      n > 0xffffffffULL - 36)
    return;
  Series* wave = series_make(SK_BYTES, (int64_t)n + 44);
  series_set_length(wave, 44);
  uint8_t* h = series_bytes(wave);
  memcpy(h, "RIFF", 4);
  put32(h + 4, (uint32_t)(36 + n));
  memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, (uint16_t)channels);
  put32(h + 24, (uint32_t)rate);
  put32(h + 28, (uint32_t)((uint64_t)rate * (uint64_t)channels * (uint64_t)bits / 8));
  put16(h + 32, (uint16_t)(channels * bits / 8));
  put16(h + 34, (uint16_t)bits);
  memcpy(h + 36, "data", 4);
  put32(h + 40, (uint32_t)n);
  series_append_bytes(wave, series_bytes(ds) + from, n);
  sound_output_play(series_bytes(wave), (size_t)wave->length);
}

void sound_port_close(Value* port) {
  sound_output_stop();
  Value none;
  init_none(&none);
  set_object_field(port, sym::state, &none);
}

}  // namespace zorva
