// meta: the records of the compiled meta-dictionary and the lookups over them.
//
// The database has no schema of its own in code: classes, attributes, links
// (one record per direction), keys and their parts, value types, collections
// and routine names are records of the current compiled-table image
// (foundation/res_image.h), reached through its descriptor array, the
// MetaSchema. Each record type below is a view of the cells of one record of
// its table, with accessors named after the fields' meanings and addressed by
// the byte offsets of the stored records, which res_field_index turns into
// cell indexes at compile time. meta_schema_matches checks a loaded image
// against these layouts. Every lookup walks its table or list in order,
// compares names exactly and case-sensitively, lets the first match win and
// answers null when nothing matches or no image is current. Start with
// bd_class_by_name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/res_image.h"

// Tables of the meta-dictionary.
constexpr uint16_t META_T_ATTRIBUTE = 1;
constexpr uint16_t META_T_KEY_PART = 2;
constexpr uint16_t META_T_ATTR_NAME = 4;
constexpr uint16_t META_T_KEY = 9;
constexpr uint16_t META_T_CLASS = 10;
constexpr uint16_t META_T_LINK = 11;
constexpr uint16_t META_T_ENUM = 12;
constexpr uint16_t META_T_ROUTINE = 24;
constexpr uint16_t META_T_TYPE = 27;
constexpr uint16_t META_T_COLLECTION = 31;
constexpr uint16_t META_T_SELECTION = 33;

// Limits and markers of the stored values.
constexpr uint16_t META_CARD_MANY = 0xFFFF;    // maximum cardinality of a link to many
constexpr uint16_t META_NO_DISPLAY = 0xFFFF;   // a class's display number that names nothing
constexpr int16_t META_KEY_UNIQUE_ID = 1;      // key kinds
constexpr int16_t META_KEY_IDENTIFIER = 2;

// The cell index of the field at a stored byte offset of a table; a
// compile-time error when no field starts there.
template <uint16_t Table, uint16_t Offset>
constexpr uint16_t meta_field() {
  constexpr uint16_t index = res_field_index(Table, Offset);
  static_assert(index < kResTableLayouts[Table].field_count, "no field starts at this offset");
  return index;
}

// The cells of one record of a table, read by stored offset.
template <uint16_t Table>
struct MetaRecordBase {
  static constexpr uint16_t kTable = Table;
  ResCell field[kResTableLayouts[Table].field_count];

  template <uint16_t Offset>
  uint64_t number() const { return field[meta_field<Table, Offset>()].number; }
  template <uint16_t Offset>
  const char* text() const { return field[meta_field<Table, Offset>()].text; }
  template <class T, uint16_t Offset>
  T* ref() const { return reinterpret_cast<T*>(field[meta_field<Table, Offset>()].record); }
  template <uint16_t Offset>
  const ResList* list() const { return field[meta_field<Table, Offset>()].list; }
};

// A list of records of one type: a view of a ResList.
template <class T>
struct MetaList {
  const ResList* list;
  uint16_t size() const { return list ? list->count : 0; }
  T* operator[](uint16_t i) const { return reinterpret_cast<T*>(list->items[i]); }
};

struct MetaAttributeRecord;
struct MetaAttrNameRecord;
struct MetaKeyPartRecord;
struct MetaKeyRecord;
struct MetaClassRecord;
struct MetaLinkRecord;
struct MetaRoutineRecord;
struct MetaTypeRecord;
struct MetaCollectionRecord;
struct MetaSelectionRecord;
struct MetaEnumValueRecord;

// A routine name and the function bound to its number (table 24).
struct MetaRoutineRecord : MetaRecordBase<META_T_ROUTINE> {
  const char* name() const { return text<40>(); }
  ResRoutine routine() const { return field[meta_field<META_T_ROUTINE, 44>()].routine; }
};

// A value type (table 27).
struct MetaTypeRecord : MetaRecordBase<META_T_TYPE> {
  uint16_t is_link() const { return static_cast<uint16_t>(number<0>()); }
  uint16_t code() const { return static_cast<uint16_t>(number<2>()); }
  uint16_t by_reference() const { return static_cast<uint16_t>(number<4>()); }
  uint16_t composite() const { return static_cast<uint16_t>(number<6>()); }
  MetaRoutineRecord* compare() const { return ref<MetaRoutineRecord, 8>(); }
  MetaList<MetaAttributeRecord> attributes() const { return {list<12>()}; }
  MetaRoutineRecord* like() const { return ref<MetaRoutineRecord, 16>(); }
  MetaRoutineRecord* from_text() const { return ref<MetaRoutineRecord, 20>(); }
  MetaRoutineRecord* to_text() const { return ref<MetaRoutineRecord, 24>(); }
  MetaRoutineRecord* char_test() const { return ref<MetaRoutineRecord, 28>(); }
  MetaRoutineRecord* value_test() const { return ref<MetaRoutineRecord, 32>(); }
  uint16_t width() const { return static_cast<uint16_t>(number<36>()); }
  const char* name() const { return text<38>(); }
  // The value class in the resource; 9500 + code once the layout has run.
  uint16_t file_number() const { return static_cast<uint16_t>(number<42>()); }
  MetaList<MetaKeyPartRecord> key_parts() const { return {list<44>()}; }
};

// A class (table 10).
struct MetaClassRecord : MetaRecordBase<META_T_CLASS> {
  uint16_t per_model() const { return static_cast<uint16_t>(number<8>()); }  // objects belong to one model
  MetaList<MetaSelectionRecord> selections() const { return {list<10>()}; }
  MetaList<MetaAttributeRecord> attributes() const { return {list<14>()}; }
  MetaList<MetaKeyRecord> keys() const { return {list<18>()}; }
  MetaList<MetaCollectionRecord> collections() const { return {list<22>()}; }
  MetaList<MetaSelectionRecord> selections_in() const { return {list<26>()}; }
  MetaList<MetaLinkRecord> links_out() const { return {list<30>()}; }
  MetaList<MetaLinkRecord> links_in() const { return {list<34>()}; }
  const ResList* blocks() const { return list<38>(); }
  uint16_t area_size() const { return static_cast<uint16_t>(number<42>()); }
  MetaAttributeRecord* unique_id() const { return ref<MetaAttributeRecord, 44>(); }
  uint16_t display() const { return static_cast<uint16_t>(number<48>()); }
  const char* name() const { return text<50>(); }
  uint32_t code() const { return static_cast<uint32_t>(number<54>()); }
  const char* long_name() const { return text<58>(); }
  uint16_t display_first() const { return static_cast<uint16_t>(number<62>()); }
  uint16_t display_second() const { return static_cast<uint16_t>(number<64>()); }
  MetaRoutineRecord* behaviour() const { return ref<MetaRoutineRecord, 80>(); }
  const char* owner() const { return text<94>(); }
  uint16_t record_size() const { return static_cast<uint16_t>(number<98>()); }
  uint16_t stored_count() const { return static_cast<uint16_t>(number<100>()); }
};

// An attribute of a class (table 1).
struct MetaAttributeRecord : MetaRecordBase<META_T_ATTRIBUTE> {
  MetaCollectionRecord* discriminates() const { return ref<MetaCollectionRecord, 6>(); }
  MetaAttributeRecord* composite() const { return ref<MetaAttributeRecord, 14>(); }
  MetaClassRecord* owner_class() const { return ref<MetaClassRecord, 18>(); }
  MetaClassRecord* identifies() const { return ref<MetaClassRecord, 22>(); }
  MetaLinkRecord* link() const { return ref<MetaLinkRecord, 26>(); }
  MetaList<MetaKeyPartRecord> key_parts() const { return {list<30>()}; }
  MetaList<MetaAttributeRecord> components() const { return {list<34>()}; }
  const ResList* fields() const { return list<38>(); }
  MetaList<MetaSelectionRecord> selections() const { return {list<50>()}; }
  MetaList<MetaEnumValueRecord> enum_values() const { return {list<54>()}; }
  MetaAttributeRecord* keyed_link() const { return ref<MetaAttributeRecord, 58>(); }
  MetaAttributeRecord* key_attribute() const { return ref<MetaAttributeRecord, 62>(); }
  MetaTypeRecord* type() const { return ref<MetaTypeRecord, 66>(); }
  MetaAttrNameRecord* name_record() const { return ref<MetaAttrNameRecord, 70>(); }
  uint16_t display() const { return static_cast<uint16_t>(number<74>()); }
  const char* name() const { return text<76>(); }
  uint32_t code() const { return static_cast<uint32_t>(number<80>()); }
  uint16_t offset() const { return static_cast<uint16_t>(number<86>()); }
  const char* caps_name() const { return text<88>(); }
  // The rank in the class; the layout replaces it by the layout flags.
  uint16_t rank() const { return static_cast<uint16_t>(number<94>()); }
  const char* owner() const { return text<106>(); }
  MetaCollectionRecord* collection() const { return ref<MetaCollectionRecord, 110>(); }
};

// All attributes of one name (table 4).
struct MetaAttrNameRecord : MetaRecordBase<META_T_ATTR_NAME> {
  MetaList<MetaAttributeRecord> attributes() const { return {list<0>()}; }
  const char* name() const { return text<4>(); }
};

// A key (table 9).
struct MetaKeyRecord : MetaRecordBase<META_T_KEY> {
  uint16_t uniqueness() const { return static_cast<uint16_t>(number<0>()); }
  uint16_t slot_offset() const { return static_cast<uint16_t>(number<2>()); }
  uint16_t maintained() const { return static_cast<uint16_t>(number<4>()); }
  MetaClassRecord* owner_class() const { return ref<MetaClassRecord, 8>(); }
  MetaLinkRecord* link() const { return ref<MetaLinkRecord, 12>(); }
  MetaList<MetaKeyPartRecord> parts() const { return {list<16>()}; }
  int16_t kind() const { return static_cast<int16_t>(number<20>()); }
  int16_t rank() const { return static_cast<int16_t>(number<22>()); }
  MetaLinkRecord* scope() const { return ref<MetaLinkRecord, 30>(); }
};

// One part of a key (table 2).
struct MetaKeyPartRecord : MetaRecordBase<META_T_KEY_PART> {
  MetaKeyRecord* key() const { return ref<MetaKeyRecord, 0>(); }
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 4>(); }
  int16_t tag() const { return static_cast<int16_t>(number<8>()); }
  MetaTypeRecord* collation() const { return ref<MetaTypeRecord, 10>(); }
  uint16_t order() const { return static_cast<uint16_t>(number<14>()); }
};

// One direction of a link (table 11).
struct MetaLinkRecord : MetaRecordBase<META_T_LINK> {
  uint16_t cleanup() const { return static_cast<uint16_t>(number<0>()); }  // nonzero: a cleanup rule
  uint16_t cleanup_extra() const { return static_cast<uint16_t>(number<2>()); }
  MetaCollectionRecord* collection() const { return ref<MetaCollectionRecord, 4>(); }
  MetaClassRecord* target() const { return ref<MetaClassRecord, 8>(); }
  MetaClassRecord* owner_class() const { return ref<MetaClassRecord, 12>(); }
  MetaLinkRecord* inverse() const { return ref<MetaLinkRecord, 16>(); }
  MetaList<MetaKeyRecord> keys() const { return {list<20>()}; }
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 28>(); }
  uint16_t max() const { return static_cast<uint16_t>(number<32>()); }
  uint16_t min() const { return static_cast<uint16_t>(number<34>()); }
  uint16_t display() const { return static_cast<uint16_t>(number<36>()); }
  MetaList<MetaKeyRecord> scoped_keys() const { return {list<40>()}; }
};

// A link to an object of one of several classes (table 31).
struct MetaCollectionRecord : MetaRecordBase<META_T_COLLECTION> {
  MetaClassRecord* holder() const { return ref<MetaClassRecord, 0>(); }
  MetaAttributeRecord* discriminator() const { return ref<MetaAttributeRecord, 4>(); }
  MetaList<MetaLinkRecord> alternatives() const { return {list<8>()}; }
  const char* name() const { return text<16>(); }
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 20>(); }
};

// A selection (table 33).
struct MetaSelectionRecord : MetaRecordBase<META_T_SELECTION> {
  MetaClassRecord* from() const { return ref<MetaClassRecord, 0>(); }
  MetaClassRecord* to() const { return ref<MetaClassRecord, 4>(); }
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 8>(); }
  int16_t value() const { return static_cast<int16_t>(number<12>()); }
  const char* name() const { return text<14>(); }
};

// An enumerated value of an attribute (table 12).
struct MetaEnumValueRecord : MetaRecordBase<META_T_ENUM> {
  MetaLinkRecord* link() const { return ref<MetaLinkRecord, 0>(); }
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 4>(); }
  uint16_t caption_list() const { return static_cast<uint16_t>(number<8>()); }
  uint16_t ordinal() const { return static_cast<uint16_t>(number<10>()); }
  uint32_t value() const { return static_cast<uint32_t>(number<12>()); }
};

// The current schema.
// The descriptor array of the current image (null before the first load).
const ResTableDesc* meta_schema();
// 1 when every table of the current image has the layout that these records read.
int16_t meta_schema_matches();
// Record i of a table of the current schema, or null past its end.
template <class T>
T* meta_record(uint16_t i) {
  const ResTableDesc* s = meta_schema();
  if (!s || i >= s[T::kTable].record_count) return nullptr;
  return reinterpret_cast<T*>(s[T::kTable].first + static_cast<size_t>(i) * s[T::kTable].stride);
}
// The number of records of a table of the current schema.
uint16_t meta_count(uint16_t table);

// Lookups by name and by number.
MetaAttrNameRecord* bd_attr_name_find(const char* name);
MetaAttributeRecord* bd_name_attr_for_class(const MetaClassRecord* cls, const MetaAttrNameRecord* name);
MetaClassRecord* bd_class_by_code(uint32_t code);
MetaClassRecord* bd_class_by_name(const char* name);
// With a null class, over the whole attribute table.
MetaAttributeRecord* bd_class_attr_by_code(const MetaClassRecord* cls, uint32_t code);
MetaAttributeRecord* bd_class_attr_by_name(const MetaClassRecord* cls, const char* name);
MetaTypeRecord* bd_type_by_name(const char* name);
MetaTypeRecord* bd_type_by_file_number(uint16_t number);
MetaRoutineRecord* bd_routine_by_name(const char* name);

// Keys and collections.
// The class's key of kind 2 and rank 1.
MetaKeyRecord* bd_class_identifier(const MetaClassRecord* cls);
// 1 when a key part that uses the attribute belongs to its class's identifier.
int16_t bd_attr_in_identifier(const MetaAttributeRecord* attr);
// For a ROLE or CHOIX attribute, the link of its collection owned by the class.
MetaLinkRecord* bd_collection_link_for_class(const MetaAttributeRecord* attr, const MetaClassRecord* cls);

// One (attribute, order) pair of bd_find_key.
struct MetaKeyArg {
  const MetaAttributeRecord* attribute;
  int32_t order;
};
// The maintained key over the scope of the role (the inverse of its link;
// none for a null role) whose parts, those of order 0 left out, are exactly
// the pairs given.
MetaKeyRecord* bd_find_key_pairs(const MetaAttributeRecord* role, const MetaKeyArg* pairs,
                                 uint16_t count);
namespace meta_detail {
inline uint16_t collect(MetaKeyArg*, uint16_t n, std::nullptr_t) { return n; }
template <class... Rest>
uint16_t collect(MetaKeyArg* out, uint16_t n, const MetaAttributeRecord* attribute, int32_t order,
                 Rest... rest) {
  out[n] = {attribute, order};
  return collect(out, static_cast<uint16_t>(n + 1), rest...);
}
}  // namespace meta_detail

// bd_find_key(role, attribute1, order1, ..., nullptr): the same, with the
// pairs as arguments and the terminating null last.
template <class... Rest>
MetaKeyRecord* bd_find_key(const MetaAttributeRecord* role, Rest... rest) {
  static_assert(sizeof...(Rest) % 2 == 1, "attribute and order pairs, then nullptr");
  MetaKeyArg pairs[sizeof...(Rest) / 2 + 1] = {};
  uint16_t n = meta_detail::collect(pairs, 0, rest...);
  return bd_find_key_pairs(role, pairs, n);
}
