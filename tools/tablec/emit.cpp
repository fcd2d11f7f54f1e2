// The stored form of the compiled tables, and the generated header of codes.
//
// Resource 1000, the header (little-endian throughout):
//
// | offset              | size           | field                                          |
// |---------------------|----------------|------------------------------------------------|
// | 0                   | 2              | N, the number of tables (40)                   |
// | 2                   | 22 x (N + 2)   | descriptors of tables 0 to N-1, string area,   |
// |                     |                | vector area                                    |
// | 2 + 22 x (N + 2)    | 4 per field    | field descriptors of table 0, 1, ...           |
//
// A descriptor: field count (2), address (4, 0), record count (2; strings or
// vectors for the areas), record size (2; 0 for the areas), handle (4, 0),
// first (4, 0), end (4, 0). A field descriptor: kind (2), parameter (2).
//
// Resource 1001 + k: the records of table k, each its fields in order packed
// without gaps and zero up to the record size; written only when the table has
// records. Kind 8 holds an offset into the string area; kind 9 the table in
// the low word and the record index (0xFFFF none) in the high word; kind 10 an
// offset into the vector area; kind 12 the routine number in the high word;
// kind 14 the table in the low word and the index in the high word.
//
// Resource 1041, the string area: length byte, characters, NUL, one string
// after another, the empty string first. Resource 1042, the vector area: u16
// count then count {u16 table, u16 index}, one vector after another, the
// empty vector first. Equal strings are stored once; vectors are not shared.
#include <map>

#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

constexpr uint16_t HEADER_ID = 1000;
constexpr uint16_t DESCRIPTOR_SIZE = 22;
constexpr size_t MAX_STRING = 255;
constexpr size_t MAX_AREA_ITEMS = 0xFFFF;

void put16(std::vector<uint8_t>& out, uint64_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

// The range of values a plain kind can store.
void check_range(const Loc& loc, uint16_t kind, int64_t v) {
  int64_t lo = 0, hi = 0;
  switch (kind) {
    case RES_KIND_U8: hi = 0xFF; break;
    case RES_KIND_I8: lo = -0x80; hi = 0x7F; break;
    case RES_KIND_I16: lo = -0x8000; hi = 0x7FFF; break;
    case RES_KIND_U16: case RES_KIND_FLAG: hi = 0xFFFF; break;
    case RES_KIND_W64: return;
    default: lo = -0x80000000LL; hi = 0xFFFFFFFFLL; break;
  }
  if (v < lo || v > hi)
    fail(loc, std::to_string(v) + " does not fit a field of kind " + std::to_string(kind));
}

class Emitter {
 public:
  explicit Emitter(const Tables& t) : t_(t) {
    strings_.push_back(0);  // the empty string
    strings_.push_back(0);
    string_count_ = 1;
    offsets_[""] = 0;
    put16(vectors_, 0);     // the empty vector
    vector_count_ = 1;
  }

  std::map<uint16_t, std::vector<uint8_t>> run() {
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k)
      if (t_.count(k)) out[static_cast<uint16_t>(HEADER_ID + 1 + k)] = table(k);
    out[HEADER_ID + 1 + RES_TABLE_COUNT] = strings_;
    out[HEADER_ID + 2 + RES_TABLE_COUNT] = vectors_;
    out[HEADER_ID] = header();
    return out;
  }

 private:
  std::vector<uint8_t> table(uint16_t k) {
    const ResTableLayout& l = kResTableLayouts[k];
    std::vector<uint8_t> out;
    for (uint16_t r = 0; r < t_.count(k); ++r) {
      const Record& rec = t_.record(k, r);
      size_t start = out.size();
      for (uint16_t f = 0; f < l.field_count; ++f) field(out, rec, l.fields[f], rec.cells[f]);
      out.resize(start + l.record_size, 0);
    }
    return out;
  }

  void field(std::vector<uint8_t>& out, const Record& rec, ResFieldKind fk, const Cell& c) {
    switch (fk.kind) {
      case RES_KIND_U8: case RES_KIND_I8:
        check_range(rec.loc, fk.kind, c.number);
        out.push_back(static_cast<uint8_t>(c.number));
        break;
      case RES_KIND_I16: case RES_KIND_U16: case RES_KIND_FLAG:
        check_range(rec.loc, fk.kind, c.number);
        put16(out, static_cast<uint64_t>(c.number));
        break;
      case RES_KIND_I32: case RES_KIND_U32: case RES_KIND_W32:
        check_range(rec.loc, fk.kind, c.number);
        put32(out, static_cast<uint64_t>(c.number));
        break;
      case RES_KIND_W64: put64(out, static_cast<uint64_t>(c.number)); break;
      case RES_KIND_STRING: put32(out, string_offset(rec.loc, c.text)); break;
      case RES_KIND_REF:
        if (c.index != RES_NO_INDEX) check_index(rec.loc, fk.param, c.index);
        put16(out, fk.param);
        put16(out, c.index);
        break;
      case RES_KIND_VECTOR:
        for (uint16_t i : c.items) check_index(rec.loc, fk.param, i);
        put32(out, vector_offset(rec.loc, fk.param, c.items));
        break;
      case RES_KIND_ROUTINE:
        put16(out, 0);
        put16(out, static_cast<uint64_t>(c.number));
        break;
      case RES_KIND_ANY_REF:
        check_index(rec.loc, c.table, c.index);
        put16(out, c.table);
        put16(out, c.index);
        break;
      default: put32(out, 0); break;  // run-time slots
    }
  }

  // Every record a field names exists: the loader refuses an image whose
  // references lead past a table.
  void check_index(const Loc& loc, uint16_t table, uint16_t index) const {
    if (table >= RES_TABLE_COUNT || index >= t_.count(table))
      fail(loc, "a reference to record " + std::to_string(index) + " of table " +
                    std::to_string(table) + ", which does not exist");
  }

  uint32_t string_offset(const Loc& loc, const std::string& text) {
    auto it = offsets_.find(text);
    if (it != offsets_.end()) return it->second;
    if (text.size() > MAX_STRING)
      fail(loc, "a text of " + std::to_string(text.size()) + " characters passes 255");
    if (string_count_ == MAX_AREA_ITEMS) fail(loc, "the string area passes 65535 strings");
    auto offset = static_cast<uint32_t>(strings_.size());
    strings_.push_back(static_cast<uint8_t>(text.size()));
    strings_.insert(strings_.end(), text.begin(), text.end());
    strings_.push_back(0);
    ++string_count_;
    offsets_[text] = offset;
    return offset;
  }

  uint32_t vector_offset(const Loc& loc, uint16_t table, const std::vector<uint16_t>& items) {
    if (items.empty()) return 0;
    if (items.size() > MAX_AREA_ITEMS) fail(loc, "a list passes 65535 elements");
    if (vector_count_ == MAX_AREA_ITEMS) fail(loc, "the vector area passes 65535 lists");
    auto offset = static_cast<uint32_t>(vectors_.size());
    put16(vectors_, items.size());
    for (uint16_t i : items) {
      put16(vectors_, table);
      put16(vectors_, i);
    }
    ++vector_count_;
    return offset;
  }

  std::vector<uint8_t> header() const {
    std::vector<uint8_t> out;
    put16(out, RES_TABLE_COUNT);
    auto descriptor = [&](uint16_t fields, uint16_t count, uint16_t size) {
      put16(out, fields);
      put32(out, 0);
      put16(out, count);
      put16(out, size);
      put32(out, 0);
      put32(out, 0);
      put32(out, 0);
    };
    for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k)
      descriptor(kResTableLayouts[k].field_count, t_.count(k), kResTableLayouts[k].record_size);
    descriptor(0, static_cast<uint16_t>(string_count_), 0);
    descriptor(0, static_cast<uint16_t>(vector_count_), 0);
    for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k)
      for (uint16_t f = 0; f < kResTableLayouts[k].field_count; ++f) {
        put16(out, kResTableLayouts[k].fields[f].kind);
        put16(out, kResTableLayouts[k].fields[f].param);
      }
    return out;
  }

  const Tables& t_;
  std::vector<uint8_t> strings_, vectors_;
  size_t string_count_ = 0, vector_count_ = 0;
  std::map<std::string, uint32_t> offsets_;
};

}  // namespace

std::map<uint16_t, std::vector<uint8_t>> emit_resources(const Tables& tables) {
  static_assert(DESCRIPTOR_SIZE == 2 + 4 + 2 + 2 + 4 + 4 + 4);
  return Emitter(tables).run();
}

std::string emit_header(const Codes& codes) {
  std::string out =
      "// meta_codes: the codes of the classes and attributes and the numbers of the\n"
      "// routines of the compiled meta-dictionary, for the code that names them.\n"
      "//\n"
      "// Written by tablec from the schema sources; edit those, not this file.\n"
      "#pragma once\n\n#include <cstdint>\n\n// Classes.\n";
  for (const auto& [name, code] : codes.classes)
    out += "constexpr uint32_t META_CLASS_" + name + " = " + std::to_string(code) + ";\n";
  out += "\n// Attributes.\n";
  for (const auto& [name, code] : codes.attributes)
    out += "constexpr uint32_t META_ATTR_" + name + " = " + std::to_string(code) + ";\n";
  out += "\n// Routines.\n";
  for (const auto& [name, number] : codes.routines)
    out += "constexpr uint16_t META_ROUTINE_" + name + " = " + std::to_string(number) + ";\n";
  return out;
}

}  // namespace tablec
