// Struct layouts of the foreign interface: the declared offsets and sizes,
// and libffi's description of a layout, which must give C's size and
// alignment for the structs C returns by value (a wrong description returns
// them in the wrong registers).
#include <gtest/gtest.h>
#include <ffi.h>
#include <cstddef>
#include <string>
#include "core/spelling.h"
#include "ffi/types.h"
#include "text/scan.h"

using namespace zorva;

namespace {

StructLayout* layout_of(const char* spec_text) {
  Value spec;
  load_text(&spec, spec_text);
  StructLayout* L = struct_layout_of(&spec);
  EXPECT_NE(L, nullptr);
  return L;
}

int offset_of(StructLayout* L, const char* name) {
  for (int i = 0; i < L->count; i++)
    if (name_is_text(L->fields[i].name, name)) return L->fields[i].offset;
  return -1;
}

// Size and alignment libffi computes for the layout's description.
std::pair<size_t, size_t> ffi_size_of(StructLayout* L) {
  ffi_type* t = struct_ffi_type(L);
  ffi_cif cif;
  EXPECT_EQ(ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 0, t, nullptr), FFI_OK);
  return {t->size, t->alignment};
}

struct CharInt {
  char c;
  int i;
};
struct Mixed {
  char c;
  float f;
  double d;
  const char* s;
  int x, y;
};
struct Nested {
  CharInt a;
  double d;
};

}  // namespace

TEST(FfiLayout, FieldsArePackedWithTheDeclaredSizes) {
  StructLayout* L = layout_of("a [char] b [integer]");
  EXPECT_EQ(L->size, 5);
  EXPECT_EQ(offset_of(L, "b"), 1);
  // Every type word's size; no type word is an integer; a word without a
  // type block is no field.
  L = layout_of(
      "c [char] i [int] l [logic] s [string] p [struct!] d [decimal] q [pair] f [float32] n [] o [other] w z [word]");
  const int want[][2] = {{0, 1}, {1, 4}, {5, 4}, {9, 8}, {17, 8}, {25, 8}, {33, 8}, {41, 4}, {45, 4}, {49, 4}, {53, 4}};
  ASSERT_EQ(L->count, 11);
  for (int i = 0; i < L->count; i++) {
    EXPECT_EQ(L->fields[i].offset, want[i][0]) << L->fields[i].name->text;
    EXPECT_EQ(L->fields[i].size, want[i][1]) << L->fields[i].name->text;
  }
  EXPECT_EQ(L->size, 57);
}

TEST(FfiLayout, DeclaredPadsGiveCsOffsets) {
  StructLayout* L =
      layout_of("c [char] p1 [char] p2 [char] p3 [char] f [float32] d [decimal] s [string] x [int] y [int]");
  EXPECT_EQ(L->size, (int)sizeof(Mixed));
  EXPECT_EQ(offset_of(L, "f"), (int)offsetof(Mixed, f));
  EXPECT_EQ(offset_of(L, "d"), (int)offsetof(Mixed, d));
  EXPECT_EQ(offset_of(L, "s"), (int)offsetof(Mixed, s));
  EXPECT_EQ(offset_of(L, "y"), (int)offsetof(Mixed, y));
  auto [size, align] = ffi_size_of(L);
  EXPECT_EQ(size, sizeof(Mixed));
  EXPECT_EQ(align, alignof(Mixed));
}

TEST(FfiLayout, NestedStructsAreLaidOutInPlace) {
  StructLayout* L = layout_of("a [struct! [c [char] p [char] q [char] r [char] i [int]]] d [decimal]");
  EXPECT_EQ(L->size, (int)sizeof(Nested));
  EXPECT_EQ(offset_of(L, "d"), (int)offsetof(Nested, d));
  ASSERT_TRUE(L->fields[0].inline_struct);
  EXPECT_EQ(L->fields[0].nested->size, (int)sizeof(CharInt));
  auto [size, align] = ffi_size_of(L);
  EXPECT_EQ(size, sizeof(Nested));
  EXPECT_EQ(align, alignof(Nested));
}

TEST(FfiLayout, MisalignedFieldsAreDescribedAsBytes) {
  // A packed char then int: libffi must not move the int to offset 4.
  StructLayout* L = layout_of("a [char] b [integer]");
  auto [size, align] = ffi_size_of(L);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(align, 1u);
  // An empty struct is described as one byte (libffi has no empty struct).
  EXPECT_EQ(ffi_size_of(layout_of("")).first, 1u);
}
