// The bytes a value contributes to the encoding, digest and compression
// natives: text types from their position, binaries either from their position
// or whole. A position beyond the tail (the series shrank) contributes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/series.h"
#include "core/value.h"

namespace zorva {

struct ByteView {
  const uint8_t* p;
  size_t n;
};

inline bool is_byte_series(int t) { return is_string_type(t) || t == T_BINARY; }

// Bytes from the value's position to its tail; empty for other types.
inline ByteView bytes_from_position(const Value* v) {
  if (!is_byte_series(v->type) || !v->u.ser) return {nullptr, 0};
  int64_t at = v->index < 0 ? 0 : v->index;
  int64_t len = v->u.ser->length;
  if (at >= len) return {nullptr, 0};
  return {series_bytes(v->u.ser) + at, (size_t)(len - at)};
}

// A binary! taken whole (from the head, whatever its position); other byte
// series from their position.
inline ByteView bytes_binary_whole(const Value* v) {
  if (v->type == T_BINARY && v->u.ser) return {series_bytes(v->u.ser), (size_t)v->u.ser->length};
  return bytes_from_position(v);
}

}  // namespace zorva
