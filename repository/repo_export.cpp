// Save for Repository: the model's representation written as a repository
// representation file. The model is turned into repository form inside one
// transaction (every entity and relationship a component with one
// characteristic per attribute, the links between them correspondences, the
// representation a member of every project-level object), the base is saved
// with only its project-level classes, and the transaction is then taken
// back, so the model, its undo log and its modification state are as
// before.

#include <cstring>
#include <map>
#include <vector>

#include "foundation/date.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict.h"
#include "objectdb/base.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc.h"
#include "objectdb/key.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/filedlg.h"

namespace {

constexpr const char* kProjectOwner = "VKP";

// The key of an object as a map key.
struct KeyLess {
  // The byte order means nothing in itself; it only has to be consistent. Two keys are the same
  // entry when all their bytes agree.
  bool operator()(const BdObjectKey& a, const BdObjectKey& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};
using ComponentMap = std::map<BdObjectKey, BdObjectKey, KeyLess>;

const BdValue* v(const BdObjectKey& k) { return static_cast<const BdValue*>(&k); }

// The result is a list of its own, so the loops below can create and link objects without
// disturbing what they walk.
std::vector<BdObjectKey> reached(const BdObjectKey& from, const MetaAttributeRecord* role) {
  return mdoc_reached(v(from), role);
}

BdObjectKey create(const char* cls) { return repo_create(cls); }

void copy(const BdObjectKey& from, const char* from_cls, const char* name, const BdObjectKey& to, const char* to_cls) {
  // With keep_null 0 a null source value leaves the new object's attribute as creation set it. The
  // name must exist in both classes, or repo_attr raises.
  repo_copy_value(from, repo_attr(from_cls, name), to, repo_attr(to_cls, name), 0);
}

void link(const BdObjectKey& object, const char* cls, const char* name, const BdObjectKey& target) {
  repo_link(object, cls, name, target);
}

BdObjectKey follow(const BdObjectKey& object, const char* cls, const char* name) {
  return repo_follow(object, cls, name);
}

void write_stamp(const BdObjectKey& object, const MetaAttributeRecord* attr, const DateStamp& stamp) {
  BdValueRoom value{};
  uint8_t payload[DATE_STAMP_SIZE];
  date_stamp_write(payload, stamp);
  bd_value_set(&value, VAL_TS, payload);
  bd_op(bd_modifier, v(object), attr, static_cast<const BdValue*>(&value));
}

bool stamp_equals(const BdObjectKey& object, const MetaAttributeRecord* attr, const DateStamp& stamp) {
  BdValueRoom value{};
  bd_op(bd_consulter, v(object), attr, static_cast<BdValue*>(&value));
  // A null value equals no stamp, so an object without a key is not taken for a fixed category.
  if (value.null) return false;
  DateStamp held = date_stamp_read(value.payload());
  return held.date == stamp.date && held.sequence == stamp.sequence;
}

// The export.

struct Concept {
  const char* role;   // of repres_quills
  const char* cls;    // entite or association
  uint16_t list;      // the category's texts
};
constexpr Concept kConcepts[] = {{"les_entite", "entite", 22722}, {"les_association", "association", 22723}};

constexpr const char* kComponentValues[] = {"cle", "nom", "nom_code", "alias", "notice", "date_creation",
                                            "date_modif"};
constexpr const char* kCharacteristicValues[] = {"cle",      "nom",         "nom_code", "alias",
                                                 "notice",   "longueur",    "nb_decimale", "sequence",
                                                 "date_creation", "date_modif"};

// Builds the components and characteristics for one kind of concept and records each component
// under its ent_ass. export_correspondences needs that map filled for both kinds, so both calls
// come before it.
void export_concept(const BdObjectKey& project, const BdObjectKey& represent, const BdObjectKey& repres,
                    const Concept& c, ComponentMap* components) {
  BdObjectKey category = repo_no_object();
  for (const BdObjectKey& object : reached(repres, repo_attr("repres_quills", c.role))) {
    BdObjectKey common = follow(object, c.cls, "le_ent_ass");
    // An object without an ent_ass has nothing to copy and gets no component; a correspondence
    // that has to resolve it later raises REPO_ERR_NO_COMPONENT.
    if (common.null) continue;
    // The category is fetched at the first usable object and reused for the rest, so a
    // representation with no such concept adds no empty category to the project.
    if (category.null) repo_categ_comp_get(project, &category, repo_class(c.cls)->code(), c.list, 1);
    BdObjectKey component = create("composante");
    link(component, "composante", "le_projet", project);
    link(component, "composante", "le_represent", represent);
    link(component, "composante", "le_categ_comp", category);
    for (const char* name : kComponentValues) copy(common, "ent_ass", name, component, "composante");
    (*components)[common] = component;
    for (const BdObjectKey& attribute : reached(common, repo_attr("ent_ass", "les_attribut"))) {
      BdObjectKey characteristic = create("caract");
      link(characteristic, "caract", "le_projet", project);
      link(characteristic, "caract", "le_composante", component);
      for (const char* name : kCharacteristicValues) copy(attribute, "attribut", name, characteristic, "caract");
      // The characteristic refers to the attribute's own domain and common item rather than to
      // copies of them; an absent one is simply not linked.
      link(characteristic, "caract", "le_domaine", follow(attribute, "attribut", "le_domaine"));
      link(characteristic, "caract", "le_item_commun", follow(attribute, "attribut", "le_item_commun"));
    }
  }
}

// One correspondence per comp_entite or comp_asso: from its component of
// origin (for a link between two entities or relationships, the component
// made from the first) to the component made from its destination.
struct Correspondence {
  const char* role;  // of repres_quills
  const char* cls;
  const char* origin;
  const char* destination;
  const char* concept_class;
};
constexpr Correspondence kCorrespondences[] = {
    {"les_comp_entite", "comp_entite", "le_entite", "le_entite_desti", "entite"},
    {"les_comp_asso", "comp_asso", "le_association", "le_association_desti", "association"},
};

// Two links lead from an end to the map key: for a comp_entite and the end le_entite, the object
// gives an entite, its le_ent_ass gives the ent_ass, and the map gives the component made from
// that.
BdObjectKey component_of(const BdObjectKey& object, const Correspondence& c, const char* end,
                         const ComponentMap& components) {
  BdObjectKey target = follow(object, c.cls, end);
  BdObjectKey common = target.null ? target : follow(target, c.concept_class, "le_ent_ass");
  // A null target, a null ent_ass and an ent_ass without a component all end in the same error,
  // which repo_export_representation raises again after undoing the transaction.
  auto at = common.null ? components.end() : components.find(common);
  if (at == components.end()) err_raise(REPO_ERR_NO_COMPONENT);
  return at->second;
}

void export_correspondences(const BdObjectKey& project, const BdObjectKey& repres, const ComponentMap& components) {
  for (const Correspondence& c : kCorrespondences) {
    for (const BdObjectKey& object : reached(repres, repo_attr("repres_quills", c.role))) {
      // An origin component already linked is used as it stands; only without one is it derived
      // from the first end. The destination is derived in both cases.
      BdObjectKey origin = follow(object, c.cls, "le_composante_origi");
      if (origin.null) origin = component_of(object, c, c.origin, components);
      BdObjectKey destination = component_of(object, c, c.destination, components);
      BdObjectKey correspondence = create("correspond");
      link(correspondence, "correspond", "le_projet", project);
      for (const char* name : {"cle", "date_creation", "date_modif", "notice"})
        copy(object, c.cls, name, correspondence, "correspond");
      link(correspondence, "correspond", "le_composante_orig", origin);
      link(correspondence, "correspond", "le_composante_desti", destination);
      link(correspondence, "correspond", "le_categ_corresp", follow(object, c.cls, "le_categ_corresp"));
    }
  }
}

// One row per kind of project-level object: cls is the membership class, project_link the projet
// role that lists the objects, target the link to the object and represent the link to the
// exported representation. In the repres_rep row both links lead to a represent: le_represent_pres
// to the member, le_represent_dans to the exported one.
struct Membership {
  const char* cls;
  const char* project_link;
  const char* target;
  const char* represent;
};
constexpr Membership kMemberships[] = {
    {"repres_type", "les_type_base", "le_type_base", "le_represent"},
    {"repres_item_c", "les_item_commun", "le_item_commun", "le_represent"},
    {"repres_dom", "les_domaine", "le_domaine", "le_represent"},
    {"repres_struct", "les_structure", "le_structure", "le_represent"},
    {"repres_comp", "les_composante", "le_composante", "le_represent"},
    {"repres_rep", "les_represent", "le_represent_pres", "le_represent_dans"},
};

// Takes in whatever the project holds at this point, so it must run after export_concept for the
// new components to become members too.
void export_memberships(const BdObjectKey& project, const BdObjectKey& represent) {
  for (const Membership& m : kMemberships) {
    for (const BdObjectKey& object : reached(project, repo_attr("projet", m.project_link))) {
      // The exported representation is no member of itself.
      if (std::memcmp(&object, &represent, sizeof object) == 0) continue;
      BdObjectKey member = create(m.cls);
      link(member, m.cls, "le_projet", project);
      link(member, m.cls, m.target, object);
      link(member, m.cls, m.represent, represent);
    }
  }
}

// The DB section of an export holds the project-level classes only.
uint16_t save_objects(uint16_t phase, uintptr_t, const DocHookArgs&) {
  if (phase != REPO_SAVE_PHASE_OBJECTS) return 0;
  // Walks the whole schema and writes just the classes owned by kProjectOwner; the model's other
  // classes stay out of the file.
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    if (std::strcmp(cls->owner(), kProjectOwner) == 0) bd_save_class_objects(cls);
  }
  return 1;
}

// An export has no Open password: its APPL section is one empty string.
void export_appl(FileRef file, uintptr_t) { doc_write_u8(file, 0); }

}  // namespace

// The date part is constant and the sequence alone tells these stamps apart, so the same sequence
// gives an equal stamp in any base. That is what lets category_get recognise a category it made
// earlier.
DateStamp repo_fixed_stamp(uint16_t sequence) {
  DateStamp s{};
  date_pack(s.date, DateTime{1970, 1, 1, 0, 0, 0, 0});
  s.sequence = sequence;
  return s;
}

namespace {

// The category of the project (categ_comp or categ_corresp) whose key is the
// fixed stamp of the sequence, created when missing: its name and
// description from the list, its notice the text of the same id when that is
// not empty, marked as the product's own.
BdObjectKey category_get(const BdObjectKey& project, const char* cls, const char* role, uint16_t sequence,
                         uint16_t list, bool* created) {
  *created = false;
  DateStamp key = repo_fixed_stamp(sequence);
  const MetaAttributeRecord* cle = repo_attr(cls, "cle");
  // An existing category is returned as found, with *created false: its name, description and
  // notice are not written again, so later edits to them survive.
  for (const BdObjectKey& c : reached(project, repo_attr("projet", role)))
    if (stamp_equals(c, cle, key)) return c;
  char name[VAL_TEXT_BUFFER] = "", description[VAL_TEXT_BUFFER] = "";
  res_list_string(name, sizeof name, list, 0);
  res_list_string(description, sizeof description, list, 1);
  MmHandle notice = 0;
  res_text_load(&notice, list);
  BdObjectKey c = repo_no_object();
  ErrCode made = err_catch([&] { c = create(cls); });
  if (made) {
    mm_release(notice, 1);
    err_raise(made);
  }
  write_stamp(c, cle, key);
  link(c, cls, "le_projet", project);
  shell_write_text(v(c), repo_attr(cls, "nom"), name);
  // The correspondence categories have no description.
  if (const MetaAttributeRecord* d = bd_class_attr_by_name(repo_class(cls), "description"))
    shell_write_text(v(c), d, description);
  ErrCode code = err_catch([&] {
    // An empty text writes nothing and leaves the notice as creation set it. The block is released
    // below whether or not this write fails.
    const char* text = static_cast<const char*>(mm_deref(notice, 0));
    if (text[0]) shell_write_text(v(c), repo_attr(cls, "notice"), text);
  });
  mm_release(notice, 1);
  if (code) err_raise(code);
  shell_write_bool(v(c), repo_attr(cls, "est_quillstar"), 1);
  *created = true;
  return c;
}

}  // namespace

// The low 16 bits of the class code serve as the key's sequence: a code of 0x0002001F gives
// 0x001F. struct_itc is written just for a category made by this call; an existing one keeps its
// own.
void repo_categ_comp_get(const BdObjectKey& project, BdObjectKey* out, uint32_t class_code, uint16_t list,
                         uint32_t struct_itc) {
  bool created = false;
  *out = category_get(project, "categ_comp", "les_categ_comp", static_cast<uint16_t>(class_code & 0xFFFF), list,
                      &created);
  if (created) shell_write_number(v(*out), repo_attr("categ_comp", "struct_itc"), struct_itc);
}

void repo_categ_corresp_get(const BdObjectKey& project, BdObjectKey* out, uint16_t sequence, uint16_t list) {
  bool created = false;
  *out = category_get(project, "categ_corresp", "les_categ_corresp", sequence, list, &created);
}

void repo_export_transform(const BdObjectKey& project, const BdObjectKey& represent) {
  BdObjectKey repres = repo_no_object();
  // The first repres_quills reached is taken; if there is none, repres stays null and the
  // transform adds the memberships alone.
  for (const BdObjectKey& q : reached(represent, repo_attr("represent", "le_role"))) {
    repres = q;
    break;
  }
  ComponentMap components;
  if (!repres.null) {
    for (const Concept& c : kConcepts) export_concept(project, represent, repres, c, &components);
    export_correspondences(project, repres, components);
  }
  export_memberships(project, represent);
}

uint16_t repo_export_save(FileRef* file) {
  DocSaveContext context;
  context.hook = save_objects;
  return doc_save(file, DOC_LIST_REPRESENTATION_21, export_appl, 0, &context);
}

uint16_t repo_export_representation(const BdObjectKey& project, const BdObjectKey& represent) {
  char name[VAL_TEXT_BUFFER] = "";
  res_load_string(name, sizeof name, REPO_STRING_EXPORT_NAME);
  FileRef file = nullptr;
  // Asked before the transaction begins, so a cancelled dialog returns with the model untouched.
  if (!repo_choose_file(REPO_KIND_REPRESENTATION, name, &file)) return 0;
  ShellCursorScope hourglass;
  uint16_t saved = 0;
  bd_trans_begin();
  ErrCode code = err_catch([&] {
    // Triggers are suspended for the transform and the save, and the suspension ends with the
    // lambda, before the transaction is reset.
    RepoTriggersSuspended suspended;
    repo_export_transform(project, represent);
    // The save has to happen while the transaction is open: after the reset the new components,
    // correspondences and memberships no longer exist.
    saved = repo_export_save(&file);
  });
  // Every change of the export is taken back, whatever happened.
  bd_trans_reset();
  file_free(file);
  // Raised only now, when the model is restored and the file reference freed.
  if (code) err_raise(code);
  return saved;
}

void repo_save_for_repository_command(pl::HWND window) {
  MdocView* view = mdoc_view_of_base(bd_base_current());
  if (!view) return;
  // The keys are copied so that the view can be released before the dialogs and the export, which
  // work without it.
  BdObjectKey project = view->project_key, represent = view->represent_key, repres = view->repres_key;
  mdoc_view_release(view);
  // Either check can end the command before a file is asked for: first the dialog when it returns
  // 0, then the verification of the common items.
  if (!dict_common_item_check_dialog(window)) return;
  if (!dict_verify_common_items(v(project), v(repres))) return;
  repo_export_representation(project, represent);
}
