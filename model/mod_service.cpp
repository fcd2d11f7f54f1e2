// The model module's object service: drops of common items and data
// structures on a diagram, the bullet of the Common Items pane's rows, and
// its extra watch.

#include "model/mod_service.h"

#include "diagram/diag_component.h"
#include "foundation/res.h"
#include "model/dict.h"
#include "model/dict_struct_process.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"

namespace {

// Answers object service requests by their kind: drops and the look-ups of structures and common
// items here, the rest through g_previous, the service that mod_service_install replaced. Each
// request is cast to the structure its kind implies, so kind and structure must agree. A drop
// collects the pane's selected rows first, then makes attributes from common items or hands
// structures to their processing. Both paths run under a DropScope and inside one transaction, and
// skip rows of another class.
constexpr uint32_t kEntitySymbol = 74000, kRelationshipSymbol = 73700;
constexpr uint16_t kMessageMax = 256;

// Starts with the shell's default, so there is a service to pass to even before the install.
uint16_t (*g_previous)(ShellServiceRequest*, uint16_t, uint16_t) = shell_object_service_default;

bool is_class(const BdObjectKey* object, const char* name) {
  // The null and live tests come first, so the class is asked only of an object that exists.
  return !object->null && bd_obj_is_live(object) == 1 && bd_obj_class(object) == mod_class(name);
}

BdObjectKey read_link(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  BdObjectKey k{};
  // A null link becomes handle 0, that is a null key, so callers test only the key.
  bd_key_set(&k, v.null ? 0 : bd_key_handle(&v));
  return k;
}

void write_link(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* target) {
  BdObjectKey v{};
  // Only the handle goes into a fresh key. The target must not be null; callers check optional
  // links first.
  bd_key_set(&v, bd_key_handle(target));
  mod_write(object, attr, &v);
}

// The attribute's copy of one of the item's values (a null one included).
void copy_value(const BdObjectKey* item, const BdObjectKey* attribute, const char* name) {
  BdValueRoom v{};
  mod_read(item, mod_attr("item_commun", name), &v);
  // A null value is not written, so the attribute keeps what its creation gave it.
  if (!v.null) mod_write(attribute, mod_attr("attribut", name), &v);
}

// The values of the pane's selected rows, in row order.
std::vector<BdObjectKey> selected_rows(PaneRecord* pane) {
  std::vector<BdObjectKey> rows;
  PaneRowsIter it{};
  pane_rows_begin(&it, pane);
  BdObjectKey k{};
  // The iteration is closed even when reading a row fails; the error is raised again afterwards.
  ErrCode code = err_catch([&] {
    while (pane_rows_next(&it, &k)) rows.push_back(k);
  });
  pane_rows_end(&it);
  if (code) err_raise(code);
  return rows;
}

// Keeps the Expert quiet and shows the hourglass for the scope.
class DropScope {
 public:
  // The old flag is saved, not assumed to be 1, so nested scopes each put back what they found.
  DropScope() : expert_(exp_active_flag) { exp_active_flag = 0; }
  ~DropScope() { exp_active_flag = expert_; }
  // A copy would restore the flag a second time, possibly after someone else had changed it.
  DropScope(const DropScope&) = delete;
  DropScope& operator=(const DropScope&) = delete;

 private:
  uint16_t expert_;
  ShellCursorScope hourglass_;
};

void same_name_alert() {
  char text[kMessageMax];
  res_list_string(text, sizeof text, MDOC_LIST_VIOLATIONS, MDOC_VIOLATION_SAME_NAME);
  dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
}

uint16_t drop(const PalDropRequest* request) {
  std::vector<BdObjectKey> rows = selected_rows(request->pane);
  // A null target becomes a null pointer, and common items dropped there do nothing.
  const BdObjectKey* target = request->target_rep.null ? nullptr : &request->target_rep;
  if (request->common_items) {
    if (target) mdoc_drop_common_items(rows, target);
  } else {
    MdocView* view = mdoc_view_of_window(request->pane->target);
    // Structures need the view of the pane's target window; without one the drop ends here.
    if (!view) return 0;
    MdocViewHold hold(view);
    mdoc_drop_structures(rows, view, 1);
  }
  return 0;
}

}  // namespace

// The service.

uint16_t mdoc_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b) {
  switch (request->kind) {
    case PAL_SERVICE_DROP:
      drop(reinterpret_cast<PalDropRequest*>(request));
      // Answered even when the drop changed nothing, so the previous service never sees a drop.
      return 1;
    case PAL_SERVICE_LOOKUP: {
      auto* r = reinterpret_cast<PalLookupRequest*>(request);
      if (is_class(&r->object, "structure")) return 0;
      if (is_class(&r->object, "item_commun")) return mdoc_object_lookup(&r->object);
      return g_previous(request, a, b);
    }
    case PAL_SERVICE_PREPARE:
      // The watch is added first and the request still goes on, so the pane gets its normal
      // preparation too.
      mdoc_service_watch(reinterpret_cast<PalPrepareRequest*>(request)->pane);
      return g_previous(request, a, b);
    default:
      return g_previous(request, a, b);
  }
}

void mod_service_install() {
  // A second install would store this service as its own predecessor, and a passed-on request
  // would then call itself without end.
  if (shell_object_service_hook == mdoc_object_service) return;
  g_previous = shell_object_service_hook;
  shell_object_service_hook = mdoc_object_service;
}

uint16_t mdoc_object_lookup(const BdObjectKey* object) {
  if (!is_class(object, "item_commun")) return 0;
  return bd_count_related(object, mod_attr("item_commun", "les_attribut"), nullptr, nullptr) ? 1 : 0;
}

uint16_t mdoc_service_watch(PalPaneDesc* pane) {
  const ShellModuleDesc* desc = shell_current_desc;
  // The pane is recognised by its address in the current module's description, so a copy of that
  // description would not match.
  if (desc && pane == &desc->panes[MDOC_COMMON_ITEMS_PANE])
    pane_watch_class(pane, 0, mod_attr("attribut", "le_item_commun"), MDOC_WATCH_BITS);
  return 0;
}

// Drops.

BdObjectKey mdoc_symbol_owner(const BdObjectKey* rep) {
  BdObjectKey none{};
  bd_key_set(&none, 0);
  if (!is_class(rep, "rep_graphique")) return none;
  // The path runs from the representation through its role to the symbol, from there to the entity
  // or association, and on to its ent_ass. A gap at any step gives a null key.
  BdObjectKey kind = read_link(rep, mod_attr("rep_graphique", "le_role"));
  if (kind.null || bd_obj_is_live(&kind) != 1) return none;
  uint32_t code = bd_obj_class(&kind)->code();
  BdObjectKey model{};
  if (code == kEntitySymbol)
    model = read_link(&kind, mod_attr("rg_entite", "le_entite"));
  else if (code == kRelationshipSymbol)
    model = read_link(&kind, mod_attr("rg_asso", "le_association"));
  else
    return none;
  if (model.null) return none;
  // The attribute is looked up on the object's own class, because the two kinds of symbol lead to
  // different classes that both have le_ent_ass.
  return read_link(&model, mod_attr(bd_obj_class(&model), "le_ent_ass"));
}

BdObjectKey mdoc_add_attribute_from_item(const BdObjectKey* item, const BdObjectKey* owner) {
  BdObjectKey attribute = mod_create(mod_class("attribut"));
  for (const char* name : {"nom", "longueur", "nb_decimale", "notice"}) copy_value(item, &attribute, name);
  BdObjectKey domain = read_link(item, mod_attr("item_commun", "le_domaine"));
  if (!domain.null) write_link(&attribute, mod_attr("attribut", "le_domaine"), &domain);
  BdObjectKey representation = read_link(owner, mod_attr("ent_ass", "le_repres_quills"));
  if (!representation.null) write_link(&attribute, mod_attr("attribut", "le_repres_quills"), &representation);
  write_link(&attribute, mod_attr("attribut", "le_ent_ass"), owner);
  // This link is what mdoc_object_lookup counts, so from now on the item's look-up answers 1.
  write_link(&attribute, mod_attr("attribut", "le_item_commun"), item);
  // The alias and the coded name must be unique in the owner; the name is
  // not: a second attribute of that name makes the commit refuse the drop.
  for (const char* name : {"alias", "nom_code"}) {
    BdValueRoom v{};
    mod_read(item, mod_attr("item_commun", name), &v);
    if (!v.null) mod_store_unique_name(mod_attr("attribut", name), &attribute, owner, &v);
  }
  return attribute;
}

uint16_t mdoc_drop_common_items(const std::vector<BdObjectKey>& items, const BdObjectKey* target) {
  BdObjectKey owner = mdoc_symbol_owner(target);
  if (owner.null || items.empty()) return 0;
  DropScope scope;
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    for (const BdObjectKey& item : items)
      if (is_class(&item, "item_commun")) mdoc_add_attribute_from_item(&item, &owner);
    bd_trans_end();
  });
  // Violations are expected here and told to the user; other errors go on to the caller.
  if (code == BD_ERR_VIOLATIONS) {
    same_name_alert();
    return 0;
  }
  if (code) err_raise(code);
  return 1;
}

void mdoc_drop_structures(const std::vector<BdObjectKey>& structures, MdocView* view, uint16_t flag) {
  if (structures.empty()) return;
  DropScope scope;
  // One list serves all the structures, so the processing of a later one is given what the earlier
  // ones recorded.
  std::vector<DictProcessChange> changes;
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    for (const BdObjectKey& s : structures)
      if (is_class(&s, "structure")) dict_process_data_structure(&s, view, &changes, 0, flag);
    bd_trans_end();
  });
  // Unlike the drop of common items, violations are not told apart here and reach the caller as
  // errors.
  if (code) err_raise(code);
}
