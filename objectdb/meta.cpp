/*
 * Answers lookups by name, code or number over the records of the current compiled-table image,
 * and finds keys by their parts. Most walk a whole table with scan or one record's list with
 * first_of. Names of classes and of their attributes go first through a hash index shared by all
 * calls, refilled by name_index when the current image changes; a miss there falls back to the
 * walk. Results point into the image itself, so they last no longer than it does.
 */
#include "objectdb/meta.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// A null name equals nothing, not even another null, so looking up a null name finds no record.
bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The first record of a table of the current schema that satisfies a test.
template <class T, class F>
T* scan(F&& test) {
  uint16_t n = meta_count(T::kTable);
  for (uint16_t i = 0; i < n; ++i) {
    T* r = meta_record<T>(i);
    if (test(r)) return r;
  }
  return nullptr;
}

// The first element of a list that satisfies a test.
template <class T, class F>
T* first_of(MetaList<T> list, F&& test) {
  for (uint16_t i = 0; i < list.size(); ++i)
    if (test(list[i])) return list[i];
  return nullptr;
}

// The parts of a key that bd_find_key matches: those whose order is not 0.
bool parts_match(const MetaKeyRecord* key, const MetaKeyArg* pairs, uint16_t count) {
  // Counts the active parts matched so far. With part orders 1, 0, 2 and two pairs, the middle
  // part is skipped and next ends at 2, a match if the attributes agree too.
  uint16_t next = 0;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaKeyPartRecord* p = parts[i];
    if (p->order() == 0) continue;
    // Must come before pairs[next] is read: the key has more active parts than there are pairs.
    if (next == count) return false;
    if (p->attribute() != pairs[next].attribute ||
        static_cast<int32_t>(p->order()) != pairs[next].order)
      return false;
    ++next;
  }
  // Pairs left over mean that the key is only a prefix of what was asked.
  return next == count;
}

// Classes and their attributes by name, made from the current schema on
// first use: the commit's triggers name what they read once per changed
// object, and a scan compares every name before the one sought. The index
// answers for the image it was made from only; what it does not hold, and
// whatever it holds under another name, is left to the scan, so it never
// answers otherwise than the scan would.
struct NameHash {
  using is_transparent = void;
  // Hashes stored strings and views alike; with std::equal_to<>, find can then take a view without
  // building a string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using ByName = std::unordered_map<std::string, T*, NameHash, std::equal_to<>>;

struct NameIndex {
  uint32_t generation = UINT32_MAX;
  const ResTableDesc* tables = nullptr;
  const ResModel* model = nullptr;
  ByName<MetaClassRecord> classes;
  std::unordered_map<const MetaClassRecord*, ByName<MetaAttributeRecord>> attributes;
};

// A refill empties the maps, so references into them must not be kept across another call.
NameIndex& name_index() {
  static NameIndex index;
  const ResImage& image = res_image_current();
  // An image loaded after another was unloaded may stand at its addresses.
  uint32_t generation = res_image_generation();
  // One image is indexed at a time: alternating between two refills the index at each change.
  if (index.generation == generation && index.tables == image.tables && index.model == image.model) return index;
  // Drops the attribute maps too, since their keys are class records of the former image.
  index = NameIndex{};
  index.generation = generation;
  index.tables = image.tables;
  index.model = image.model;
  uint16_t n = meta_count(MetaClassRecord::kTable);
  for (uint16_t i = 0; i < n; ++i) {
    MetaClassRecord* r = meta_record<MetaClassRecord>(i);
    // emplace keeps the entry already there, so of two classes with one name the first wins, as in
    // a scan. Null names are skipped because no std::string can be made from them.
    if (r->name()) index.classes.emplace(r->name(), r);
  }
  return index;
}

// Fills a class's map the first time it is asked for. Adding maps for other classes leaves the
// returned reference valid.
const ByName<MetaAttributeRecord>& attributes_by_name(NameIndex& index, const MetaClassRecord* cls) {
  auto at = index.attributes.find(cls);
  if (at != index.attributes.end()) return at->second;
  ByName<MetaAttributeRecord>& made = index.attributes[cls];
  MetaList<MetaAttributeRecord> list = cls->attributes();
  for (uint16_t i = 0; i < list.size(); ++i)
    if (list[i]->name()) made.emplace(list[i]->name(), list[i]);
  return made;
}

template <class T>
T* indexed(const ByName<T>& index, const char* name) {
  auto at = index.find(std::string_view(name));
  // The index holds a copy of the name taken when it was filled, so the record's present name is
  // compared again.
  return at != index.end() && same_name(at->second->name(), name) ? at->second : nullptr;
}

}  // namespace

const ResTableDesc* meta_schema() { return res_image_current().tables; }

uint16_t meta_count(uint16_t table) {
  const ResImage& image = res_image_current();
  // A count of 0 makes scan end at once when there is no image or the image lacks the table.
  if (!image.tables || table >= image.table_count) return 0;
  return image.tables[table].record_count;
}

int16_t meta_schema_matches() {
  const ResImage& image = res_image_current();
  if (!image.tables || image.table_count != RES_TABLE_COUNT) return 0;
  for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k) {
    const ResTableDesc& d = image.tables[k];
    const ResTableLayout& l = kResTableLayouts[k];
    // Equal field counts also keep the loop below within both field arrays.
    if (d.field_count != l.field_count || d.record_size != l.record_size) return 0;
    for (uint16_t f = 0; f < l.field_count; ++f) {
      bool kind = d.fields[f].kind == l.fields[f].kind;
      // The parameter is compared only for references and vectors; for other kinds a difference is
      // accepted.
      bool param = (l.fields[f].kind != RES_KIND_REF && l.fields[f].kind != RES_KIND_VECTOR) ||
                   d.fields[f].param == l.fields[f].param;
      if (!kind || !param) return 0;
    }
  }
  return 1;
}

MetaAttrNameRecord* bd_attr_name_find(const char* name) {
  return scan<MetaAttrNameRecord>([&](auto* r) { return same_name(r->name(), name); });
}

MetaAttributeRecord* bd_name_attr_for_class(const MetaClassRecord* cls,
                                            const MetaAttrNameRecord* name) {
  if (!name) return nullptr;
  return first_of(name->attributes(), [&](auto* a) { return a->owner_class() == cls; });
}

MetaClassRecord* bd_class_by_code(uint32_t code) {
  return scan<MetaClassRecord>([&](auto* r) { return r->code() == code; });
}

MetaClassRecord* bd_class_by_name(const char* name) {
  if (!name) return nullptr;
  if (MetaClassRecord* found = indexed(name_index().classes, name)) return found;
  // Unknown names get here too, so each such call walks the whole table.
  return scan<MetaClassRecord>([&](auto* r) { return same_name(r->name(), name); });
}

MetaAttributeRecord* bd_class_attr_by_code(const MetaClassRecord* cls, uint32_t code) {
  auto test = [&](auto* a) { return a->code() == code; };
  if (!cls) return scan<MetaAttributeRecord>(test);
  return first_of(cls->attributes(), test);
}

MetaAttributeRecord* bd_class_attr_by_name(const MetaClassRecord* cls, const char* name) {
  // A null class finds nothing here, whereas bd_class_attr_by_code then searches every attribute.
  if (!cls || !name) return nullptr;
  if (MetaAttributeRecord* found = indexed(attributes_by_name(name_index(), cls), name)) return found;
  return first_of(cls->attributes(), [&](auto* a) { return same_name(a->name(), name); });
}

MetaTypeRecord* bd_type_by_name(const char* name) {
  return scan<MetaTypeRecord>([&](auto* r) { return same_name(r->name(), name); });
}

MetaTypeRecord* bd_type_by_file_number(uint16_t number) {
  return scan<MetaTypeRecord>([&](auto* r) { return r->file_number() == number; });
}

MetaRoutineRecord* bd_routine_by_name(const char* name) {
  return scan<MetaRoutineRecord>([&](auto* r) { return same_name(r->name(), name); });
}

MetaKeyRecord* bd_class_identifier(const MetaClassRecord* cls) {
  if (!cls) return nullptr;
  return first_of(cls->keys(), [](auto* k) {
    return k->kind() == META_KEY_IDENTIFIER && k->rank() == 1;
  });
}

int16_t bd_attr_in_identifier(const MetaAttributeRecord* attr) {
  if (!attr) return 0;
  const MetaKeyRecord* id = bd_class_identifier(attr->owner_class());
  if (!id) return 0;
  // Part order is not looked at, so a part of order 0 counts as belonging to the identifier.
  return first_of(attr->key_parts(), [&](auto* p) { return p->key() == id; }) ? 1 : 0;
}

MetaLinkRecord* bd_collection_link_for_class(const MetaAttributeRecord* attr,
                                             const MetaClassRecord* cls) {
  if (!attr || !attr->collection()) return nullptr;
  return first_of(attr->collection()->alternatives(),
                  [&](auto* l) { return l->owner_class() == cls; });
}

MetaKeyRecord* bd_find_key_pairs(const MetaAttributeRecord* role, const MetaKeyArg* pairs,
                                 uint16_t count) {
  // pairs[0] is read below, so an empty request ends here.
  if (count == 0 || !pairs[0].attribute) return nullptr;
  const MetaLinkRecord* scope = nullptr;
  // Stays null without a role, a link or an inverse; only keys with no scope can then match.
  if (role && role->link()) scope = role->link()->inverse();
  // A matching key must have the first pair's attribute as a part, so only keys using it are
  // tried, in the order of this list.
  MetaList<MetaKeyPartRecord> uses = pairs[0].attribute->key_parts();
  for (uint16_t i = 0; i < uses.size(); ++i) {
    MetaKeyRecord* key = uses[i]->key();
    if (!key || !key->maintained() || key->scope() != scope) continue;
    if (parts_match(key, pairs, count)) return key;
  }
  return nullptr;
}
