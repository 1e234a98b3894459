// The native table, built from the list of natives at compile time: each row
// holds its handler, so nothing is looked up by name when the program starts.
#include <string>
#include <string_view>
#include <unordered_map>
#include "eval/function.h"
#include "eval/native.h"

namespace zorva {

#define ROW(name, spec, handler) \
  {name, spec, handler, std::integral_constant<int16_t, spec_slot_count(spec)>::value, \
   std::integral_constant<int16_t, spec_ref_count(spec)>::value},
#define NATIVE(ident, name, spec) ROW(name, spec, &native_##ident::run)
#define NATIVE_AGAIN(ident, name, spec) ROW(name, spec, &native_##ident::run)

NativeEntry native_table[] = {
#include "boot/native_list.def"
};
const int native_table_size = sizeof(native_table) / sizeof(native_table[0]);

#undef ROW
#undef NATIVE
#undef NATIVE_AGAIN

// Rows by name; with two rows of one name the first wins, as a search from
// the first row would find.
int native_index(const char* name) {
  static const std::unordered_map<std::string_view, int> rows = [] {
    std::unordered_map<std::string_view, int> m;
    m.reserve(native_table_size * 2);
    for (int i = 0; i < native_table_size; i++) m.emplace(native_table[i].name, i);
    return m;
  }();
  auto it = rows.find(name);
  return it == rows.end() ? -1 : it->second;
}

}  // namespace zorva
