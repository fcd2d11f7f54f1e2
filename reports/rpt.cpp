/*
 * Builds and resets the parameter record of a report. Each class of the metamodel becomes a
 * concept, and its reportable attributes become descriptors with a kind, captions and sub-columns;
 * the project's own characteristics are then added as text descriptors. A new record gets its
 * concepts first, then its scopes, then its defaults, since the defaults walk the concepts and
 * notify the scopes. Default texts, margins and orders come from resource lists, and a default
 * font shared by the whole program is applied to every descriptor.
 */
#include "reports/rpt.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/prn.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "reports/rpt_schema.h"
#include "reports/rpt_scope.h"

namespace {

// Items of list 1000.
enum DefaultItem : uint16_t {
  // The values are positions in the resource list, counted from 0 (D_TOP is 4), so the order here
  // must follow that list.
  D_NAME, D_DOCUMENT, D_HEADER, D_FOOTER, D_TOP, D_BOTTOM, D_LEFT, D_RIGHT, D_FIRST_PAGE,
  D_HEADER_PAGE, D_CARRIAGE_RETURN, D_LINE_WIDTH,
};
constexpr float kCentimetresPerInch = 2.54f;
constexpr uint16_t kDisplayReportOrder = 3;  // item of a display list
constexpr uint16_t kDisplayPlural = 7;       // item of an attribute's list
constexpr uint16_t kClassPlural = 8;         // item of a class's list

// Filled on first use by rpt_default_font, which hands out a reference: a change made through it
// affects the records and characteristics built later.
GpFontSpec g_default_font;
bool g_default_font_set = false;

float list_real(uint16_t item) {
  float v = 0;
  str_to_real(&v, rpt_list_item(RPT_LIST_DEFAULTS, item).c_str());
  return v;
}
uint16_t list_uint(uint16_t list, uint16_t item) {
  uint32_t v = 0;  // str_to_uint stores 32 bits
  str_to_uint(&v, rpt_list_item(list, item).c_str());
  // Only the low 16 bits are kept: 65539 would come back as 3.
  return static_cast<uint16_t>(v);
}
uint16_t list_bool(uint16_t item) {
  uint16_t v = 0;
  str_to_bool(&v, rpt_list_item(RPT_LIST_DEFAULTS, item).c_str());
  return v;
}

GpFontSpec bold(GpFontSpec f) {
  f.style = static_cast<uint16_t>(f.style | GP_STYLE_BOLD);
  return f;
}

// A descriptor of an attribute with its kind and sub-list, or none (kind 0)
// for an inlined to-one link, which gives its target's attributes instead.
RptColumn column_for(const MetaAttributeRecord* a);

std::vector<RptColumn> identifier_parts(const MetaClassRecord* cls) {
  std::vector<RptColumn> parts;
  const MetaKeyRecord* key = bd_class_identifier(cls);
  if (!key) return parts;
  for (uint16_t i = 0; i < key->parts().size(); ++i) {
    const MetaAttributeRecord* a = key->parts()[i]->attribute();
    if (!a) continue;
    uint16_t code = a->type() ? a->type()->code() : 0;
    // Links in the key are judged by their target alone and skip the reportable test; those
    // leading to the two classes named here are left out.
    if (code == VAL_CONN_1) {
      const MetaClassRecord* t = a->link() ? a->link()->target() : nullptr;
      if (!t || std::strcmp(t->name(), "projet") == 0 || std::strcmp(t->name(), "repres_quills") == 0) continue;
    } else if (!rpt_attr_reportable(a)) {
      continue;
    }
    RptColumn c;
    // The order is the position in the key, not in the result: if the second of three parts is
    // skipped, the others keep 0 and 2.
    c.order = i;
    c.attribute = a;
    parts.push_back(c);
  }
  return parts;
}

uint16_t kind_of(const MetaAttributeRecord* a) {
  const char* cls = a->owner_class()->name();
  // These two attributes are recognised by name before their type is looked at, so they get their
  // special kinds whatever their type code.
  if (std::strcmp(a->name(), "le_noeud_struct") == 0 && std::strcmp(cls, "structure") == 0) return RPT_K_STRUCTURE;
  if (std::strcmp(a->name(), "le_item_commun") == 0 && std::strcmp(cls, "sous_struct") == 0) return RPT_K_COMMON_ITEM;
  switch (a->type() ? a->type()->code() : 0) {
    case VAL_CHOIX: return RPT_K_CHOICE;
    case VAL_CONN_N: return RPT_K_LINK_MANY;
    // Kind 0 marks a link to be inlined: link_columns drops such a column, while add_descriptors
    // replaces it with the target's attributes.
    case VAL_CONN_1: return rpt_link_shown_by_identifier(a) ? RPT_K_LINK_ONE : 0;
    default: return RPT_K_PLAIN;
  }
}

RptColumn column_for(const MetaAttributeRecord* a) {
  RptColumn c;
  c.attribute = a;
  c.kind = kind_of(a);
  if (c.kind == RPT_K_LINK_ONE) c.parts = identifier_parts(a->link()->target());
  return c;
}

std::vector<RptColumn> link_columns(const MetaAttributeRecord* link) {
  std::vector<RptColumn> out;
  size_t n = 0;
  const RptColumnSpec* spec = rpt_link_columns(link, &n);
  const MetaClassRecord* target = link->link() ? link->link()->target() : nullptr;
  // Specified columns whose attribute the target class lacks are passed over, and without a target
  // the result is empty.
  for (size_t i = 0; target && i < n; ++i) {
    const MetaAttributeRecord* a = bd_class_attr_by_name(target, spec[i].attribute);
    if (!a) continue;
    RptColumn c = column_for(a);
    if (c.kind == 0) continue;
    c.percent = spec[i].percent;
    c.order = spec[i].order;
    out.push_back(c);
  }
  // Stable, so columns with equal order stay in the sequence of their specification.
  std::stable_sort(out.begin(), out.end(), [](const RptColumn& x, const RptColumn& y) { return x.order < y.order; });
  return out;
}

RptDescriptor descriptor_for(const MetaAttributeRecord* a, uint16_t kind, const MetaAttributeRecord* parent) {
  RptDescriptor d;
  d.attribute = a;
  d.kind = kind;
  d.parent = parent;
  if (kind == RPT_K_LINK_MANY) d.sub = link_columns(a);
  if (kind == RPT_K_LINK_ONE) d.sub = identifier_parts(a->link()->target());
  return d;
}

// The descriptors of one class's reportable attributes; an inlined to-one
// link adds those of its target (one level), less the attribute leading back.
void add_descriptors(RptConceptEntry* entry, const MetaClassRecord* cls, const MetaAttributeRecord* parent) {
  for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
    const MetaAttributeRecord* a = cls->attributes()[i];
    if (!rpt_attr_reportable(a)) continue;
    // Coming through an inlined link, an attribute that points back to the class that owns the
    // link would only repeat the concept being described.
    if (parent && a->link() && a->link()->target() == parent->owner_class()) continue;
    if (parent && std::strcmp(a->name(), "les_composante") == 0 && std::strcmp(cls->name(), "represent") == 0)
      continue;
    uint16_t kind = kind_of(a);
    if (kind != 0) {
      entry->descriptors.push_back(descriptor_for(a, kind, parent));
    } else if (!parent) {
      add_descriptors(entry, a->link()->target(), a);
    }
  }
}

// The names of the project's characteristics of the class, in ascending
// order of name (an insertion sort: the collation needs a sort that ends
// whatever it answers).
std::vector<std::string> characteristic_names(const MetaClassRecord* cls, const std::vector<MmHandle>& characteristics) {
  const MetaClassRecord* cc = bd_class_by_name("caracter_cplt");
  const MetaAttributeRecord* number = bd_class_attr_by_name(cc, "no_composante");
  const MetaAttributeRecord* name = bd_class_attr_by_name(cc, "nom");
  std::vector<std::string> names;
  for (MmHandle h : characteristics) {
    BdObjectKey k{};
    bd_key_set(&k, h);
    BdValueRoom n{}, v{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&k), number, static_cast<BdValue*>(&n));
    uint32_t code = 0;
    std::memcpy(&code, n.payload(), sizeof code);
    // The number stored with a characteristic is the code of the class it belongs to; those of
    // other classes, or without a number, are ignored.
    if (n.null || code != cls->code()) continue;
    bd_op(bd_consulter, static_cast<const BdValue*>(&k), name, static_cast<BdValue*>(&v));
    MmHandle text = 0;
    std::memcpy(&text, v.payload(), sizeof text);
    if (v.null || !text) continue;
    std::string t = static_cast<const char*>(mm_deref(text, 0));
    // Looks for the place from the end: with "A" and "C" present, "B" starts at 2, passes "C" and
    // goes in at 1. The index stops at 0 whatever the comparison answers, and equal names keep
    // their order of arrival.
    size_t at = names.size();
    while (at > 0 && coll_compare(names[at - 1].c_str(), t.c_str(), 0, 0) > 0) --at;
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), t);
  }
  return names;
}

// The characteristics of each class, in its concept and in the concepts of
// the classes its ROLE attributes lead to, reached through their links.
void add_characteristics(RptParameters* r) {
  const MetaClassRecord* cc = bd_class_by_name("caracter_cplt");
  if (!bd_key_handle(&r->representation) || !cc || !bd_class_attr_by_name(cc, "no_composante") ||
      !bd_class_attr_by_name(cc, "nom"))
    return;
  // Read once and used for every class, since the same occurrences are filtered by class code each
  // time.
  std::vector<MmHandle> characteristics = rpt_model_occurrences(r, cc);
  if (characteristics.empty()) return;
  for (size_t i = 0; i < r->concepts.size(); ++i) {
    const MetaClassRecord* cls = r->concepts[i].cls;
    // Adds descriptors only, never concepts, so the size and positions of the list being walked
    // stay fixed.
    for (const std::string& name : characteristic_names(cls, characteristics)) rpt_characteristic_add(r, cls, name);
  }
}

}  // namespace

// Captions.

std::string rpt_list_item(uint16_t list, uint16_t item) {
  char buffer[VAL_TEXT_BUFFER] = {};
  // An error raised for a missing text becomes an empty string, which the caption code takes as a
  // sign to try its next source.
  ErrCode code = err_catch([&] { res_list_string(buffer, sizeof buffer, list, item); });
  return code ? std::string() : std::string(buffer);
}

std::string rpt_capitalised(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    // Goes through an unsigned byte so that accented characters do not become negative. "DATE
    // DEBUT" comes out as "Date debut".
    uint8_t c = static_cast<uint8_t>(out[i]);
    out[i] = static_cast<char>(i == 0 ? coll_upper_char(c) : coll_lower_char(c));
  }
  return out;
}

std::string rpt_concept_caption(const MetaClassRecord* cls) {
  char buffer[VAL_TEXT_BUFFER];
  val_class_display_name(cls, buffer, sizeof buffer);
  return rpt_capitalised(buffer);
}

std::string rpt_descriptor_caption(const RptDescriptor& d, bool plural) {
  if (d.kind == RPT_K_CHARACTERISTIC) return d.text;
  const MetaAttributeRecord* a = d.attribute;
  // To-one links and common items are captioned after the class they lead to; to-many links and
  // plain attributes use their own list.
  bool link = d.kind == RPT_K_LINK_ONE || d.kind == RPT_K_COMMON_ITEM;
  std::string text;
  if (link && a->link() && a->link()->target()) {
    const MetaClassRecord* t = a->link()->target();
    if (plural) text = rpt_list_item(t->display(), kClassPlural);
    if (text.empty()) text = rpt_list_item(t->display(), 0);
  } else {
    if (plural) text = rpt_list_item(a->display(), kDisplayPlural);
    if (text.empty()) text = rpt_list_item(a->display(), 0);
  }
  // Last resort after the plural and the singular texts: the attribute's own name, so a caption
  // does not depend on the resources being complete.
  if (text.empty()) text = a->name();
  return rpt_capitalised(text);
}

// Building.

GpFontSpec& rpt_default_font() {
  if (!g_default_font_set) {
    g_default_font = gp_font_report_default;
    g_default_font_set = true;
  }
  return g_default_font;
}

// Rebuilds everything from the metamodel, discarding earlier descriptors and their settings.
// Characteristics come last because they are attached by searching the finished concept list.
void rpt_concepts_build(RptParameters* record) {
  record->concepts.clear();
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    RptConceptEntry c;
    c.cls = cls;
    add_descriptors(&c, cls, nullptr);
    record->concepts.push_back(std::move(c));
  }
  add_characteristics(record);
}

void rpt_characteristic_each(RptParameters* r, const MetaClassRecord* cls,
                             const std::function<void(RptConceptEntry&, const MetaAttributeRecord*)>& visit) {
  int32_t own = rpt_concept_find(r, cls);
  if (own < 0) return;
  // The class's own concept comes first, with no link. The same class may then be reached through
  // several role alternatives, and the visitor is called once for each, so it can see one concept
  // more than once.
  visit(r->concepts[static_cast<size_t>(own)], nullptr);
  for (uint16_t a = 0; a < cls->attributes().size(); ++a) {
    const MetaAttributeRecord* role = cls->attributes()[a];
    if (!role->type() || role->type()->code() != VAL_ROLE || !role->collection()) continue;
    MetaList<MetaLinkRecord> alternatives = role->collection()->alternatives();
    for (uint16_t k = 0; k < alternatives.size(); ++k) {
      const MetaAttributeRecord* via = alternatives[k]->attribute();
      // The link attribute of an alternative belongs to the class at the other end, so its owner
      // is the concept to visit.
      int32_t at = via ? rpt_concept_find(r, via->owner_class()) : -1;
      if (at >= 0) visit(r->concepts[static_cast<size_t>(at)], via);
    }
  }
}

void rpt_characteristic_add(RptParameters* r, const MetaClassRecord* cls, const std::string& name) {
  rpt_characteristic_each(r, cls, [&](RptConceptEntry& c, const MetaAttributeRecord* via) {
    c.descriptors.push_back(rpt_characteristic_descriptor(name, via));
  });
}

RptDescriptor rpt_characteristic_descriptor(const std::string& name, const MetaAttributeRecord* parent) {
  RptDescriptor d;
  d.text = name;
  d.kind = RPT_K_CHARACTERISTIC;
  d.flags = RPT_D_PRINTED;
  d.order = RPT_ORDER_CHARACTERISTIC;
  d.parent = parent;
  d.value_font = rpt_default_font();
  d.label_font = bold(rpt_default_font());
  return d;
}

// Compares record pointers, not names, and answers -1 when the class has no concept.
int32_t rpt_concept_find(const RptParameters* record, const MetaClassRecord* cls) {
  for (size_t i = 0; i < record->concepts.size(); ++i)
    if (record->concepts[i].cls == cls) return static_cast<int32_t>(i);
  return -1;
}

// Characteristics share one order value, so it is the stable sort that keeps them in the name
// order in which they were added.
void rpt_sort_descriptors(RptConceptEntry* entry) {
  std::stable_sort(entry->descriptors.begin(), entry->descriptors.end(),
                   [](const RptDescriptor& a, const RptDescriptor& b) { return a.order < b.order; });
}

RptParameters* rpt_new_parameters(const BdObjectKey& representation, uint32_t unit) {
  auto* r = new RptParameters;
  // Errors are caught so that the half-built record can be freed before the error is raised again.
  // On success the caller owns the record and gives it back through rpt_free_parameters.
  ErrCode code = err_catch([&] {
    r->representation = representation;
    r->unit = unit;
    rpt_concepts_build(r);
    rpt_scopes_init(r);
    rpt_set_defaults(r);
  });
  if (code) {
    rpt_free_parameters(r);
    err_raise(code);
  }
  return r;
}

void rpt_free_parameters(RptParameters* record) {
  if (!record) return;
  if (record->file) file_free(record->file);
  prn_free_printer(record->printer);
  delete record;
}

void rpt_record_defaults(RptParameters* r) {
  r->name = rpt_list_item(RPT_LIST_DEFAULTS, D_NAME);
  r->document_name = rpt_list_item(RPT_LIST_DEFAULTS, D_DOCUMENT);
  r->header_code = rpt_list_item(RPT_LIST_DEFAULTS, D_HEADER);
  r->footer_code = rpt_list_item(RPT_LIST_DEFAULTS, D_FOOTER);
  float* margins[] = {&r->top, &r->bottom, &r->left, &r->right};
  const uint16_t items[] = {D_TOP, D_BOTTOM, D_LEFT, D_RIGHT};
  for (int i = 0; i < 4; ++i) {
    *margins[i] = list_real(items[i]);
    // The list holds margins in inches; for another unit 0.5 becomes 1.27.
    if (r->unit != RPT_UNIT_INCH) *margins[i] *= kCentimetresPerInch;
  }
  r->first_page = list_uint(RPT_LIST_DEFAULTS, D_FIRST_PAGE);
  r->header_page = list_bool(D_HEADER_PAGE);
  r->carriage_return = list_bool(D_CARRIAGE_RETURN);
  r->line_width = list_uint(RPT_LIST_DEFAULTS, D_LINE_WIDTH);
  r->flags = RPT_UNTITLED;
  prn_free_printer(r->printer);
  // Cleared before a new printer is requested: if that request raises an error, the record does
  // not keep a freed handle that rpt_free_parameters would free again.
  r->printer = 0;
  prn_default_printer(&r->printer);
  r->header_text.clear();
  r->footer_text.clear();
  r->scope = 0;
  r->contents_dialog = 0;
}

// Overwrites the fonts of every descriptor, including any chosen one by one. Headers, footers and
// labels get the bold variant, values and the header page the font as given.
void rpt_apply_default_font(RptParameters* r, const GpFontSpec& font) {
  r->header_font = bold(font);
  r->footer_font = bold(font);
  r->header_page_font = font;
  for (RptConceptEntry& c : r->concepts) {
    for (RptDescriptor& d : c.descriptors) {
      d.value_font = font;
      d.label_font = bold(font);
    }
  }
}

void rpt_set_defaults(RptParameters* r) {
  rpt_record_defaults(r);
  for (RptConceptEntry& c : r->concepts) {
    // Whether the concept is in scope survives a reset; its other flags are replaced by the
    // new-page default.
    c.flags = static_cast<uint16_t>((c.flags & RPT_C_IN_SCOPE) | RPT_C_NEW_PAGE);
    c.order = list_uint(c.cls->display(), kDisplayReportOrder);
    for (RptDescriptor& d : c.descriptors) {
      d.flags = RPT_D_PRINTED;
      // A characteristic has no attribute behind it, so there is no list to read and it takes the
      // fixed order.
      d.order = d.kind == RPT_K_CHARACTERISTIC ? RPT_ORDER_CHARACTERISTIC
                                               : list_uint(d.attribute->display(), kDisplayReportOrder);
    }
    // Has to follow the loop, which has just given the descriptors the orders sorted on here.
    rpt_sort_descriptors(&c);
  }
  rpt_apply_default_font(r, rpt_default_font());
  // Sent last, when the concepts already have their new orders.
  rpt_scope_send_all(r, RPT_SCOPE_SET_ORDER);
}
