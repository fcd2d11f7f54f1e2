// res_image_layout: the record layouts of the forty compiled tables.
//
// The type-1000 resources describe their own layouts (the header lists every
// table's field kinds), so the loader needs none of this. The table compiler
// writes exactly these layouts, and the readers of the meta-dictionary and of
// the screens check a loaded image against them and address fields by the
// byte offsets that the stored records have, through res_field_index. Every
// function here is constexpr and needs nothing at run time; start with
// kResTableLayouts.
#pragma once

#include <array>
#include <cstdint>

// Field kinds of the compiled tables.
enum ResFieldKindCode : uint16_t {
  RES_KIND_U8 = 0,
  RES_KIND_I8 = 1,
  RES_KIND_I16 = 2,
  RES_KIND_U16 = 3,
  RES_KIND_I32 = 4,
  RES_KIND_U32 = 5,
  RES_KIND_W32 = 6,
  RES_KIND_W64 = 7,
  RES_KIND_STRING = 8,
  RES_KIND_REF = 9,
  RES_KIND_VECTOR = 10,
  RES_KIND_SLOT = 11,
  RES_KIND_ROUTINE = 12,
  RES_KIND_FLAG = 13,
  RES_KIND_ANY_REF = 14,
  RES_KIND_SLOT2 = 15,
};
constexpr uint16_t RES_KIND_COUNT = 16;

constexpr uint16_t RES_TABLE_COUNT = 40;
constexpr uint16_t RES_MAX_FIELDS = 36;   // the widest layout (attributes) has 35
constexpr uint16_t RES_NO_INDEX = 0xFFFF; // a kind-9 record index that names nothing
constexpr uint16_t RES_MAX_ROUTINE = 180; // routine numbers run from 0 to this

// Stored size in bytes of a field of a kind; 0 for a kind that does not exist.
constexpr uint16_t res_kind_size(uint16_t kind) {
  switch (kind) {
    case 0: case 1: return 1;
    case 2: case 3: case 13: return 2;
    case 7: return 8;
    default: return kind < RES_KIND_COUNT ? 4 : 0;
  }
}

// One field of a layout: its kind and, for kinds 9 and 10, the table it refers to.
struct ResFieldKind {
  uint16_t kind;
  uint16_t param;
};

struct ResTableLayout {
  uint16_t record_size;
  uint16_t field_count;
  std::array<ResFieldKind, RES_MAX_FIELDS> fields;
};

namespace res_layout_detail {

// Reads a layout written as the kinds in order, "9(31)" for a kind with its
// table, separated by blanks.
constexpr ResTableLayout parse(uint16_t record_size, const char* text) {
  ResTableLayout l{record_size, 0, {}};
  const char* p = text;
  while (*p) {
    if (*p == ' ') { ++p; continue; }
    uint16_t kind = 0;
    while (*p >= '0' && *p <= '9') kind = static_cast<uint16_t>(kind * 10 + (*p++ - '0'));
    uint16_t param = 0;
    if (*p == '(') {
      ++p;
      while (*p >= '0' && *p <= '9') param = static_cast<uint16_t>(param * 10 + (*p++ - '0'));
      ++p;  // ')'
    }
    l.fields[l.field_count++] = {kind, param};
  }
  return l;
}

}  // namespace res_layout_detail

// The forty layouts, by table number.
inline constexpr std::array<ResTableLayout, RES_TABLE_COUNT> kResTableLayouts = [] {
  using res_layout_detail::parse;
  return std::array<ResTableLayout, RES_TABLE_COUNT>{
      parse(12, "10(16) 10(34) 5"),
      parse(128, "11 13 9(31) 2 13 9(1) 9(10) 9(10) 9(11) 10(2) 10(1) 10(14) 10(15) 10(15) "
                 "10(33) 10(12) 9(1) 9(1) 9(27) 9(4) 3 8 5 13 3 8 13 3 13 11 9(36) 8 9(31) "
                 "10(7) 10(8)"),
      parse(24, "9(9) 9(1) 2 9(27) 3 9(2) 10(2)"),
      parse(16, "9(18) 9(24) 9(14) 10(16)"),
      parse(8, "10(1) 8"),
      parse(8, "9(14) 10(16)"),
      parse(12, "9(14) 10(16) 3 3"),
      parse(10, "9(1) 9(29) 3"),
      parse(10, "9(1) 9(14) 3"),
      parse(34, "3 3 13 13 9(10) 9(11) 10(2) 2 2 10(18) 3 9(11)"),
      parse(102, "11 13 13 13 10(33) 10(1) 10(9) 10(31) 10(33) 10(11) 10(11) 10(25) 3 9(1) 3 8 "
                 "5 8 3 3 13 13 13 11 15 9(24) 10(35) 10(35) 13 8 3 3"),
      parse(44, "13 13 9(31) 9(10) 9(10) 9(11) 10(9) 9(12) 9(1) 3 3 3 13 10(9)"),
      parse(16, "9(11) 9(1) 3 3 5"),
      parse(20, "10(20) 10(25) 3 13 8 5"),
      parse(64, "13 13 2 14 9(25) 10(8) 9(1) 13 13 3 3 2 10(34) 9(24) 3 3 9(24) 9(24) 9(24)"),
      parse(12, "9(1) 9(1) 3 3"),
      parse(14, "9(20) 2 14 3 3"),
      parse(10, "10(16) 10(26) 3"),
      parse(28, "9(14) 9(25) 10(3) 10(16) 9(22) 9(9) 10(39)"),
      parse(22, "3 3 9(24) 10(34) 10(25) 8 3"),
      parse(30, "9(24) 10(16) 10(22) 10(26) 9(13) 8 3 3 3"),
      parse(14, "10(22) 10(16) 3 3 3"),
      parse(26, "9(20) 9(25) 9(21) 9(14) 3 9(18) 5"),
      parse(8, "9(14) 10(16)"),
      parse(76, "10(3) 10(27) 10(27) 10(19) 10(20) 10(27) 10(27) 10(28) 10(27) 10(27) 8 12 "
                "10(14) 10(10) 10(27) 10(27) 10(14) 10(14) 10(14)"),
      parse(48, "3 3 9(10) 9(13) 10(34) 10(14) 10(18) 10(22) 10(30) 10(29) 9(19) 8 3 13"),
      parse(14, "9(20) 9(14) 9(17) 3"),
      parse(58, "13 3 13 13 9(24) 10(1) 9(24) 9(24) 9(24) 9(24) 9(24) 3 8 3 10(2) 9(24) "
                "9(24) 3"),
      parse(12, "9(24) 9(14) 10(16)"),
      parse(12, "9(14) 9(25) 10(7)"),
      parse(10, "9(14) 9(25) 13"),
      parse(24, "9(10) 9(1) 10(11) 3 3 8 9(1)"),
      parse(8, "9(14) 10(16)"),
      parse(18, "9(10) 9(10) 9(1) 2 8"),
      parse(18, "9(25) 9(19) 9(0) 2 9(14)"),
      parse(8, "9(10) 9(10)"),
      parse(8, "10(1) 8"),
      parse(12, "8 10(38) 10(38)"),
      parse(8, "9(37) 9(37)"),
      parse(12, "3 3 9(18) 9(14)"),
  };
}();

// Byte offset of field i of table k in a stored record.
constexpr uint16_t res_field_offset(uint16_t table, uint16_t index) {
  uint16_t offset = 0;
  for (uint16_t i = 0; i < index; ++i)
    offset = static_cast<uint16_t>(offset + res_kind_size(kResTableLayouts[table].fields[i].kind));
  return offset;
}

// Index of the field of table k that starts at a stored byte offset; the
// field count when no field starts there (a compile-time error where it is
// used in a constant expression that checks it).
constexpr uint16_t res_field_index(uint16_t table, uint16_t offset) {
  const ResTableLayout& l = kResTableLayouts[table];
  for (uint16_t i = 0; i < l.field_count; ++i)
    if (res_field_offset(table, i) == offset) return i;
  return l.field_count;
}

// Bytes of a stored record that its fields fill (the rest is reserved).
constexpr uint16_t res_fields_size(uint16_t table) {
  return res_field_offset(table, kResTableLayouts[table].field_count);
}

static_assert([] {
  for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k)
    if (res_fields_size(k) > kResTableLayouts[k].record_size) return false;
  return true;
}(), "every layout fits its record size");
