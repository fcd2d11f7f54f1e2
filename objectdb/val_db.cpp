/*
 * Turns occurrences, attributes and schema records into display text, finds schema records by
 * number, and passes typed values through length-prefixed strings. A designation is a mutual
 * recursion in Designer: an occurrence gives up the parts of its identifier, each part is either a
 * plain value turned into text or a link, and a link leads to another occurrence handled the same
 * way. All levels append to the caller's one buffer, so the order of the visits is the order of
 * the text. Designer lives for a single call, and nothing is kept between calls.
 */
#include "objectdb/val_db.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "foundation/val_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"

namespace {

constexpr uint16_t kCaptionCoded = 1;  // the entry of a caption list with the coded form
constexpr const char* kTextSeparator = ", ";
constexpr const char* kHierarchySeparator = "/";

// A class or attribute that the designations treat apart, by name.
bool class_is(const MetaClassRecord* cls, const char* name) { return cls && std::strcmp(cls->name(), name) == 0; }
bool attr_is(const MetaAttributeRecord* a, const char* cls, const char* name) {
  return a && class_is(a->owner_class(), cls) && std::strcmp(a->name(), name) == 0;
}

// The list's entry 0 is tried first, and an error while loading it is caught so that the record's
// name serves instead. The size is capped before the cast because 65536 would otherwise wrap to 0.
void display_name(uint16_t list, const char* name, char* buffer, size_t size) {
  buffer[0] = '\0';
  if (list != 0 && list != META_NO_DISPLAY &&
      err_catch([&] { res_list_string(buffer, static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX)), list, 0); }) == 0)
    return;
  val_text_copy(buffer, name ? name : "", size);
}

// Appends text to what the buffer holds, after ", " when it holds some.
void append_part(char* buffer, size_t size, const char* text) {
  // An empty text returns before the separator is written, so a missing part leaves no stray ", ".
  if (!text[0]) return;
  if (buffer[0]) val_text_append(buffer, kTextSeparator, size);
  val_text_append(buffer, text, size);
}

// The text of a value of an attribute, as a designation shows it.
void value_text(char* out, size_t size, const MetaAttributeRecord* attr, const BdValue& v, uint16_t flags) {
  out[0] = '\0';
  const MetaTypeRecord* type = attr->type();
  const uint8_t* p = v.payload();
  // Enumerated attributes are handled before the type's code is looked at, since their number
  // stands for a caption. A number without a record yields no text; a coded caption that comes
  // back empty falls back to entry 0.
  if (attr->enum_values().size() != 0) {
    const MetaEnumValueRecord* e = val_enum_value_of(attr, val_enum_number(type, p));
    if (!e) return;
    if (flags & VAL_DESIG_CODED) err_catch([&] { res_list_string(out, static_cast<uint16_t>(size), e->caption_list(), kCaptionCoded); });
    if (!out[0]) err_catch([&] { res_list_string(out, static_cast<uint16_t>(size), e->caption_list(), 0); });
    return;
  }
  switch (type->code()) {
    case VAL_TEXTE: {
      const char* text = mm_deref_as<const char>(bd_key_handle(&v), 0);
      if (attr_is(attr, "noeud_struct", "nom_hierar")) {
        val_hierarchy_text(out, size, text, kHierarchySeparator);
        return;
      }
      // Only the first line of a text is shown. For "ab\r\ncd", n is 2 and the copy is limited to
      // 3 bytes, "ab" and its NUL.
      const char* end = std::strstr(text, "\r\n");
      size_t n = end ? static_cast<size_t>(end - text) : std::strlen(text);
      val_text_copy(out, text, std::min(size, n + 1));
      return;
    }
    case VAL_DOMAINE: {
      uint32_t number;
      std::memcpy(&number, p, sizeof number);
      char name[VAL_TEXT_BUFFER];
      // The number is tried as a class code first, then as an attribute code, which is shown as
      // class.attribute. If neither matches, the text stays empty.
      if (const MetaClassRecord* c = bd_class_by_code(number)) {
        val_class_display_name(c, out, size);
      } else if (const MetaAttributeRecord* a = bd_class_attr_by_code(nullptr, number)) {
        val_class_display_name(a->owner_class(), out, size);
        val_text_append(out, ".", size);
        val_attr_display_name(a, name, sizeof name);
        val_text_append(out, name, size);
      }
      return;
    }
    default:
      if (ValToText f = bd_type_to_text_routine(type)) f(out, size, p);
  }
}

// State of one designation. depth is raised by each attribute visited and never lowered, so it
// tells the starting occurrence (1) from those reached later, not the nesting level.
struct Designer {
  const BdValue* from;
  uint16_t flags;
  size_t size;
  uint16_t depth;
  char* buffer;

  void occurrence(const BdValue* key) {
    const MetaClassRecord* cls = bd_obj_class(key);
    if (!cls) return;
    // These exclusions spare the occurrence at depth 1, so a projet asked for directly is shown
    // while one reached through a link is left out. The test on from stops the text from repeating
    // the occurrence the caller came from.
    if (depth != 1) {
      if (class_is(cls, "projet")) return;
      if (class_is(cls, "repres_quills") && !(flags & VAL_DESIG_REPRESENTATION)) return;
      if (from && !from->null && bd_key_handle(from) == bd_key_handle(key)) return;
    }
    const MetaKeyRecord* id = bd_class_identifier(cls);
    if (!id) return;
    std::vector<const MetaKeyPartRecord*> parts;
    MetaList<MetaKeyPartRecord> list = id->parts();
    for (uint16_t i = 0; i < list.size(); ++i)
      if (list[i]->tag() < VAL_KEY_POSITION_LIMIT) parts.push_back(list[i]);
    // Parts are shown by ascending tag, not in list order; the stable sort keeps list order
    // between equal tags.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const MetaKeyPartRecord* a, const MetaKeyPartRecord* b) { return a->tag() < b->tag(); });
    for (const MetaKeyPartRecord* part : parts) attribute(key, part->attribute());
  }

  // An attribute with a keyed link is replaced by that link, so the target's designation appears
  // instead of the stored key value. depth goes up before anything else, so occurrences reached
  // from here count as nested.
  void attribute(const BdValue* key, const MetaAttributeRecord* attr) {
    ++depth;
    if (!attr) return;
    if (const MetaAttributeRecord* link = attr->keyed_link()) attr = link;
    if (!attr->type()->is_link()) {
      BdValueRoom v{};
      bd_op(bd_consulter, key, attr, &v);
      if (v.null) return;
      char text[VAL_TEXT_BUFFER];
      value_text(text, sizeof text, attr, v, flags);
      append_part(buffer, size, text);
      return;
    }
    MmHandle target = val_link_target(key, attr);
    // When this link is empty, the le_structure link of the same class supplies the occurrence to
    // show.
    if (!target && attr_is(attr, "sous_struct", "le_item_commun"))
      target = val_link_target(key, bd_class_attr_by_name(attr->owner_class(), "le_structure"));
    if (!target) return;
    BdObjectKey t{};
    bd_key_set(&t, target);
    occurrence(&t);
  }
};

}  // namespace


MetaClassRecord* val_find_class_by_number(uint32_t number) {
  MetaClassRecord* c = bd_class_by_code(number);
  if (!c) err_raise(VAL_ERR_NO_RECORD);
  return c;
}

MetaAttributeRecord* val_find_attribute_by_number(uint32_t number) {
  MetaAttributeRecord* a = bd_class_attr_by_code(nullptr, number);
  if (!a) err_raise(VAL_ERR_NO_RECORD);
  return a;
}

// Scans the whole enumeration table in order; the first record with this caption list wins.
MetaEnumValueRecord* val_find_enum_value_by_id(uint16_t caption_list) {
  for (uint16_t i = 0; i < meta_count(META_T_ENUM); ++i) {
    MetaEnumValueRecord* e = meta_record<MetaEnumValueRecord>(i);
    if (e->caption_list() == caption_list) return e;
  }
  err_raise(VAL_ERR_NO_RECORD);
}

const MetaEnumValueRecord* val_enum_value_of(const MetaAttributeRecord* attr, uint32_t value) {
  MetaList<MetaEnumValueRecord> values = attr->enum_values();
  for (uint16_t i = 0; i < values.size(); ++i)
    if (values[i]->value() == value) return values[i];
  return nullptr;
}

// Bytes are read as unsigned, so a two-byte -1 gives 65535. Any width other than 1 or 2 reads four
// bytes, which the payload must hold.
uint32_t val_enum_number(const MetaTypeRecord* type, const uint8_t* payload) {
  switch (type->width()) {
    case 1: return payload[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, payload, 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, payload, 4);
      return v;
    }
  }
}

void val_class_display_name(const MetaClassRecord* cls, char* buffer, size_t size) {
  display_name(cls->display(), cls->name(), buffer, size);
}

void val_attr_display_name(const MetaAttributeRecord* attr, char* buffer, size_t size) {
  display_name(attr->display(), attr->name(), buffer, size);
}

// The text is complete before the file is touched, so an error raised by the conversion writes no
// token.
void val_write_typed(FileRef file, const void* payload, const MetaTypeRecord* type) {
  if (!type) err_raise(VAL_ERR_NO_TYPE);
  ValToText f = bd_type_to_text_routine(type);
  if (!f) err_raise(VAL_ERR_NO_TO_TEXT);
  char text[VAL_TOKEN_BUFFER];
  f(text, sizeof text, payload);
  file_write_pstring(file, text);
}

void val_read_typed(FileRef file, void* payload, const MetaTypeRecord* type) {
  const MetaRoutineRecord* r = type ? type->from_text() : nullptr;
  // Tested before reading, so a refused type leaves the token unread.
  if (!r || !r->routine()) err_raise(VAL_ERR_NO_TYPE);
  char text[VAL_TOKEN_BUFFER];
  file_read_pstring(file, text);
  reinterpret_cast<ValFromText>(r->routine())(payload, text);
}

// No object, a null object, no link and an empty link all give 0, so callers need only one test.
MmHandle val_link_target(const BdValue* object, const MetaAttributeRecord* link) {
  if (!link || !object || object->null) return 0;
  BdObjectKey out{};
  if (!bd_prog_first(bd_generic_join, object, link, &out)) return 0;
  return out.null ? 0 : bd_key_handle(&out);
}

// A stored name is its parts, each after the first behind the mark, the
// member's kind digit and the mark again; its display form leaves the kind
// digits out.
void val_hierarchy_text(char* buffer, size_t size, const char* name, const char* separator) {
  buffer[0] = '\0';
  char part[2] = {0, 0};
  for (const char* p = name; *p; ++p) {
    if (*p != VAL_HIERARCHY_MARK) {
      part[0] = *p;
      val_text_append(buffer, part, size);
      continue;
    }
    val_text_append(buffer, separator, size);
    // With M as the mark, "A M 3 M B" (without the spaces) becomes "A/B": the first step skips the
    // kind digit, the second the closing mark. Neither moves past the end when the name stops at a
    // mark.
    if (p[1] && p[1] != VAL_HIERARCHY_MARK) ++p;
    if (p[1] == VAL_HIERARCHY_MARK) ++p;
  }
}

// Starts at depth 1, which exempts the given occurrence from the exclusions. The buffer must
// already hold a terminated string, as text is added to it.
void val_designation(char* buffer, const BdValue* occurrence, const BdValue* from, uint16_t flags, size_t size) {
  Designer d{from, flags, size, 1, buffer};
  d.occurrence(occurrence);
}

void val_attribute_text(char* buffer, const BdValue* occurrence, const MetaAttributeRecord* attr, uint16_t flags,
                        size_t size) {
  // Starting at 0 makes the attribute itself depth 1, so the occurrence it links to escapes the
  // exclusions: a link to a projet shows that projet here.
  Designer d{nullptr, flags, size, 0, buffer};
  d.attribute(occurrence, attr);
}
