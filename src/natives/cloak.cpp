// encloak and decloak: obscure data in place under a key. The key material is
// the SHA-1 digest of the key's bytes (with /with, the key bytes as they are);
// keystream block i is SHA-1(material + i as four big-endian bytes), and the
// data from its position to its tail is XORed with the stream. XOR makes the
// transform its own inverse, so decloak with the same key restores the data.
// This hides stored secrets from casual reading; it is not meant to withstand
// a determined attack.
#include <cstring>
#include "eval/function.h"
#include "natives/byte_view.h"
#include "natives/digest.h"
#include "text/mold.h"

namespace zorva {

static void cloak(Value* result, NativeArgs& args, bool with) {
  const Value* data = &args[0];
  *result = *data;
  if (!is_byte_series(data->type)) return;
  ByteView target = bytes_from_position(data);
  if (!target.n) return;

  const Value* key = &args[1];
  ByteView k;
  if (is_byte_series(key->type)) {
    k = bytes_from_position(key);
  } else {
    const char* text = mold_to_text(key, false);
    k = {reinterpret_cast<const uint8_t*>(text), strlen(text)};
  }
  uint8_t hashed[20];
  if (!with) {
    digest(DIGEST_SHA1, k.p, k.n, hashed);
    k = {hashed, sizeof hashed};
  }

  Sha1 material;
  material.init();
  material.update(k.p, k.n);
  uint8_t* p = series_bytes(data->u.ser) + data->index;
  series_written(data->u.ser, data->index, (int64_t)target.n);
  uint8_t block[20];
  for (size_t done = 0, i = 0; done < target.n; i++) {
    Sha1 h = material;
    const uint8_t counter[4] = {(uint8_t)(i >> 24), (uint8_t)(i >> 16), (uint8_t)(i >> 8), (uint8_t)i};
    h.update(counter, 4);
    h.final(block);
    for (size_t j = 0; j < 20 && done < target.n; j++, done++) p[done] ^= block[j];
  }
}

ZNATIVE(encloak) { cloak(result, args, args.ref(REF(with))); }
ZNATIVE(decloak) { cloak(result, args, args.ref(REF(with))); }

}  // namespace zorva
