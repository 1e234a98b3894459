// The search core behind find and select, shared with other natives that look
// for a value in a series.
#pragma once
#include <cstdint>
#include "core/value.h"

namespace zorva {

struct FindOptions {
  bool cased = false;  // /case: letter case counts
  bool wild = false;  // /any or /with: * and ? patterns in text
  uint8_t star = '*';
  uint8_t one = '?';
  bool only = false;  // /only: a block value is one element
  bool match = false;  // /match: only a match at the position counts
  bool last = false;  // /last: the last match in the range
  bool reverse = false;  // /reverse: search backward from the position
  const Value* part = nullptr;  // /part range, or null
};

// Looks for value in the series value s (string-like, binary!, block!,
// paren!). On success stores the match's start and length (in elements) and
// returns true.
bool find_value(const Value* s, const Value* value, const FindOptions& opt, int64_t* at, int64_t* len);

}  // namespace zorva
