// The update engine's two tables: what it may do with each attribute of the
// schema (the capabilities) and with each project-level class or kind of
// occurrence (the concepts). Both are derived from the loaded schema, then
// adjusted by the static lists and rows below, which are the engine's rules
// on the repository's classes.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "foundation/res.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"

namespace {

// Builds the rule tables that tell the update engine how to treat each attribute and each class or
// kind of occurrence. upd_capabilities_build derives one entry per attribute, applies the static
// lists in order and lets the options decide last. upd_concepts_build then orders the project
// classes, which needs those capabilities in the current context, lays the rows over them and adds
// the sub-concepts. Later lookups go through upd_capability_of and upd_concept_for, and the latter
// reads the occurrence itself to choose its sub-concept. The attribute index is shared by the
// whole process, while the capability table belongs to the context.
constexpr const char* kProjectOwner = "VKP";
constexpr const char* kProductData = "repres_quills";

bool named(const MetaAttributeRecord* a, const char* name) { return std::strcmp(a->name(), name) == 0; }
bool is_polymorphic(const MetaAttributeRecord* a) { return a->collection() != nullptr; }
bool is_type_of_polymorphic(const MetaAttributeRecord* a) { return a->discriminates() != nullptr; }

// A key attribute is first followed to the link it belongs to, so both the link to projet and the
// attribute holding its key are recognised.
bool is_project_link(const MetaAttributeRecord* a) {
  const MetaAttributeRecord* link = a->keyed_link() ? a->keyed_link() : a;
  return link->link() && link->link()->target() && std::strcmp(link->link()->target()->name(), "projet") == 0;
}

// A null link counts as not to-one, so callers may pass an absent inverse.
bool link_is_to_one(const MetaLinkRecord* l) { return l && l->max() == 1; }

// The position of an attribute within its class, plus one: its bit number.
uint8_t bit_number(const MetaAttributeRecord* a) {
  const MetaClassRecord* cls = a->owner_class();
  if (!cls) return 0;
  for (uint16_t i = 0; i < cls->attributes().size(); ++i)
    if (cls->attributes()[i] == a) return static_cast<uint8_t>(i + 1);
  return 0;
}

// True when the attribute is part of the rank 1 unique key of its own class; being part of another
// class's key does not count.
bool is_internal_key(const MetaAttributeRecord* a) {
  for (uint16_t i = 0; i < a->key_parts().size(); ++i) {
    const MetaKeyRecord* k = a->key_parts()[i]->key();
    if (k && k->kind() == META_KEY_UNIQUE_ID && k->rank() == 1 && k->owner_class() == a->owner_class()) return true;
  }
  return false;
}

// Works out the default rules from the schema alone, before the static lists correct them. For
// instance, a to-one project link to projet is carried, transferable and writable on add, but not
// on modify, and it is not compared.
UpdCapability derive(const MetaAttributeRecord* a) {
  UpdCapability c{};
  c.attr = a;
  bool link = a->link() || is_polymorphic(a);
  // An attribute made of components is not treated as project-level, so it gets no bit number and
  // none of the write flags.
  bool project = a->owner_class() && std::strcmp(a->owner_class()->owner(), kProjectOwner) == 0 &&
                 a->components().size() == 0;
  // A polymorphic attribute counts as to-one without a test on its maximum, as it has no single
  // link to ask.
  bool to_one = project && ((a->link() && link_is_to_one(a->link())) || (is_polymorphic(a)));
  c.bit = project ? bit_number(a) : 0;
  if (link) c.flags |= UPD_C_LINK;
  if (to_one) c.flags |= UPD_C_TO_ONE;
  // Plain values and to-one links are carried by default. A to-many link is carried only if list
  // L1 names it.
  if (to_one || (project && !link)) c.flags |= UPD_C_CARRIED | UPD_C_TRANSFERABLE;
  if (project) c.flags |= UPD_C_PROJECT;
  if (a->type() && a->type()->by_reference()) c.flags |= UPD_C_BY_REFERENCE;
  bool poly = is_polymorphic(a) || is_type_of_polymorphic(a);
  // Tests the bit and not the project flag, so an attribute without a number is never writable.
  // The creation date, est_quillstar and the link to projet may be written on add only, by the
  // looser test that follows.
  if (c.bit && !poly && !named(a, "est_quillstar") && !named(a, "date_creation") && !is_project_link(a))
    c.flags |= UPD_C_WRITE_MODIFY;
  if (c.bit && !poly) c.flags |= UPD_C_WRITE_ADD;
  // The link to the user-defined values has a different name on projet than on the other classes.
  bool user_values = a->owner_class() && (std::strcmp(a->owner_class()->name(), "projet") == 0
                                              ? named(a, "les_val_car_cplt_cc")
                                              : named(a, "les_val_car_cplt"));
  if (user_values) c.flags |= UPD_C_USER_VALUES | UPD_C_FOLLOW_ALL;
  // A link owns its targets when each target points back to one object only. The links of projet
  // are left out here, and list L5 names those that do own.
  if (a->link() && a->owner_class() && std::strcmp(a->owner_class()->name(), "projet") != 0 &&
      !is_polymorphic(a) && a->link()->inverse() && link_is_to_one(a->link()->inverse()))
    c.a |= UPD_A_OWNING;
  // To-many project links are compared as well; only the creation date, the link to projet and the
  // internal key are left out.
  if (project && !named(a, "date_creation") && !is_project_link(a) && !is_internal_key(a)) c.a |= UPD_A_COMPARED;
  if (named(a, "date_modif")) c.a |= UPD_A_DATE_MODIF;
  if (project && link && to_one && !is_project_link(a)) c.a |= UPD_A_SINGLE_REF;
  // Decided before the static lists run. L11 clears only the compared bit, so the sequence
  // attributes it names keep the shown bit set here.
  if ((c.a & UPD_A_COMPARED) && !named(a, "notice")) c.a |= UPD_A_SHOWN;
  return c;
}

// The static lists: each names attributes by class and sets or clears one bit.
struct ListEntry {
  const char* cls;
  const char* attrs;  // blank-separated
};
enum class Field { flags, a, b };
// One rule: the bits to set or clear in one of the three capability fields. The bit value may
// combine several flags, as in L1, and they are then changed together.
struct StaticList {
  Field field;
  uint16_t bit;
  bool set;
  std::vector<ListEntry> entries;
};

// Built on the first call and kept for later ones. The lists run from top to bottom, so when two
// of them touch the same bit of the same attribute, the later one wins. A class or attribute name
// that the schema lacks is skipped without an error.
const std::vector<StaticList>& static_lists() {
  // The lists override derive in both directions. For example, les_val_car_cplt gets follow-all on
  // every class but projet, and L10 takes it away again for caracter_cplt alone.
  static const std::vector<StaticList> lists = {
      {Field::flags, UPD_C_CARRIED | UPD_C_TRANSFERABLE, true,  // L1
       {{"represent", "les_composante"},
        {"composante", "les_caract le_structure"},
        {"categ_comp", "les_composante"},
        {"categ_corresp", "les_correspond"},
        {"noeud_struct", "les_sous_struct_fils"},
        {"sous_struct", "le_domaine le_item_commun le_structure"},
        {"item_commun", "le_domaine"},
        {"domaine", "le_type_base les_valeur_dom"},
        {"caract", "le_item_commun le_domaine"},
        {"caracter_cplt", "le_domaine"}}},
      {Field::flags, UPD_C_WRITE_MODIFY, false,  // L2
       {{"autre_repres", "cle"},
        {"repres_quills", "cle mot_passe_lec mot_passe_maj mp_prem_sauve est_diagramme"},
        {"categ_comp", "struct_itc date_modif"},
        {"projet", "mot_passe_lec mot_passe_maj mp_prem_sauve cle"},
        {"categ_corresp", "date_modif"},
        {"caracter_cplt", "sequence"}}},
      {Field::flags, UPD_C_FOLLOW_ALL, true,  // L3
       {{"composante", "les_caract le_categ_comp les_correspond_orig"},
        {"correspond", "le_categ_corresp"},
        {"domaine", "les_valeur_dom"},
        {"noeud_struct", "les_sous_struct_fils"},
        {"represent",
         "les_composante le_role les_repres_item_c les_repres_type les_repres_comp les_repres_dom "
         "les_repres_struct les_repres_rep_pres"},
        {"sous_struct", "le_noeud_struct"},
        {"structure", "le_noeud_struct"},
        {"projet",
         "les_domaine les_item_commun les_represent les_structure les_type_base les_categ_corresp "
         "les_categ_comp les_caracter_cplt"},
        {"caracter_cplt", "le_domaine"},
        {"val_car_cplt", "le_caracter_cplt"}}},
      {Field::a, UPD_A_OWNING, false,  // L4
       {{"composante", "les_repres_comp les_correspond_desti"},
        {"domaine", "les_repres_dom"},
        {"type_base", "les_repres_type"},
        {"item_commun", "les_repres_item_c"},
        {"structure", "les_repres_struct"},
        {"represent", "les_repres_rep_pres"},
        {"categ_comp", "les_composante"},
        {"categ_corresp", "les_correspond"}}},
      {Field::a, UPD_A_OWNING, true,  // L5
       {{"projet", "les_categ_comp les_categ_corresp les_domaine les_item_commun les_represent les_structure "
                   "les_type_base"}}},
      {Field::a, UPD_A_CASCADE, true,  // L6
       {{"composante", "les_caract les_correspond_desti les_correspond_orig"},
        {"domaine", "les_valeur_dom"},
        {"noeud_struct", "les_sous_struct_fils"},
        {"represent", "le_role les_composante"},
        {"structure", "le_noeud_struct"},
        {"sous_struct", "le_noeud_struct"}}},
      {Field::b, UPD_B_PARENT, true,  // L7
       {{"caract", "le_composante"},
        {"composante", "le_represent"},
        {"sous_struct", "le_noeud_struct_pere"},
        {"noeud_struct", "le_role"},
        {"valeur_dom", "le_domaine"},
        {"val_car_cplt", "le_choix"}}},
      {Field::a, UPD_A_FOLLOW_SELECTED, true,  // L8
       {{"represent", "les_val_car_cplt le_projet les_composante le_role"},
        {"composante", "les_val_car_cplt les_caract le_structure le_categ_comp les_correspond_orig"},
        {"correspond", "les_val_car_cplt le_categ_corresp"},
        {"categ_corresp", "les_val_car_cplt"},
        {"categ_comp", "les_val_car_cplt"},
        {"caract", "les_val_car_cplt le_item_commun le_domaine"},
        {"domaine", "les_val_car_cplt le_projet le_type_base les_valeur_dom"},
        {"item_commun", "les_val_car_cplt le_projet le_domaine"},
        {"structure", "les_val_car_cplt le_projet le_noeud_struct"},
        {"sous_struct", "les_val_car_cplt le_noeud_struct le_item_commun le_domaine"},
        {"type_base", "les_val_car_cplt le_projet"},
        {"caracter_cplt", "le_domaine"},
        {"val_car_cplt", "le_caracter_cplt"},
        {"noeud_struct", "les_sous_struct_fils"}}},
      {Field::flags, UPD_C_WRITE_ADD, true, {{"val_car_cplt", "type_choix le_choix"}}},  // L9
      {Field::flags, UPD_C_FOLLOW_ALL, false, {{"caracter_cplt", "les_val_car_cplt"}}},  // L10
      {Field::a, UPD_A_COMPARED, false, {{"sous_struct", "sequence"}, {"caract", "sequence"}}},  // L11
  };
  return lists;
}

// Maps an attribute to its position in the capability table. Positions are stored instead of
// pointers, so the index stays usable when a rebuilt table replaces the old one.
std::unordered_map<const MetaAttributeRecord*, uint32_t>& capability_index() {
  static std::unordered_map<const MetaAttributeRecord*, uint32_t> index;
  return index;
}

void apply(UpdCapability& c, const StaticList& list) {
  switch (list.field) {
    case Field::flags: c.flags = list.set ? (c.flags | list.bit) : (c.flags & ~list.bit); break;
    case Field::a: c.a = static_cast<uint8_t>(list.set ? (c.a | list.bit) : (c.a & ~list.bit)); break;
    case Field::b: c.b = static_cast<uint8_t>(list.set ? (c.b | list.bit) : (c.b & ~list.bit)); break;
  }
}

// The concept rows: per direction six letters a m d c s r, a dash for a
// flag that is clear.
struct ConceptRow {
  const char* cls;
  const char* dirs[3];
  uint16_t in_report;
  uint8_t rank;
  const char* parent;
  uint16_t key, ident, always, selectable;
};
// The letters stand at fixed places, so "am-csr" means add, modify, compared, selected and
// replace, with delete off. The order of the rows does not matter, since positions come from
// order_by_references.
constexpr ConceptRow kConceptRows[] = {
    {"projet", {"----sr", "-m--sr", "-m--sr"}, 1, 0, nullptr, 0, 0, 0, 0},
    {"represent", {"------", "------", "------"}, 1, 0, nullptr, 1, 1, 0, 1},
    {"autre_repres", {"am--s-", "am--s-", "am--s-"}, 0, 0, nullptr, 1, 1, 0, 0},
    {"repres_quills", {"am--s-", "am--s-", "am--s-"}, 0, 0, nullptr, 1, 1, 0, 0},
    {"structure", {"am-cs-", "am-cs-", "am-cs-"}, 1, 4, nullptr, 1, 1, 0, 1},
    {"domaine", {"am-csr", "am-csr", "am-csr"}, 1, 2, nullptr, 1, 1, 0, 1},
    {"type_base", {"am-cs-", "am-cs-", "am-cs-"}, 1, 1, nullptr, 1, 1, 0, 1},
    {"item_commun", {"am-cs-", "am-cs-", "am-cs-"}, 1, 3, nullptr, 1, 1, 0, 1},
    {"valeur_dom", {"amd-s-", "amd-s-", "amd-s-"}, 1, 0, "domaine", 1, 1, 0, 0},
    {"noeud_struct", {"amd-sr", "amd-sr", "amd-sr"}, 0, 0, "structure", 1, 1, 0, 0},
    {"sous_struct", {"amd-s-", "amd-s-", "amd-s-"}, 1, 0, "structure", 1, 0, 0, 0},
    {"categ_comp", {"am----", "am----", "am----"}, 1, 5, nullptr, 1, 1, 0, 0},
    {"composante", {"am----", "am----", "am----"}, 1, 0, nullptr, 1, 1, 0, 0},
    {"caract", {"amd---", "amd---", "amd---"}, 1, 0, nullptr, 1, 1, 0, 0},
    {"categ_corresp", {"am--s-", "am----", "am--s-"}, 1, 6, nullptr, 1, 1, 0, 0},
    {"correspond", {"am--s-", "am----", "am--s-"}, 1, 0, nullptr, 1, 1, 0, 0},
    {"repres_item_c", {"amd-s-", "amd---", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"repres_type", {"amd-s-", "------", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"repres_comp", {"amd-s-", "------", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"repres_dom", {"amd-s-", "------", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"repres_struct", {"amd-s-", "------", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"repres_rep", {"amd-s-", "------", "amd-s-"}, 0, 0, nullptr, 1, 1, 1, 0},
    {"caracter_cplt", {"amd-s-", "amd-s-", "amd-s-"}, 1, 0, nullptr, 1, 1, 0, 0},
    {"val_car_cplt", {"amd-s-", "amd-s-", "amd-s-"}, 1, 0, nullptr, 1, 1, 1, 0},
};

// The rules for one kind of occurrence within a class. The parents are given per direction as row
// numbers of the table below, and upd_concepts_build turns them into positions.
struct SubConceptRow {
  const char* cls;
  const char* dirs[3];
  uint16_t key, ident, always;
  int16_t parents[3];  // sub-concepts; -2 the data structure class; -1 none
};
// The row number is the sub-concept's number. resolve returns these numbers as literals, the
// parents refer to them, and upd_concept_name uses them as list items, so a row cannot be moved or
// inserted without changing all three.
constexpr SubConceptRow kSubConceptRows[] = {
    {"represent", {"am--sr", "------", "------"}, 1, 0, 0, {-1, -1, -1}},
    {"represent", {"------", "amd-sr", "------"}, 1, 0, 0, {-1, -1, -1}},
    {"represent", {"------", "------", "am--sr"}, 1, 0, 0, {-1, -1, -1}},
    {"represent", {"am--s-", "am--s-", "am--s-"}, 1, 1, 0, {-1, -1, -1}},
    {"composante", {"amd-s-", "amd-s-", "amd-s-"}, 1, 1, 0, {3, 3, 3}},
    {"composante", {"amd-sr", "amd-sr", "amd-sr"}, 1, 1, 0, {0, 1, 2}},
    {"correspond", {"amd-s-", "------", "amd-s-"}, 1, 1, 0, {-1, -1, -1}},
    {"correspond", {"am--s-", "------", "am--s-"}, 1, 1, 0, {-1, -1, -1}},
    {"categ_comp", {"am--s-", "am--s-", "am--s-"}, 1, 0, 0, {-1, -1, -1}},
    {"categ_comp", {"am-cs-", "am-cs-", "am-cs-"}, 1, 1, 0, {-1, -1, -1}},
    {"categ_corresp", {"am--s-", "am----", "am--s-"}, 1, 0, 0, {-1, -1, -1}},
    {"categ_corresp", {"am-cs-", "am-cs-", "am-cs-"}, 1, 1, 0, {-1, -1, -1}},
    {"caract", {"amd-s-", "amd-s-", "amd-s-"}, 1, 1, 0, {0, 1, 2}},
    {"caract", {"amd-s-", "amd-s-", "amd-s-"}, 1, 1, 0, {3, 3, 3}},
    {"noeud_struct", {"amd-sr", "amd-sr", "amd-sr"}, 1, 1, 0, {-2, -2, -2}},
    {"noeud_struct", {"amd-sr", "amd-sr", "amd-sr"}, 1, 0, 0, {14, 14, 14}},
};

// Reads exactly six places, so a shorter string must not be passed. A letter counts only in its
// own place. The parent stays -1 until upd_concepts_build knows the positions.
UpdOptionBlock block_of(const char* letters) {
  UpdOptionBlock b{};
  b.add = letters[0] == 'a';
  b.modify = letters[1] == 'm';
  b.del = letters[2] == 'd';
  b.compared = letters[3] == 'c';
  b.selected = letters[4] == 's';
  b.replace = letters[5] == 'r';
  b.parent = -1;
  return b;
}

// Returns null when the class has no rank 1 key of that kind, so the internal_key and ident of a
// descriptor may be null.
const MetaKeyRecord* key_of(const MetaClassRecord* cls, int16_t kind) {
  for (uint16_t i = 0; i < cls->keys().size(); ++i) {
    const MetaKeyRecord* k = cls->keys()[i];
    if (k->kind() == kind && k->rank() == 1) return k;
  }
  return nullptr;
}

// Orders the classes so that each comes after the classes its project-level
// to-one links point to; a cycle keeps the order it has.
void order_by_references(std::vector<UpdConceptDescriptor>& d) {
  std::vector<UpdConceptDescriptor> done;
  std::vector<bool> placed(d.size(), false);
  auto ready = [&](size_t i) {
    const MetaClassRecord* cls = d[i].cls;
    for (uint16_t a = 0; a < cls->attributes().size(); ++a) {
      const MetaAttributeRecord* attr = cls->attributes()[a];
      const UpdCapability* c = upd_capability_of(attr);
      // Links to projet and polymorphic attributes impose no order. Without a capability table
      // every attribute is skipped here, and the classes would simply keep the schema's order.
      if (!c || !(c->flags & UPD_C_TO_ONE) || !attr->link() || is_project_link(attr)) continue;
      const MetaClassRecord* target = attr->link()->target();
      for (size_t j = 0; j < d.size(); ++j)
        if (!placed[j] && j != i && d[j].cls == target) return false;
    }
    return true;
  };
  for (size_t n = 0; n < d.size(); ++n) {
    size_t pick = d.size();
    for (size_t i = 0; i < d.size() && pick == d.size(); ++i)
      if (!placed[i] && ready(i)) pick = i;
    // Reached when no remaining class is ready, which means a cycle. Taking the first one left
    // guarantees that each round places a class and that pick is a valid index.
    for (size_t i = 0; i < d.size() && pick == d.size(); ++i)
      if (!placed[i]) pick = i;
    placed[pick] = true;
    done.push_back(d[pick]);
  }
  d = std::move(done);
}

// An unknown attribute and a null value both read as false, so an unset est_quillstar means an
// ordinary category.
bool read_bool(const BdObjectKey& o, const char* cls, const char* attr) {
  const MetaAttributeRecord* a = repo_attr(cls, attr);
  return a && !shell_is_null(&o, a) && shell_read_bool(&o, a);
}

// The result starts as null, so an attribute missing from the schema gives the same answer as an
// empty link.
BdObjectKey read_link(const BdObjectKey& o, const char* cls, const char* attr) {
  BdObjectKey out{};
  out.null = 1;
  const MetaAttributeRecord* a = repo_attr(cls, attr);
  if (a) shell_read_link(&o, a, &out);
  return out;
}

// Compares the first four bytes of the key. A null key equals nothing, not even another null key.
bool same_object(const BdObjectKey& a, const BdObjectKey& b) {
  return !a.null && !b.null && std::memcmp(a.payload(), b.payload(), 4) == 0;
}

// The sub-concept of an occurrence of a class that has kinds; -1 none.
int16_t resolve(const UpdConceptTable& t, const char* cls, uint8_t direction, const BdObjectKey& o) {
  if (std::strcmp(cls, "represent") == 0) {
    BdObjectKey role = read_link(o, "represent", "le_role");
    const MetaClassRecord* role_class = role.null ? nullptr : bd_obj_class(&role);
    // Without a role the type text decides: any other type is sub-concept 3, while product data
    // with no role object raises UPD_ERR_NO_PRODUCT_DATA.
    if (role.null) {
      char type[64] = "";
      const MetaAttributeRecord* a = repo_attr("represent", "type_role");
      if (a && !shell_is_null(&o, a)) shell_read_text(&o, a, type, sizeof type);
      if (std::strcmp(type, kProductData) != 0) return 3;
      err_raise(UPD_ERR_NO_PRODUCT_DATA);
    }
    if (std::strcmp(role_class->name(), kProductData) != 0) return 3;
    // From model to repository the diagram's representation is 0 and any other product data is 1,
    // whose row for this direction has every flag off.
    if (direction == UPD_MODEL_TO_REPOSITORY) return read_bool(role, kProductData, "est_diagramme") ? 0 : 1;
    // Here the current representation is 0, with all flags off for this direction, and the others
    // are 1, which may be added, modified and deleted. The current keys must therefore be set
    // before occurrences are resolved.
    if (direction == UPD_REPOSITORY_TO_MODEL)
      return same_object(o, t.source_current) || same_object(o, t.target_current) ? 0 : 1;
    return 2;
  }
  if (std::strcmp(cls, "composante") == 0) {
    BdObjectKey cat = read_link(o, "composante", "le_categ_comp");
    return !cat.null && read_bool(cat, "categ_comp", "est_quillstar") ? 5 : 4;
  }
  if (std::strcmp(cls, "caract") == 0) {
    BdObjectKey comp = read_link(o, "caract", "le_composante");
    // With no component the null key is passed on as the category, so the characteristic falls to
    // 13, the ordinary kind.
    BdObjectKey cat = comp.null ? comp : read_link(comp, "composante", "le_categ_comp");
    return !cat.null && read_bool(cat, "categ_comp", "est_quillstar") ? 12 : 13;
  }
  if (std::strcmp(cls, "categ_comp") == 0) return read_bool(o, "categ_comp", "est_quillstar") ? 8 : 9;
  if (std::strcmp(cls, "correspond") == 0) {
    BdObjectKey cat = read_link(o, "correspond", "le_categ_corresp");
    return !cat.null && read_bool(cat, "categ_corresp", "est_quillstar") ? 6 : 7;
  }
  if (std::strcmp(cls, "categ_corresp") == 0) return read_bool(o, "categ_corresp", "est_quillstar") ? 10 : 11;
  if (std::strcmp(cls, "noeud_struct") == 0) {
    BdObjectKey role = read_link(o, "noeud_struct", "le_role");
    const MetaClassRecord* rc = role.null ? nullptr : bd_obj_class(&role);
    // A node whose role is a structure is 14, with the structure class as parent. Any other node,
    // including one without a role, is 15, whose parent is 14.
    return rc && std::strcmp(rc->name(), "structure") == 0 ? 14 : 15;
  }
  return -1;
}

}  // namespace

// Sets of attributes.

void UpdDescriptorSet::set(uint16_t n) {
  // Number 10 sets bit 2 of byte 1, which is mask 4. Numbers at or beyond UPD_SET_BITS are
  // ignored.
  if (n < UPD_SET_BITS) bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1u << (n % 8)));
}
void UpdDescriptorSet::clear(uint16_t n) {
  if (n < UPD_SET_BITS) bits[n / 8] = static_cast<uint8_t>(bits[n / 8] & ~(1u << (n % 8)));
}
// A number out of range reads as not set, which matches set and clear ignoring it.
bool UpdDescriptorSet::test(uint16_t n) const { return n < UPD_SET_BITS && (bits[n / 8] >> (n % 8)) & 1; }
void UpdDescriptorSet::clear_all() { std::memset(bits, 0, sizeof bits); }
void UpdDescriptorSet::set_all() { std::memset(bits, 0xFF, sizeof bits); }
bool UpdDescriptorSet::any() const {
  for (uint8_t b : bits)
    if (b) return true;
  return false;
}

// Capabilities.

void upd_capabilities_build(std::vector<UpdCapability>* out, const UpdOptions& options) {
  // The new table is filled here and moved into place at the end, so an error on the way leaves
  // the caller's table as it was. The move makes earlier pointers from upd_capability_of unusable.
  std::vector<UpdCapability> table;
  auto& index = capability_index();
  index.clear();
  for (uint16_t i = 0; i < meta_count(META_T_ATTRIBUTE); ++i) {
    const MetaAttributeRecord* a = meta_record<MetaAttributeRecord>(i);
    // Must be recorded before the push, while the table's size is still the position this
    // attribute will take.
    index[a] = static_cast<uint32_t>(table.size());
    table.push_back(derive(a));
  }
  for (const StaticList& list : static_lists()) {
    for (const ListEntry& e : list.entries) {
      const MetaClassRecord* cls = repo_class(e.cls);
      if (!cls) continue;
      std::string names = e.attrs;
      size_t at = 0;
      // Cuts the list at each blank. The last name has no blank after it, so its end is set to the
      // length, and the next start then lies past the end and stops the loop.
      while (at < names.size()) {
        size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        const MetaAttributeRecord* a = bd_class_attr_by_name(cls, names.substr(at, end - at).c_str());
        if (a) apply(table[index[a]], list);
        at = end + 1;
      }
    }
  }
  // These two attributes are marked for special handling through the hook field; all others keep
  // 0.
  static constexpr const char* kHooked[][2] = {{"repres_quills", "est_diagramme"}, {"caracter_cplt", "sequence"}};
  for (const auto& hooked : kHooked) {
    const MetaAttributeRecord* a = repo_attr(hooked[0], hooked[1]);
    if (a) table[index[a]].hook = 1;
  }
  // Runs after the static lists, so the options have the last word. An internal key that L2 closed
  // to modification is opened again when rewrite_keys is on.
  for (UpdCapability& c : table) {
    if (!(c.flags & UPD_C_PROJECT)) continue;
    // With comments left out, notice loses its transfer and write flags but keeps the compared bit
    // that derive gave it.
    if (named(c.attr, "notice")) {
      constexpr uint16_t bits = UPD_C_CARRIED | UPD_C_TRANSFERABLE | UPD_C_WRITE_MODIFY | UPD_C_WRITE_ADD;
      c.flags = options.include_comments ? (c.flags | bits) : (c.flags & ~bits);
    }
    if (is_internal_key(c.attr))
      c.flags = options.rewrite_keys ? (c.flags | UPD_C_WRITE_MODIFY) : (c.flags & ~UPD_C_WRITE_MODIFY);
  }
  *out = std::move(table);
}

// Returns null when there is no context, when the attribute is not indexed or when its position
// lies beyond the context's table. The pointer is good only until that table is built again.
const UpdCapability* upd_capability_of(const MetaAttributeRecord* attr) {
  UpdContext* c = upd_context();
  auto& index = capability_index();
  auto at = index.find(attr);
  if (!c || at == index.end() || at->second >= c->capabilities.size()) return nullptr;
  return &c->capabilities[at->second];
}

// Concepts.

void upd_concepts_build(UpdConceptTable* out) {
  // Works in stages that depend on each other: the classes are ordered, the rows applied, the
  // sub-concepts inserted, the positions numbered, and the parents resolved from those positions
  // last.
  std::vector<UpdConceptDescriptor> d;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    if (std::strcmp(cls->owner(), kProjectOwner) != 0) continue;
    UpdConceptDescriptor c{};
    c.cls = cls;
    c.class_descriptor = -1;
    c.sub_concept = -1;
    c.internal_key = key_of(cls, META_KEY_UNIQUE_ID);
    c.ident = key_of(cls, META_KEY_IDENTIFIER);
    // Defaults for a class without a row: it is matched by both keys, all its option flags are off
    // and it has no parent.
    c.match_key = c.match_ident = 1;
    for (UpdOptionBlock& b : c.blocks) b.parent = -1;
    d.push_back(c);
  }
  order_by_references(d);
  for (const ConceptRow& row : kConceptRows) {
    for (UpdConceptDescriptor& c : d) {
      if (std::strcmp(c.cls->name(), row.cls) != 0) continue;
      for (int k = 0; k < 3; ++k) c.blocks[k] = block_of(row.dirs[k]);
      c.in_report = row.in_report;
      c.options_rank = row.rank;
      c.match_key = row.key;
      c.match_ident = row.ident;
      c.always_ident = row.always;
      c.selectable = row.selectable;
    }
  }
  // Sub-concepts follow their class, in row order.
  std::vector<UpdConceptDescriptor> all;
  for (const UpdConceptDescriptor& c : d) {
    all.push_back(c);
    for (int16_t s = 0; s < static_cast<int16_t>(std::size(kSubConceptRows)); ++s) {
      const SubConceptRow& row = kSubConceptRows[s];
      if (std::strcmp(c.cls->name(), row.cls) != 0) continue;
      all.back().has_resolver = 1;
      // The copy brings along the class's keys, report flag, rank and selectable flag; only the
      // fields set below differ from the class.
      UpdConceptDescriptor sub = c;
      sub.has_resolver = 0;
      sub.sub_concept = s;
      for (int k = 0; k < 3; ++k) sub.blocks[k] = block_of(row.dirs[k]);
      sub.match_key = row.key;
      sub.match_ident = row.ident;
      sub.always_ident = row.always;
      all.push_back(sub);
    }
  }
  for (size_t i = 0; i < all.size(); ++i) {
    // The position is one byte, so classes and sub-concepts together must not exceed 256.
    all[i].position = static_cast<uint8_t>(i);
    if (all[i].sub_concept >= 0) {
      // Gives a sub-concept the position of its class's own entry, the one with a negative
      // sub_concept. Class entries keep -1 here.
      for (size_t j = 0; j < all.size(); ++j)
        if (all[j].cls == all[i].cls && all[j].sub_concept < 0) all[i].class_descriptor = static_cast<int16_t>(j);
    }
  }
  out->d = std::move(all);
  // Reads out->d, so it may be called only once the finished list has been moved there.
  auto position_of_class = [&](const char* name) -> int16_t {
    for (const UpdConceptDescriptor& c : out->d)
      if (c.sub_concept < 0 && std::strcmp(c.cls->name(), name) == 0) return c.position;
    return -1;
  };
  // A schema without projet gives 0 instead of -1, because the field is unsigned.
  out->project = static_cast<uint16_t>(std::max<int16_t>(0, position_of_class("projet")));
  for (const ConceptRow& row : kConceptRows) {
    if (!row.parent) continue;
    int16_t self = position_of_class(row.cls), parent = position_of_class(row.parent);
    // A row whose class is not in the schema is skipped. A missing parent class leaves -1, which
    // means no parent.
    if (self < 0) continue;
    for (UpdOptionBlock& b : out->d[self].blocks) b.parent = parent;
  }
  for (UpdConceptDescriptor& c : out->d) {
    if (c.sub_concept < 0) continue;
    const SubConceptRow& row = kSubConceptRows[c.sub_concept];
    for (int k = 0; k < 3; ++k) {
      int16_t p = row.parents[k];
      const UpdConceptDescriptor* parent = p == -2 ? nullptr : p >= 0 ? upd_concept_sub(*out, p) : nullptr;
      // -2 becomes the structure class's position, a row number becomes that sub-concept's
      // position, and -1 stays -1. For caract's row 12 in direction 2, the parent is row 2, so its
      // position in the list is stored.
      c.blocks[k].parent = p == -2 ? position_of_class("structure") : parent ? parent->position : -1;
    }
  }
  // Forces the first run to derive the capabilities again, since the options may have changed
  // after the context was created.
  out->stale = 1;
}

// Returns the class's own entry and passes over its sub-concepts, which share the same cls.
const UpdConceptDescriptor* upd_concept_of_class(const UpdConceptTable& t, const MetaClassRecord* cls) {
  for (const UpdConceptDescriptor& c : t.d)
    if (c.cls == cls && c.sub_concept < 0) return &c;
  return nullptr;
}

// Must not be given -1: class entries hold that value, so the first of them would be returned.
// upd_concepts_build and upd_concept_for test the sign beforehand.
const UpdConceptDescriptor* upd_concept_sub(const UpdConceptTable& t, int16_t sub) {
  for (const UpdConceptDescriptor& c : t.d)
    if (c.sub_concept == sub) return &c;
  return nullptr;
}

// Finds the rules for one occurrence, or for the class as a whole when occurrence is null or the
// class has no kinds. May raise, since resolve does so for product data without a role.
const UpdConceptDescriptor* upd_concept_for(const UpdConceptTable& t, const MetaClassRecord* cls,
                                            uint8_t direction, const BdValue* occurrence) {
  const UpdConceptDescriptor* c = upd_concept_of_class(t, cls);
  if (!c || !c->has_resolver || !occurrence) return c;
  BdObjectKey o{};
  // Copies a whole BdObjectKey, so occurrence must point to a value of that full size and not just
  // to a bare BdValue header.
  std::memcpy(&o, occurrence, sizeof o);
  int16_t sub = resolve(t, cls->name(), direction, o);
  return sub < 0 ? nullptr : upd_concept_sub(t, sub);
}

// The direction must be 0, 1 or 2. No row above has both the delete and the compared letter, so
// the answer is 0 until delete is switched on for a ranked, compared descriptor.
uint16_t upd_any_deletion(const UpdConceptTable& t, uint8_t direction) {
  for (const UpdConceptDescriptor& c : t.d)
    if (c.options_rank && c.blocks[direction].compared && c.blocks[direction].del) return 1;
  return 0;
}

std::string upd_concept_name(const UpdConceptDescriptor& d) {
  char name[VAL_TEXT_BUFFER] = "";
  if (d.sub_concept >= 0)
    res_list_string(name, sizeof name, UPD_LIST_SUBCONCEPTS, static_cast<uint16_t>(d.sub_concept));
  else
    val_class_display_name(d.cls, name, sizeof name);
  // The cast keeps accented letters from reaching toupper as negative values. An empty name stays
  // empty, because byte 0 is unchanged.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}
