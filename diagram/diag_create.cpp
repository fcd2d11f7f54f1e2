/*
 * Puts entity and relationship symbols on a diagram, and runs the click tools that merge entity
 * symbols or flip key flags. The tools and the placing functions work out a box, open a
 * transaction, deselect the visible symbols and then call one of the two creating functions. These
 * write a rep_graphique for the surface, take the given object or make a new one with a default
 * name, and tie both together with an rg_entite or rg_asso. Their transactions nest inside the
 * caller's, so deselection and creation belong to one outer transaction.
 */
#include "diagram/diag_create.h"

#include <cstdio>
#include <cstring>

#include "diagram/diag_drag.h"
#include "diagram/diag_index.h"
#include "diagram/diag_mouse.h"
#include "diagram/diag_tool.h"
#include "diagram/rg.h"
#include "diagram/rg_symbol.h"
#include "foundation/intl.h"
#include "foundation/res.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "screens/ecran_violation.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

// Positions of the prefixes in the string list DIAG_LIST_DEFAULT_NAMES; they must follow the order
// of that resource.
constexpr uint16_t kPrefixEntity = 0, kPrefixRelationship = 1;
constexpr uint16_t kNameSize = 64;

// A name the dictionary doesn't know raises BD_ERR_INVALID here, so callers use the result without
// testing it.
const MetaAttributeRecord* attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

const MetaClassRecord* cls(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}

BdObjectKey added(const char* class_name) {
  BdObjectKey k{};
  bd_obj_create(&k, cls(class_name));
  return k;
}

// The rep_graphique of a new symbol, in the caller's transaction.
BdObjectKey new_rep(MdocView* view, const GeoRect& box, uint16_t selected) {
  BdObjectKey rep = added("rep_graphique");
  shell_write_link(&rep, attr("rep_graphique", "le_repres_quills"), &view->repres_key);
  shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), selected);
  shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 0);
  shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 0);
  shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), box);
  shell_write_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &view->diagram_key);
  return rep;
}

// A new ent_ass with the default name and its entite or association.
BdObjectKey new_object(MdocView* view, const char* class_name, uint16_t prefix, uint32_t start) {
  // The name is kept on the ent_ass, not on the entite or association, which only links to it
  // through le_ent_ass. Both objects are linked to the view's representation.
  char name[kNameSize];
  diag_default_name(view, prefix, start, name, sizeof name);
  BdObjectKey ent_ass = added("ent_ass");
  shell_write_link(&ent_ass, attr("ent_ass", "le_repres_quills"), &view->repres_key);
  shell_write_text(&ent_ass, attr("ent_ass", "nom"), name);
  BdObjectKey object = added(class_name);
  shell_write_link(&object, attr(class_name, "le_repres_quills"), &view->repres_key);
  shell_write_link(&object, attr(class_name, "le_ent_ass"), &ent_ass);
  return object;
}

// Takes half sizes: centre (100, 50) with hw 30 and hh 20 gives the corners (70, 30) and (130,
// 70).
GeoRect box_around(GeoPoint c, int32_t hw, int32_t hh) { return GeoRect{c.x - hw, c.y - hh, c.x + hw, c.y + hh}; }

// An existing object's ent_ass gets nb_attr 0 when it has none: the
// programs that count attributes test it.
void attribute_count_known(const BdObjectKey* object, const char* class_name) {
  // No object means that the creating function will make a new one, so there is no count to fill
  // in here.
  if (!object || object->null) return;
  BdObjectKey ent_ass{};
  shell_read_link(object, attr(class_name, "le_ent_ass"), &ent_ass);
  if (!ent_ass.null && shell_is_null(&ent_ass, attr("ent_ass", "nb_attr")))
    shell_write_number(&ent_ass, attr("ent_ass", "nb_attr"), 0);
}

// The arcs of a merged symbol move to the target symbol.
void reattach_arcs(const BdObjectKey* target_kind, const BdObjectKey* selected_kind) {
  for (const BdObjectKey& arc : mdoc_reached(selected_kind, attr("rg_entite", "les_rg_arc")))
    shell_write_link(&arc, attr("rg_arc", "le_rg_entite"), target_kind);
}

// The key tool's toggle of one flag: a null flag counts as false.
void toggle(const BdObjectKey* object, const MetaAttributeRecord* flag) {
  shell_write_bool(object, flag, shell_read_bool(object, flag) ? 0 : 1);
}

// The same three flag names serve attribut and arc. Any kind other than the two alternates falls
// back to the identifier flag.
const char* key_flag_name(uint16_t kind) {
  switch (kind) {
    case DIAG_KEY_ALTERNATE1: return "code_alter1";
    case DIAG_KEY_ALTERNATE2: return "code_alter2";
    default: return "code_ident";
  }
}

}  // namespace

// The tools.

uint16_t diag_symbol_tool(MdocView* view, GeoPoint point, uint16_t etat, uint16_t tool) {
  // Answers 1 when the tool is one of these, even if it only beeped, and 0 when the click is left
  // to the caller.
  switch (tool) {
    case DIAG_TOOL_NEW_ENTITY: diag_tool_new_entity(view, point); return 1;
    case DIAG_TOOL_NEW_RELATIONSHIP: diag_tool_new_relationship(view, point); return 1;
    case DIAG_TOOL_MERGE_ENTITIES: diag_tool_merge_entity_symbols(view, point, etat); return 1;
    case DIAG_TOOL_KEY: diag_tool_key(view, mdoc_view_part(view)->key_tool_variant, point); return 1;
    default: return 0;
  }
}

// The null entity asks for a new one, and the symbol is created selected. Deselection comes first,
// otherwise it would clear the new symbol's selection too.
void diag_tool_new_entity(MdocView* view, GeoPoint point) {
  GeoRect box = box_around(point, DIAG_ENTITY_HALF_W, DIAG_ENTITY_HALF_H);
  ShellBaseScope base(view->base);
  bd_trans_begin();
  diag_deselect_all(view);
  diag_create_entity_symbol(view, &box, nullptr, 1, nullptr);
  bd_trans_end();
}

void diag_tool_new_relationship(MdocView* view, GeoPoint point) {
  GeoRect box = box_around(point, DIAG_RELATIONSHIP_HALF_W, DIAG_RELATIONSHIP_HALF_H);
  ShellBaseScope base(view->base);
  bd_trans_begin();
  diag_deselect_all(view);
  diag_create_relationship_symbol(view, box, nullptr, 1);
  bd_trans_end();
}

// Placing.

void diag_deselect_all(MdocView* view) {
  const MetaAttributeRecord* flag = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
  const MetaAttributeRecord* hidden = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE);
  bd_trans_begin();
  // Only a visible object loses its selection, and one whose est_cache is
  // null counts as hidden, as the diagram's walks test it.
  for (const BdObjectKey& rep : diag_maybe_selected(&view->diagram_key))
    if (!shell_is_null(&rep, hidden) && !shell_read_bool(&rep, hidden)) shell_write_bool(&rep, flag, 0);
  bd_trans_end();
}

// The centre of the window, or of the whole extent when there is no port or the window's centre
// lies outside the extent.
GeoPoint diag_placement_centre(MdocView* view) {
  GeoRect w = view->port ? gp_get_window_rect(view->port) : view->extent;
  // Each edge is halved before the sum, so large coordinates can't overflow; two odd edges lose a
  // unit, as 3 and 5 give 1 + 2 = 3.
  GeoPoint c{w.x1 / 2 + w.x2 / 2, w.y1 / 2 + w.y2 / 2};
  const GeoRect& e = view->extent;
  // Both coordinates are replaced even if only one is out: with the extent (0, 0) to (1000, 800),
  // a centre of (1200, 300) becomes (500, 400).
  if (c.x < e.x1 || c.x > e.x2 || c.y < e.y1 || c.y > e.y2) c = GeoPoint{e.x1 / 2 + e.x2 / 2, e.y1 / 2 + e.y2 / 2};
  return c;
}

// Unlike the tools, this opens no ShellBaseScope, so the base in force is the caller's. A null
// centre means diag_placement_centre.
void diag_place_entity(MdocView* view, const GeoPoint* centre, const BdObjectKey* entity, uint16_t selected) {
  GeoRect box = box_around(centre ? *centre : diag_placement_centre(view), DIAG_ENTITY_HALF_W, DIAG_ENTITY_HALF_H);
  bd_trans_begin();
  diag_deselect_all(view);
  attribute_count_known(entity, "entite");
  diag_create_entity_symbol(view, &box, entity, selected, nullptr);
  bd_trans_end();
}

void diag_place_relationship(MdocView* view, const GeoPoint* centre, const BdObjectKey* relationship,
                             uint16_t selected) {
  GeoRect box = box_around(centre ? *centre : diag_placement_centre(view), DIAG_RELATIONSHIP_HALF_W,
                           DIAG_RELATIONSHIP_HALF_H);
  bd_trans_begin();
  diag_deselect_all(view);
  attribute_count_known(relationship, "association");
  diag_create_relationship_symbol(view, box, relationship, selected);
  bd_trans_end();
}

// Creating.

void diag_default_name(MdocView* view, uint16_t prefix_index, uint32_t start, char* out, uint16_t size) {
  char prefix[16] = {};
  res_list_string(prefix, sizeof prefix, DIAG_LIST_DEFAULT_NAMES, prefix_index);
  // Counts up from start, with 0 taken as 1, until the representation has no such name: with start
  // 4 and numbers 4 and 5 in use, the result ends in 6.
  for (uint32_t n = start ? start : 1;; ++n) {
    std::snprintf(out, size, "%s%u", prefix, static_cast<unsigned>(n));
    if (!diag_name_in_use(&view->repres_key, out)) return;
  }
}

// The box is read back only when no outer transaction is open; called from the tools or the
// placing functions, it keeps the rectangle asked for. The symbol, if wanted, receives the
// rg_entite and not the rep_graphique.
void diag_create_entity_symbol(MdocView* view, GeoRect* box, const BdObjectKey* entity, uint16_t selected,
                               BdObjectKey* symbol) {
  ShellCursorScope hourglass;
  // Counted before anything is created: with three entities the search for a name starts at 4. It
  // is only a first guess, since renamed or deleted entities can leave that number in use, and
  // diag_default_name tests it.
  uint32_t n = bd_count_related(&view->repres_key, attr("repres_quills", "les_entite"), nullptr, nullptr) + 1;
  bd_trans_begin();
  BdObjectKey rep = new_rep(view, *box, selected);
  BdObjectKey object = entity && !entity->null ? *entity : new_object(view, "entite", kPrefixEntity, n);
  BdObjectKey kind = added("rg_entite");
  shell_write_link(&kind, attr("rg_entite", "le_rep_graphique"), &rep);
  shell_write_link(&kind, attr("rg_entite", "le_entite"), &object);
  shell_write_link(&kind, attr("rg_entite", "le_repres_quills"), &view->repres_key);
  if (symbol) *symbol = kind;
  bd_trans_end();
  // The surface as the commit's triggers left it: snapped to the grid and
  // kept inside the drawing.
  if (bd_trans_depth() == 0) shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), box);
}

void diag_create_relationship_symbol(MdocView* view, const GeoRect& box, const BdObjectKey* relationship,
                                     uint16_t selected, BdObjectKey* symbol) {
  ShellCursorScope hourglass;
  uint32_t n = bd_count_related(&view->repres_key, attr("repres_quills", "les_association"), nullptr, nullptr) + 1;
  GeoRect text{};
  // The rep_graphique keeps the full box, while the rg_asso's surf gets this rectangle inside the
  // ellipse. It is derived from the box as asked for, before the commit.
  diag_inner_rect_of_ellipse(box, &text);
  bd_trans_begin();
  BdObjectKey rep = new_rep(view, box, selected);
  BdObjectKey object =
      relationship && !relationship->null ? *relationship : new_object(view, "association", kPrefixRelationship, n);
  BdObjectKey kind = added("rg_asso");
  shell_write_link(&kind, attr("rg_asso", "le_rep_graphique"), &rep);
  shell_write_link(&kind, attr("rg_asso", "le_association"), &object);
  shell_write_link(&kind, attr("rg_asso", "le_repres_quills"), &view->repres_key);
  shell_write_rect(&kind, attr("rg_asso", "surf"), text);
  if (symbol) *symbol = kind;
  bd_trans_end();
}

// Merging entity symbols.

void diag_tool_merge_entity_symbols(MdocView* view, GeoPoint point, uint16_t etat) {
  // The one entry limits the merge to rg_entite symbols; the drag gets reattach_arcs as a callback
  // to move the arcs.
  const DiagDragKind kinds[] = {{cls("rg_entite"), attr("rg_entite", "le_entite"), reattach_arcs, nullptr}};
  diag_drag_merge(view, point, etat, kinds, 1);
}

// The key tool.

void diag_tool_key(MdocView* view, uint16_t kind, GeoPoint point) {
  BdObjectKey rep{}, object{};
  ShellBaseScope base(view->base);
  // The hit test is a hook that may not be installed; a click then beeps just like one that hits
  // nothing.
  if (!diag_tool_hit_test || !diag_tool_hit_test(view, point, &rep, &object)) {
    app_beep();
    return;
  }
  // The class of the object hit decides whose flag flips: on an entity symbol, that of the
  // attribute under the point; on an arc, connector or label, that of the arc behind it.
  const MetaClassRecord* c = bd_obj_class(&object);
  if (c == bd_class_by_name("rg_entite")) {
    BdObjectKey attribute{};
    if (!diag_attribute_at_point(&object, &rep, &attribute, point, view)) {
      app_beep();
      return;
    }
    toggle(&attribute, attr("attribut", key_flag_name(kind)));
    return;
  }
  if (c == bd_class_by_name("rg_arc") || c == bd_class_by_name("rg_conn") || c == bd_class_by_name("rg_libelle")) {
    BdObjectKey arc{};
    // Each of the three classes has its own le_arc, so the attribute is looked up in the class
    // that was hit.
    shell_read_link(&object, bd_class_attr_by_name(c, "le_arc"), &arc);
    if (arc.null) {
      app_beep();
      return;
    }
    // Flipping an arc's flag can break a rule of the model. Such violations are shown to the user
    // and end the click normally; any other error is raised again for the caller.
    ErrCode code = err_catch([&] { toggle(&arc, attr("arc", key_flag_name(kind))); });
    if (code == BD_ERR_VIOLATIONS)
      viol_show_alerts("");
    else if (code)
      err_raise(code);
    return;
  }
  // An object of any other class, such as an rg_asso, has no key flag to flip.
  app_beep();
}
