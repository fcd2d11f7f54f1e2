// Component data-structure copy: a component of the project dropped from a
// component palette onto a diagram becomes model objects. A component
// applied by its characteristics updates the entity or relationship of the
// symbol it was dropped on, or fills a new one placed at the drop point; a
// component applied by its data structure has the structure processed into
// new model objects. Every object made or updated keeps a correspondence
// (comp_entite or comp_asso) naming the component as its origin, at most
// one per category. Each component is one transaction, and what the copy
// has to say (names extended to be unique, integrity violations, a missing
// data structure) goes into a log shown in a text window at the end.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diagram/diag_create.h"
#include "expert/exp_dialog.h"
#include "foundation/coll.h"
#include "foundation/mm.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict.h"
#include "model/dict_struct_process.h"
#include "model/mod_service.h"
#include "objectdb/base.h"
#include "objectdb/dump.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/val_db.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "screens/ecran_violation.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kTextSize = VAL_TEXT_BUFFER;
constexpr uint16_t kOwnLimit = 100;  // texts shared below this many holders, else copied

// Starts as the shell's default, so a request of another kind has somewhere to go even before
// repo_object_service_install puts the earlier hook here.
uint16_t (*g_previous)(ShellServiceRequest*, uint16_t, uint16_t) = shell_object_service_default;

const BdValue* v(const BdObjectKey& k) { return static_cast<const BdValue*>(&k); }

bool is_of(const BdObjectKey& object, const char* cls) { return bd_obj_class(&object) == repo_class(cls); }

// The buffer starts empty, and the result is a copy that outlives it.
std::string text_of(const BdObjectKey& object, const char* cls, const char* name) {
  char text[kTextSize] = "";
  shell_read_text(v(object), repo_attr(cls, name), text, sizeof text);
  return text;
}

// Names match when equal with case and accents ignored.
bool same_name(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
}

// The correspondences of an entity or relationship: the list that holds
// them on the object's side, their class and the link back to the object.
struct CorrespondenceRole {
  const char* object_class;
  const char* role;
  const char* cls;
  const char* inverse;
};
// The order matters: role_of takes index 0 for an entite and index 1 for an association.
constexpr CorrespondenceRole kRoles[] = {{"entite", "les_comp_entite_desti", "comp_entite", "le_entite_desti"},
                                         {"association", "les_comp_asso_desti", "comp_asso", "le_association_desti"}};

// Whatever is not an entite is taken for an association, so a caller must have settled that the
// object is one of the two. repo_component_process_structure filters its objects for this reason
// before it asks for their role.
const CorrespondenceRole& role_of(const BdObjectKey& object) { return kRoles[is_of(object, "entite") ? 0 : 1]; }
const MetaAttributeRecord* role_attr(const BdObjectKey& object) {
  const CorrespondenceRole& r = role_of(object);
  return repo_attr(r.object_class, r.role);
}

// One transaction on the current base, taken back on any error.
template <class F>
void in_transaction(F&& work) {
  // An error raised in work leaves before bd_trans_end, so the end is reached only when the whole
  // of work has run.
  bd_trans_begin();
  work();
  bd_trans_end();
}

// The characteristics of a component in ascending sequence.
std::vector<BdObjectKey> characteristics_of(const BdObjectKey& component) {
  std::vector<BdObjectKey> out = mdoc_reached(v(component), repo_attr("composante", "les_caract"));
  const MetaAttributeRecord* sequence = repo_attr("caract", "sequence");
  std::vector<std::pair<uint32_t, BdObjectKey>> ordered;
  for (const BdObjectKey& c : out) {
    uint16_t present = 0;
    ordered.emplace_back(shell_read_number(v(c), sequence, &present), c);
  }
  // Stable, so characteristics with equal numbers stay in the order they were reached: sequences
  // 20, 10, 10 give the first 10, the second 10, then 20. This order decides the numbers that new
  // attributes get in repo_component_copy.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ordered.size(); ++i) out[i] = ordered[i].second;
  return out;
}

// The attribute of the common part whose name matches; a null key for none.
BdObjectKey attribute_named(const std::vector<BdObjectKey>& attributes, const std::string& name) {
  for (const BdObjectKey& a : attributes)
    if (same_name(text_of(a, "attribut", "nom"), name)) return a;
  return repo_no_object();
}

// The copy log: kept in memory and shown in a text window when closed, not
// at all when nothing was written.
void log_open(StrmStream& log, const BdObjectKey& component) {
  char name[kTextSize] = "", pattern[kTextSize] = "", title[kTextSize] = "";
  bd_value_text(name, sizeof name, v(component), nullptr, 0);
  res_load_string(pattern, sizeof pattern, REPO_STRING_LOG_TITLE);
  msg_format(title, sizeof title, pattern, name);
  StrmData data;
  data.window = win_frame();
  // Whatever the reason the stream did not open, the error raised is the one for lack of memory.
  // The log is opened before the copy starts, so at this point no model object has been touched.
  if (strm_open(log, STRM_KIND_MEMORY_DIALOG, STRM_MODE_QUIET, data, title) != STRM_OK) err_raise(MM_ERR_NO_MEMORY);
}

void log_string(StrmStream& log, uint16_t id) {
  char text[kTextSize] = "";
  res_load_string(text, sizeof text, id);
  strm_printf(log, text);
}

}  // namespace

// The action.

void repo_copy_component_structure(const RepoComponentRequest& request, MdocView* view) {
  ShellCursorScope hourglass;
  const BdObjectKey& component = *request.component;
  StrmStream log;
  log_open(log, component);
  // Errors are held in code rather than let through, so that the log is closed, and with that
  // shown, before they go on to the caller.
  ErrCode code = err_catch([&] {
    // With a target, only a component applied by characteristics is accepted; one applied by
    // structure raises 4649. Without a target, characteristics fill a new symbol at the drop point
    // and a structure is processed into new objects.
    if (request.target_kind && request.struct_itc) {
      repo_component_apply(log, view, component, *request.target_kind, request.mask2);
    } else if (request.target_kind) {
      err_raise(REPO_ERR_APPLY_BY_STRUCTURE);
    } else if (request.struct_itc) {
      repo_component_place(log, view, request.point, component, request.mask3 == 1);
    } else {
      // The last argument asks for a relationship, the opposite sense to the entity flag of
      // repo_component_place: mask3 of 1 gives 0 here and 1 there.
      repo_component_process_structure(log, view, component, request.mask3 != 1);
    }
  });
  // Integrity violations end up as text in the log and the code is cleared, so the caller sees a
  // normal return. The report has to be written before strm_close, which is what shows the log.
  if (code == BD_ERR_VIOLATIONS) {
    viol_write_report(log, nullptr);
    code = 0;
  }
  ErrCode closed = err_catch([&] { strm_close(log, nullptr); });
  if (closed) {
    if (bd_can_undo()) bd_undo_step();
    err_raise(closed);
  }
  if (code) err_raise(code);
}

uint16_t repo_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b) {
  if (request->kind != REPO_SERVICE_COMPONENT) return g_previous(request, a, b);
  // The kind tested above is what tells that the request is really the larger component request,
  // so this cast must stay behind that test.
  auto* r = reinterpret_cast<RepoComponentRequest*>(request);
  if (!r->view || !r->component) return 0;
  // The transactions of the copy work on the current base, so the base of the view dropped on is
  // made current for the length of the call.
  ShellBaseScope scope(r->view->base);
  repo_copy_component_structure(*r, r->view);
  return 1;
}

void repo_object_service_install() {
  // Without this test a second call would store this service as its own predecessor, and a request
  // of another kind would then call itself without end.
  if (shell_object_service_hook == repo_object_service) return;
  g_previous = shell_object_service_hook;
  shell_object_service_hook = repo_object_service;
}

// The three ways of applying a component.

void repo_component_apply(StrmStream& log, MdocView* view, const BdObjectKey& component, const BdObjectKey& symbol,
                          uint16_t options) {
  // A symbol that is not an rg_entite is followed as an rg_asso. A symbol with no object behind
  // it, or an object with no common part, ends the call before a transaction is begun and without
  // a line in the log.
  bool entity = is_of(symbol, "rg_entite");
  BdObjectKey object = entity ? repo_follow(symbol, "rg_entite", "le_entite")
                              : repo_follow(symbol, "rg_asso", "le_association");
  if (object.null) return;
  BdObjectKey common = repo_follow(object, entity ? "entite" : "association", "le_ent_ass");
  if (common.null) return;
  in_transaction([&] {
    // The fixed 0 means that updating an existing object never adds a "Creation" correspondence.
    // Options 5, for instance, are describe and merge: the common part takes the component's
    // texts, an "Equivalence" correspondence is made, and attributes are updated or added but none
    // deleted.
    repo_component_copy(log, view, component, options & REPO_APPLY_DESCRIBE, 0, (options & REPO_APPLY_REPLACE) != 0,
                        (options & REPO_APPLY_MERGE) != 0, object, common);
  });
}

void repo_component_place(StrmStream& log, MdocView* view, const GeoPoint& point, const BdObjectKey& component,
                          uint16_t entity) {
  in_transaction([&] {
    BdObjectKey common = repo_create("ent_ass");
    repo_link(common, "ent_ass", "le_repres_quills", view->repres_key);
    const char* cls = entity ? "entite" : "association";
    BdObjectKey object = repo_create(cls);
    repo_link(object, cls, "le_repres_quills", view->repres_key);
    // The object gets its representation and its common part before the diagram is asked to place
    // it.
    repo_link(object, cls, "le_ent_ass", common);
    if (entity) diag_place_entity(view, &point, &object, 0);
    else diag_place_relationship(view, &point, &object, 0);
    // A new object is described by the component and also made from it, so it gets both
    // correspondences. Replace serves here to fill the attributes from the characteristics.
    repo_component_copy(log, view, component, 1, 1, 1, 0, object, common);
  });
}

void repo_component_process_structure(StrmStream& log, MdocView* view, const BdObjectKey& component,
                                      uint16_t relationship) {
  BdObjectKey structure = repo_follow(component, "composante", "le_structure");
  if (structure.null) {
    // A missing structure is not an error: the message goes to the log and the call returns before
    // the progress window or a transaction is opened.
    log_string(log, REPO_STRING_NO_STRUCTURE);
    return;
  }
  std::vector<DictProcessChange> made;
  pl::HWND progress = exp_open_progress_window();
  // Caught here so that the progress window is closed on failure too; the error is raised again
  // after that.
  ErrCode code = err_catch([&] {
    in_transaction([&] {
      dict_process_data_structure(v(structure), view, &made, progress, relationship);
      char text[kTextSize] = "";
      res_list_string(text, sizeof text, MDOC_LIST_PROGRESS, MDOC_PROGRESS_UPDATE);
      dlg_set_item_text(progress, EXP_CTL_TEXT, text);
      // The processing names an entity or relationship by its common part.
      std::vector<uint32_t> linked;
      for (const DictProcessChange& c : made) {
        // An object recorded as changed may no longer exist when the processing is over, and must
        // not be followed.
        if (!bd_obj_is_live(&c.object)) continue;
        BdObjectKey object = c.object;
        if (c.class_code == repo_class("ent_ass")->code()) object = repo_follow(c.object, "ent_ass", "le_role");
        if (object.null || !(is_of(object, "entite") || is_of(object, "association"))) continue;
        uint32_t h = bd_key_handle(&object);
        if (std::find(linked.begin(), linked.end(), h) != linked.end()) continue;
        linked.push_back(h);
        // Done in the transaction that made the objects, so that objects and correspondences are
        // kept or taken back together.
        repo_component_link(role_attr(object), component, object, REPO_LIST_CREATION, REPO_SEQUENCE_CREATION, 0);
      }
    });
  });
  if (win_exists(progress)) win_close(progress);
  if (code) err_raise(code);
}

// The copy.

void repo_component_copy(StrmStream& log, MdocView* view, const BdObjectKey& component, uint16_t describe,
                         uint16_t create_link, uint16_t replace, uint16_t merge, const BdObjectKey& object,
                         const BdObjectKey& common) {
  const MetaAttributeRecord* role = role_attr(object);
  if (describe) {
    repo_component_describe(component, common);
    repo_component_link(role, component, object, REPO_LIST_EQUIVALENCE, REPO_SEQUENCE_EQUIVALENCE, 0);
  }
  if (create_link) repo_component_link(role, component, object, REPO_LIST_CREATION, REPO_SEQUENCE_CREATION, 0);
  // Replace and merge share the loop over the characteristics below; replace only adds the
  // deletion before it.
  if (!replace && !merge) return;
  std::vector<BdObjectKey> characteristics = characteristics_of(component);
  const MetaAttributeRecord* attributes_role = repo_attr("ent_ass", "les_attribut");
  if (replace) {
    for (const BdObjectKey& a : mdoc_reached(v(common), attributes_role)) {
      std::string name = text_of(a, "attribut", "nom");
      // A matching attribute is kept and updated in place rather than deleted and made anew. With
      // attributes A, B, C and characteristics b, D, replace deletes A and C, updates B and
      // creates D; merge would leave A and C as they are.
      bool kept = std::any_of(characteristics.begin(), characteristics.end(),
                              [&](const BdObjectKey& c) { return same_name(text_of(c, "caract", "nom"), name); });
      if (!kept) bd_service<BD_SVC_DELETE>(&a);
    }
  }
  uint32_t sequence = 0;
  // Asked for once, after the deletions, and then counted up here: if it answers 40, the new
  // attributes get 40, 41 and so on. Attributes that were kept hold on to their own numbers.
  shell_next_sequence(v(common), attributes_role, &sequence);
  for (const BdObjectKey& c : characteristics) {
    // The attributes are read again in each round, so that one created in an earlier round can be
    // found: two characteristics with matching names then feed a single attribute, the later one
    // overwriting the earlier.
    BdObjectKey attribute = attribute_named(mdoc_reached(v(common), attributes_role), text_of(c, "caract", "nom"));
    if (attribute.null) {
      attribute = repo_create("attribut");
      repo_link(attribute, "attribut", "le_ent_ass", common);
      repo_link(attribute, "attribut", "le_repres_quills", view->repres_key);
      shell_write_number(v(attribute), repo_attr("attribut", "sequence"), sequence++);
    }
    for (const char* name : {"notice", "longueur", "nb_decimale"})
      repo_copy_value(c, repo_attr("caract", name), attribute, repo_attr("attribut", name), 1);
    for (const char* name : {"le_domaine", "le_item_commun"}) {
      BdObjectKey target = repo_follow(c, "caract", name);
      // A characteristic without this link clears the attribute's own. The write is left out only
      // when both sides are null and there is nothing to change.
      if (!target.null || !repo_follow(attribute, "attribut", name).null)
        shell_write_link(v(attribute), repo_attr("attribut", name), v(target));
    }
    // The names go through the unique store, with the common part as the owner they must be unique
    // in, which is why the attribute is linked to it first. The name stored here is also what the
    // next round's search compares with.
    for (const char* name : {"nom", "nom_code", "alias"}) {
      BdValueRoom value{};
      bd_op(bd_consulter, v(c), repo_attr("caract", name), static_cast<BdValue*>(&value));
      if (!value.null) bd_value_own_handle(&value, kOwnLimit);
      repo_store_name_logged(log, repo_attr("attribut", name), attribute, common, &value);
    }
  }
}

// The texts go to the common part, where entities and relationships alike keep them, so the
// object's class plays no role here.
void repo_component_describe(const BdObjectKey& component, const BdObjectKey& common) {
  for (const char* name : {"nom", "nom_code", "alias", "notice"})
    repo_copy_value(component, repo_attr("composante", name), common, repo_attr("ent_ass", name), 1);
}

void repo_component_link(const MetaAttributeRecord* role, const BdObjectKey& component, const BdObjectKey& object,
                         uint16_t list, uint16_t sequence, uint16_t same_origin) {
  BdObjectKey category{};
  repo_categ_corresp_get(repo_follow(component, "composante", "le_projet"), &category, sequence, list);
  const CorrespondenceRole& r = role_of(object);
  auto same = [](const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); };
  // Deletes the object's correspondences of this category before the new one is made, which keeps
  // them to one per category; those of the other category stay. With same_origin set, only those
  // that come from this same component are deleted.
  for (const BdObjectKey& c : mdoc_reached(v(object), role)) {
    if (!same(repo_follow(c, r.cls, "le_categ_corresp"), category)) continue;
    if (same_origin && !same(repo_follow(c, r.cls, "le_composante_origi"), component)) continue;
    bd_service<BD_SVC_DELETE>(&c);
  }
  BdObjectKey correspondence = repo_create(r.cls);
  // Taken from the object, so the correspondence belongs to the same representation as the object
  // it describes.
  repo_link(correspondence, r.cls, "le_repres_quills", repo_follow(object, r.object_class, "le_repres_quills"));
  repo_link(correspondence, r.cls, "le_composante_origi", component);
  repo_link(correspondence, r.cls, "le_categ_corresp", category);
  repo_link(correspondence, r.cls, r.inverse, object);
}

void repo_store_name_logged(StrmStream& log, const MetaAttributeRecord* attr, const BdObjectKey& object,
                            const BdObjectKey& owner, const BdValue* name) {
  if (!mod_store_unique_name(attr, v(object), v(owner), name)) return;
  char where[kTextSize] = "", what[kTextSize] = "", occurrence[kTextSize] = "", pattern[kTextSize] = "";
  // Entry 1, "at the ", is for an alias and entry 0, "to the ", for the other names.
  res_list_string(where, sizeof where, REPO_LIST_EXTENDED, std::strcmp(attr->name(), "alias") == 0 ? 1 : 0);
  val_attr_display_name(attr, what, sizeof what);
  bd_value_text(occurrence, sizeof occurrence, v(object), nullptr, 0);
  res_load_string(pattern, sizeof pattern, REPO_STRING_EXTENDED);
  // The empty third text holds its place in the pattern, so that the occurrence stays the fourth.
  strm_printf(log, pattern, where, what, "", occurrence);
}
