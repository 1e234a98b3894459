// Natives as their handlers see them. Every native is one row of
// boot/native_list.def; its handler is written in the file of its area as
//
//     ZNATIVE(length_q) {            // the row "length?"
//       const Value* s = &args[0];   // the first argument slot
//       if (args.ref(REF(part))) ... // was /part given?
//     }
//
// and is bound to its row at compile time (a row without a handler fails the
// link). `args` is a view of the call's argument slots, in the order the
// row's argument list gives them; the call always provides every slot, so
// positional access needs no bounds test. The record being run may carry
// another argument list than the row's (the boot script's declaration, or a
// user's `name: native [...]`): its refinements are mapped to the row's once,
// when the record is attached to the row, so REF names a refinement of the
// row's own list, and a misspelt one is a compile error.
#pragma once
#include <cstdint>
#include <string_view>
#include <type_traits>
#include "core/value.h"

namespace zorva {

struct RefId {
  int index;  // position among the refinements of the row's spec
};

// The spec of a row split at spaces: every token is one argument slot.
constexpr int spec_slot_count(std::string_view spec) {
  int n = 0;
  for (size_t i = 0; i < spec.size();) {
    while (i < spec.size() && spec[i] == ' ') i++;
    if (i == spec.size()) break;
    n++;
    while (i < spec.size() && spec[i] != ' ') i++;
  }
  return n;
}

constexpr int spec_ref_count(std::string_view spec) {
  int n = 0;
  for (size_t i = 0; i < spec.size(); i++)
    if (spec[i] == '/' && (i == 0 || spec[i - 1] == ' ')) n++;
  return n;
}

// A refinement's name as REF(name) spells it; the formatter may write
// REF(half-down) as REF(half - down), so spaces in the name are skipped.
constexpr bool same_ref_name(std::string_view spec_name, std::string_view name) {
  size_t j = 0;
  for (char c : name) {
    if (c == ' ') continue;
    if (j >= spec_name.size() || spec_name[j] != c) return false;
    j++;
  }
  return j == spec_name.size();
}

constexpr int spec_ref_index(std::string_view spec, std::string_view name) {
  int k = 0;
  for (size_t i = 0; i < spec.size();) {
    while (i < spec.size() && spec[i] == ' ') i++;
    size_t start = i;
    while (i < spec.size() && spec[i] != ' ') i++;
    std::string_view token = spec.substr(start, i - start);
    if (!token.empty() && token[0] == '/') {
      if (same_ref_name(token.substr(1), name)) return k;
      k++;
    }
  }
  throw "no such refinement in the native's argument spec";
}

struct NativeArgs {
  Value* slots;
  int count;  // at least the row's slot count
  const int16_t* ref_slots;  // flag slot of each of the row's refinements in this
                             // record's layout; -1 when the record lacks it

  Value& operator[](int i) const { return slots[i]; }

  bool ref(RefId r) const {
    int s = ref_slots[r.index];
    return s >= 0 && s < count && is_truthy(&slots[s]);
  }
  // The slot of the refinement's i-th argument: none when the record has no
  // such slot.
  Value* ref_arg(RefId r, int i = 0) const {
    static Value none_cell;
    int s = ref_slots[r.index];
    if (s >= 0 && s + 1 + i < count) return &slots[s + 1 + i];
    init_none(&none_cell);
    return &none_cell;
  }
  bool ref(RefId r, Value** arg) const {
    *arg = ref_arg(r);
    return ref(r);
  }
};

using NativeHandler = void (*)(Value* result, NativeArgs& args);

struct NativeEntry {
  const char* name;
  const char* argspec;
  NativeHandler handler;
  int16_t slots;  // argument slots of argspec
  int16_t refc;  // refinements of argspec
};

// Not const: the fuzz harness wraps handlers in a sandbox.
extern NativeEntry native_table[];
extern const int native_table_size;
int native_index(const char* name);  // exact, first match; -1 when missing

// One type per row, holding the row's spec for REF and its handler.
#define NATIVE(ident, name, spec) \
  struct native_##ident { \
    static constexpr std::string_view native_spec_text = spec; \
    static void run(Value* result, NativeArgs& args); \
  };
#define NATIVE_AGAIN(ident, name, spec)
#include "boot/native_list.def"
#undef NATIVE
#undef NATIVE_AGAIN

#define ZNATIVE(ident) void native_##ident::run([[maybe_unused]] Value* result, [[maybe_unused]] NativeArgs& args)

// A refinement of the running handler's row. A helper shared by several rows
// takes the row as a template parameter and names refinements with REF_IN, so
// each row is checked against its own spec.
// The index is a template argument, so it is always computed while compiling.
#define REF(name) (::zorva::RefId{std::integral_constant<int, ::zorva::spec_ref_index(native_spec_text, #name)>::value})
#define REF_IN(row, name) \
  (::zorva::RefId{std::integral_constant<int, ::zorva::spec_ref_index(row::native_spec_text, #name)>::value})

}  // namespace zorva
