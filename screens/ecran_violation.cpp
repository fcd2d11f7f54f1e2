#include "screens/ecran_violation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "screens/ecran_internal.h"
#include "windowing/alert.h"

namespace {

// What the report of a load was before the module set it.
void (*g_previous_load_report)(StrmStream&, const char* const*) = nullptr;

// Value texts: the first part alone, the next ones after a separator.
constexpr const char* kCodedFirst = "%0";
constexpr const char* kCodedNext = ", %0";
constexpr const char* kValueFirst = "^0";
constexpr const char* kValueNext = ", ^0";
constexpr const char* kNameSeparator = ", ";

// The last flag word of a class record: set on the member classes of a
// collection that its report names.
constexpr uint16_t kClassNamedFlag = 92;

// ---------------------------------------------------------------- names

std::string list_entry(uint16_t list, uint16_t entry) {
  char text[VIOL_TEXT_BUFFER];
  res_list_string(text, VIOL_TEXT_LIMIT, list, entry);
  return text;
}

// An entry of a display list read as an integer (an empty entry is 0).
int16_t list_number(uint16_t list, uint16_t entry) {
  int16_t n = 0;
  str_to_int(&n, list_entry(list, entry).c_str());
  return n;
}

std::string class_name(const MetaClassRecord* c) { return list_entry(c->display(), VIOL_ENTRY_NAME); }
std::string attr_name(const MetaAttributeRecord* a) { return list_entry(a->display(), VIOL_ENTRY_NAME); }
uint16_t class_variant(const MetaClassRecord* c) {
  return static_cast<uint16_t>(list_number(c->display(), VIOL_ENTRY_CLASS_VARIANT));
}
uint16_t attr_variant(const MetaAttributeRecord* a) {
  return static_cast<uint16_t>(list_number(a->display(), VIOL_ENTRY_ATTR_VARIANT));
}

// Composes a STRING template with the arguments.
template <class... Args>
std::string compose(uint16_t id, const Args&... args) {
  char text[VIOL_TEXT_BUFFER];
  msg_format(text, VIOL_TEXT_LIMIT, res_string(id).c_str(), args...);
  return text;
}

void append_cut(std::string& text, const std::string& more) {
  text += more;
  if (text.size() > VIOL_TEXT_MAX) text.resize(VIOL_TEXT_MAX);
}

std::string decimal(uint16_t n) {
  char text[VIOL_TEXT_BUFFER];
  uint_to_str(text, sizeof text, &n);
  return text;
}

// Key parts that a message names: those whose position is shown.
bool part_shown(const MetaKeyPartRecord* p) { return p->tag() < VAL_KEY_POSITION_LIMIT; }

// The status recorded with a violation, as one of the three operations.
bool being_added(const BdViolation& v) { return v.status == BD_ST_ADDED; }
bool being_deleted(const BdViolation& v) { return v.status == BD_ST_DELETED; }

// ---------------------------------------------------------------- alerts


// A class whose identifier holds two or more keys of links (an occurrence
// that stands between others): all its key parts are named, and while one is
// added only a duplicate of its identifier is worth an alert.
bool linked_identifier(const MetaClassRecord* c) {
  const MetaKeyRecord* id = bd_class_identifier(c);
  if (!id) return false;
  uint16_t links = 0;
  MetaList<MetaKeyPartRecord> parts = id->parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->attribute() && parts[i]->attribute()->keyed_link()) ++links;
  return links >= 2;
}

bool is_identifier(const MetaKeyRecord* k) {
  return k->kind() == META_KEY_IDENTIFIER && k->rank() == 1;
}

// "the same <name>" for one part of a key: the linked class for the key of a link.
std::string same_phrase(const MetaAttributeRecord* a) {
  if (const MetaAttributeRecord* link = a->keyed_link()) {
    const MetaClassRecord* target = link->link() ? link->link()->target() : nullptr;
    if (target) return compose(VIOL_STR_SAME + class_variant(target), class_name(target).c_str());
  }
  return compose(VIOL_STR_SAME + attr_variant(a), attr_name(a).c_str());
}

uint16_t duplicate_alert(const BdViolation& v, char* text) {
  const MetaKeyRecord* k = v.key;
  const MetaClassRecord* c = k->owner_class() ? k->owner_class() : v.cls;
  bool linked = linked_identifier(c);
  if (linked && being_added(v) && !is_identifier(k)) return 0;
  std::string joined;
  MetaList<MetaKeyPartRecord> parts = k->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (!a || (!linked && !part_shown(parts[i]))) continue;
    std::string phrase = same_phrase(a);
    joined = joined.empty() ? phrase : compose(VIOL_STR_AND, joined.c_str(), phrase.c_str());
  }
  msg_format(text, VIOL_TEXT_LIMIT, res_string(VIOL_STR_DUPLICATE + class_variant(c)).c_str(),
             class_name(c).c_str(), joined.c_str());
  return 1;
}

void attribute_alert(uint16_t first, const MetaAttributeRecord* a, char* text) {
  msg_format(text, VIOL_TEXT_LIMIT, res_string(first + attr_variant(a)).c_str(), attr_name(a).c_str());
}

// ---------------------------------------------------------------- value texts

// The attributes the caller leaves out of the value texts.
struct Omitted {
  const MetaAttributeRecord* const* list;
  bool has(const MetaAttributeRecord* a) const {
    for (const MetaAttributeRecord* const* p = list; p && *p; ++p)
      if (*p == a) return true;
    return false;
  }
};

// The text of one part: a coded value by its shown text, anything else as
// the database writes it (a null value adds only the separator).
std::string part_text(const BdIdentEntry& e, bool first) {
  char text[VIOL_TEXT_BUFFER];
  const MetaAttributeRecord* a = e.attribute;
  if (!e.value.null && a->enum_values().size() != 0) {
    const MetaEnumValueRecord* coded = val_enum_value_of(a, val_enum_number(a->type(), e.value.payload()));
    if (coded) {
      std::string shown = list_entry(coded->caption_list(), VIOL_ENTRY_NAME);
      msg_format(text, VIOL_TEXT_LIMIT, first ? kCodedFirst : kCodedNext, shown.c_str());
      return text;
    }
  }
  msg_format(text, VIOL_TEXT_LIMIT, first ? kValueFirst : kValueNext, static_cast<const BdValue*>(&e.value));
  return text;
}

// The text of a block of identifier values; empty for none.
std::string values_text(MmHandle block, const Omitted& omitted) {
  std::string text;
  if (!block) return text;
  uint16_t count = mm_deref_as<BdIdentHeader>(block, 0)->count;
  bool first = true;
  for (uint16_t i = 0; i < count && text.size() < VIOL_TEXT_MAX; ++i) {
    BdIdentEntry e;
    std::memcpy(&e, reinterpret_cast<const BdIdentEntry*>(mm_deref_as<BdIdentHeader>(block, 0) + 1) + i, sizeof e);
    if (omitted.has(e.attribute)) continue;
    append_cut(text, part_text(e, first));
    first = false;
  }
  return text;
}

// ---------------------------------------------------------------- the report

// One violation and where it sorts.
struct Sorted {
  uint16_t class_order;
  uint16_t class_index;  // the class's place in the class table
  uint16_t code;
  int32_t rank;
  BdViolation v;
};

uint16_t class_index(const MetaClassRecord* c) {
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i)
    if (meta_record<MetaClassRecord>(i) == c) return i;
  return UINT16_MAX;
}

// Sorts the list in place: by the classes' display order, then the code,
// then the attribute's display rank or the key's kind. Classes that share a
// display order stay apart (by their place in the class table), so that
// each concept has one header.
void sort_violations() {
  std::vector<Sorted> all;
  uint32_t n = bd_violation_count();
  all.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    Sorted s{};
    bd_violation_get(i, &s.v);
    s.class_order = s.v.cls ? s.v.cls->display_second() : UINT16_MAX;
    s.class_index = class_index(s.v.cls);
    s.code = s.v.code;
    s.rank = s.v.attribute ? list_number(s.v.attribute->display(), VIOL_ENTRY_ATTR_RANK)
             : s.v.key     ? s.v.key->kind()
                           : 0;
    all.push_back(s);
  }
  std::stable_sort(all.begin(), all.end(), [](const Sorted& a, const Sorted& b) {
    if (a.class_order != b.class_order) return a.class_order < b.class_order;
    if (a.class_index != b.class_index) return a.class_index < b.class_index;
    if (a.code != b.code) return a.code < b.code;
    return a.rank < b.rank;
  });
  for (uint32_t i = 0; i < n; ++i) arr_put(bd_work.violations, i, &all[i].v, 1);
}

// The writer of one report: the stream, what it leaves out, the first failure.
struct Report {
  StrmStream& out;
  Omitted omitted;
  uint16_t result = STRM_OK;

  void write(const std::string& text) {
    uint16_t r = strm_write(out, text.c_str());
    if (result == STRM_OK && r != STRM_OK) result = r;
  }
  template <class... Args>
  void line(uint16_t id, const Args&... args) {
    write(compose(id, args...));
  }

  void operation(const BdViolation& v, const std::string& a) {
    line(being_added(v) ? VIOL_STR_ADDING : being_deleted(v) ? VIOL_STR_DELETING : VIOL_STR_MODIFYING, a.c_str());
  }

  void null_value(const BdViolation& v, const std::string& a) {
    line(VIOL_STR_NO_VALUE, attr_name(v.attribute).c_str());
    if (being_added(v)) {
      line(VIOL_STR_ADDING_ID, a.c_str());
      return;
    }
    // What the refused commit would have replaced: the value the database holds now.
    BdValueRoom kept{};
    bd_op(bd_consulter, &v.object, v.attribute, static_cast<BdValue*>(&kept));
    line(VIOL_STR_MODIFYING_NULL, a.c_str(), static_cast<const BdValue*>(&kept));
  }

  void cardinality(const BdViolation& v, const std::string& a) {
    const MetaAttributeRecord* attr = v.attribute;
    bool minimum = v.code == BD_VIOL_MIN;
    if (const MetaLinkRecord* role = attr->link()) {
      line(minimum ? VIOL_STR_MISSING : VIOL_STR_TOO_MANY, class_name(role->target()).c_str());
    } else {
      line(minimum ? VIOL_STR_MISSING_ONE_OF : VIOL_STR_TOO_MANY_OF, member_names(attr->collection()).c_str());
    }
    operation(v, a);
  }

  // The member classes of a collection that are marked for naming, joined.
  static std::string member_names(const MetaCollectionRecord* coll) {
    std::string names;
    if (!coll) return names;
    MetaList<MetaLinkRecord> members = coll->alternatives();
    for (uint16_t i = 0; i < members.size(); ++i) {
      const MetaClassRecord* c = members[i]->owner_class();
      if (!c || !c->number<kClassNamedFlag>()) continue;
      if (!names.empty()) append_cut(names, kNameSeparator);
      append_cut(names, class_name(c));
    }
    return names;
  }

  void duplicate(const BdViolation& v, const std::string& a) {
    std::string parts;
    MetaList<MetaKeyPartRecord> list = v.key->parts();
    for (uint16_t i = 0; i < list.size(); ++i) {
      if (!list[i]->attribute() || !part_shown(list[i])) continue;
      if (!parts.empty()) append_cut(parts, kNameSeparator);
      append_cut(parts, attr_name(list[i]->attribute()));
    }
    line(VIOL_STR_DUPLICATES, parts.c_str());
    std::string b = values_text(v.other_values, omitted);
    if (is_identifier(v.key)) {
      line(being_added(v) ? VIOL_STR_ADDING_ID : VIOL_STR_MODIFYING_ID, a.c_str(), b.c_str());
      return;
    }
    std::string c = values_text(v.key_values, omitted);
    if (being_added(v)) {
      line(VIOL_STR_ADDING_KEY, a.c_str(), b.c_str(), c.c_str(), "");
      return;
    }
    MmHandle fresh = bd_ident_values_build(&v.object, v.key);
    std::string now;
    ErrCode code = err_catch([&] { now = values_text(fresh, omitted); });
    bd_ident_values_free(fresh);
    if (code) err_raise(code);
    line(VIOL_STR_MODIFYING_KEY, a.c_str(), b.c_str(), c.c_str(), now.c_str());
  }

  void other(const BdViolation& v, const std::string& a) {
    if (v.text) {
      char text[VIOL_TEXT_BUFFER] = {};
      v.text(&v, text, VIOL_TEXT_LIMIT, BD_VIOL_TEXT_REPORT);
      write(text);
      return;
    }
    line(v.object_values ? VIOL_STR_UNKNOWN_WHEN : VIOL_STR_UNKNOWN, decimal(v.code).c_str());
    if (v.object_values) operation(v, a);
  }

  void violation(const BdViolation& v) {
    std::string a = values_text(v.object_values, omitted);
    switch (v.code) {
      case BD_VIOL_NULL: null_value(v, a); break;
      case BD_VIOL_MIN:
      case BD_VIOL_MAX: cardinality(v, a); break;
      case BD_VIOL_DUPLICATE: duplicate(v, a); break;
      default: other(v, a); break;
    }
  }
};

// The report of a load, for the classes the loader names: their identifier
// values, which every occurrence of the document shares, are left out.
void report_for_load(StrmStream& out, const char* const* classes) {
  std::vector<const MetaAttributeRecord*> omitted;
  for (const char* const* name = classes; name && *name; ++name) {
    const MetaClassRecord* c = bd_class_by_name(*name);
    const MetaKeyRecord* id = c ? bd_class_identifier(c) : nullptr;
    if (!id) continue;
    MetaList<MetaKeyPartRecord> parts = id->parts();
    for (uint16_t i = 0; i < parts.size(); ++i) {
      const MetaAttributeRecord* a = parts[i]->attribute();
      if (a && !a->keyed_link()) omitted.push_back(a);
    }
  }
  omitted.push_back(nullptr);
  viol_write_report_list(out, omitted.data());
}

}  // namespace

// ---------------------------------------------------------------- alerts

std::string viol_values_text(MmHandle values) { return values_text(values, Omitted{nullptr}); }

uint16_t viol_alert_text(const BdViolation& v, char* text) {
  text[0] = '\0';
  switch (v.code) {
    case BD_VIOL_NULL: attribute_alert(VIOL_STR_NULL, v.attribute, text); return 1;
    case BD_VIOL_MIN: attribute_alert(VIOL_STR_MIN, v.attribute, text); return 1;
    case BD_VIOL_MAX: attribute_alert(VIOL_STR_MAX, v.attribute, text); return 1;
    case BD_VIOL_DUPLICATE: return duplicate_alert(v, text);
    default:
      if (v.text) v.text(&v, text, VIOL_TEXT_LIMIT, BD_VIOL_TEXT_ALERT);
      else res_load_string(text, VIOL_TEXT_LIMIT, VIOL_STR_DATABASE);
      return 1;
  }
}

uint16_t viol_show_alerts(const char* caption) {
  uint16_t shown = 0;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    char text[VIOL_TEXT_BUFFER];
    if (!viol_alert_text(v, text)) continue;
    dlg_alert(caption, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
    ++shown;
  }
  return shown;
}

// ---------------------------------------------------------------- the report

uint16_t viol_write_report_list(StrmStream& out, const MetaAttributeRecord* const* omitted) {
  if (bd_violation_count() == 0) return STRM_OK;
  sort_violations();
  Report report{out, Omitted{omitted}};
  const MetaClassRecord* previous = nullptr;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    if (i == 0 || v.cls != previous) report.line(VIOL_STR_CONCEPT, v.cls ? class_name(v.cls).c_str() : "");
    previous = v.cls;
    report.violation(v);
  }
  return report.result;
}

// ---------------------------------------------------------------- the module

void viol_module_init() {
  g_previous_load_report = doc_violation_report_hook;
  doc_violation_report_hook = report_for_load;
}

void viol_module_term() {
  if (g_previous_load_report) doc_violation_report_hook = g_previous_load_report;
  g_previous_load_report = nullptr;
}
