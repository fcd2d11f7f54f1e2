/*
 * Keeps the drawn form of an arc, a line between an entity symbol and a relationship symbol plus
 * two text symbols, in step with the arc object it shows. Class initialisation of obj_rg_arc
 * subscribes the triggers; from then on changes to arcs and symbols create missing lines, move
 * line ends, re-place texts and redraw. The arc tools and the triggers both create through
 * diag_create_arc_symbol, which needs the entity symbol first and the points in the same
 * direction. Painting cuts the stored points at the two outlines and memoizes the result, while
 * the stored points themselves still run to the ends inside the symbols.
 */
#include "diagram/rg_arc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "diagram/diag_create.h"
#include "diagram/diag_drag.h"
#include "diagram/diag_inplace.h"
#include "diagram/diag_paint_cache.h"
#include "diagram/diag_select.h"
#include "diagram/diag_tool.h"
#include "diagram/diag_view.h"
#include "diagram/rg_line.h"
#include "diagram/rg_pts.h"
#include "diagram/rg_symbol.h"
#include "foundation/res.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/win.h"

namespace {

// The string list and the entry in it from which diag_create_arc_symbol reads the prefix of a new
// arc's name.
constexpr uint16_t kDefaultNames = 20002, kArcPrefix = 2;
// Looked up by name at each comment or open message; when either is not found, arc_message still
// answers the message but opens nothing.
constexpr const char* kArcScreen = "e41arc";
constexpr const char* kArcBlock = "t41arc";

const MetaAttributeRecord* attr_of(const char* cls, const char* name) { return rg_attr(cls, name); }
const MetaAttributeRecord* points_attr() { return attr_of("rg_arc", "les_points"); }
const MetaAttributeRecord* rep_attr(uint16_t n) { return mdoc_attr(n); }

// Clears the change field. Keys taken from trigger events, cursor rows and insertions go through
// here before they are read from, stored or kept in a list.
BdObjectKey plain(const BdObjectKey& key) {
  BdObjectKey k = key;
  k.change = 0;
  return k;
}

// The target of a link; a null key where the object itself is none, so
// that a chain of links through a missing text symbol stays null.
BdObjectKey link_of(const BdObjectKey& object, const char* cls, const char* role) {
  BdObjectKey out{};
  out.null = 1;
  if (!object.null) shell_read_link(&object, attr_of(cls, role), &out);
  return out;
}

// The value is a set of line flags as well as a category: callers test it against
// RG_PTS_RIGHT_ANGLE and combine it with RG_PTS_ENDS_EXCLUDED, so it must keep fitting in 16 bits.
uint16_t category_of(const BdObjectKey& rg_arc) {
  return static_cast<uint16_t>(shell_read_number(&rg_arc, attr_of("rg_arc", "categorie"), nullptr));
}

BdObjectKey rep_of(const BdObjectKey& kind, const char* cls) { return link_of(kind, cls, "le_rep_graphique"); }

// A null representation gives an all-zero rectangle, not an error. Its centre is then (0, 0), and
// in_ellipse refuses it because it has no extent, so callers that store points check for a null
// representation first.
GeoRect surf_of(const BdObjectKey& rep) {
  GeoRect r{};
  if (!rep.null) shell_read_rect(&rep, rep_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  return r;
}

// Each edge is halved before the addition so that the sum of two large coordinates cannot
// overflow. The halves are truncated separately: edges 10 and 31 give 5 + 15 = 20.
GeoPoint centre_of(const GeoRect& r) { return GeoPoint{r.x1 / 2 + r.x2 / 2, r.y1 / 2 + r.y2 / 2}; }

bool is_class(const BdObjectKey& object, const char* cls) {
  return !object.null && bd_obj_class(&object) == rg_class(cls);
}

// Opening bd_generic_add is itself the insertion: the new key is in out without a fetch, and the
// cursor is not kept.
BdObjectKey add_object(const char* cls) {
  BdObjectKey out{};
  bd_cursor_open(bd_generic_add, &out, bd_class_by_name(cls));
  return plain(out);
}

// A rep_graphique of the view's diagram over the box, selected and hidden as
// asked, in the caller's transaction.
BdObjectKey add_representation(MdocView* view, const GeoRect& box, uint16_t selected, uint16_t hidden) {
  BdValueRoom surf{};
  bd_value_set(&surf, rep_attr(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &box);
  BdObjectKey rep{};
  bd_cursor_open(rg_query(0), &rep, &view->repres_key, &view->diagram_key, &surf);
  rep = plain(rep);
  // The two flags are written only where the caller asks for something other than selected and
  // shown; otherwise whatever the insertion left stands.
  if (!selected) shell_write_bool(&rep, rep_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
  if (hidden) shell_write_bool(&rep, rep_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
  return rep;
}

// A text symbol of the arc (rg_conn or rg_libelle) with its rep_graphique.
void add_text_symbol(MdocView* view, const char* cls, const BdObjectKey& arc, const GeoRect& box, uint16_t hidden) {
  BdObjectKey rep = add_representation(view, box, 0, hidden);
  // The symbol is tied to the arc itself and not to the arc's line, so handlers that start from a
  // text symbol reach the line in two steps, through le_arc and then le_rg_arc.
  BdObjectKey kind = add_object(cls);
  shell_write_link(&kind, attr_of(cls, "le_repres_quills"), &view->repres_key);
  shell_write_link(&kind, attr_of(cls, "le_arc"), &arc);
  shell_write_link(&kind, attr_of(cls, "le_rep_graphique"), &rep);
}

// Whether every violation of a refused commit is a duplicate of the key
// that names an arc within its entity.
bool only_duplicate_names() {
  uint32_t n = bd_violation_count();
  for (uint32_t i = 0; i < n; ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    if (v.code != BD_VIOL_DUPLICATE || v.cls != bd_class_by_name("arc")) return false;
  }
  // An empty list answers false, so a commit refused with nothing to show for it is raised to the
  // caller instead of being tried again under another name.
  return n > 0;
}

// One try of the creation; *named is set when a new arc was named "Arc-<n>".
void create_once(MdocView* view, const BdObjectKey& entity_symbol, const BdObjectKey& relationship_symbol,
                 BdObjectKey* out, MmHandle block, uint32_t count, const BdObjectKey* given, uint16_t selected,
                 uint16_t category, const char* prefix, uint32_t number, bool* named) {
  BdObjectKey entity = link_of(entity_symbol, "rg_entite", "le_entite");
  BdObjectKey relationship = link_of(relationship_symbol, "rg_asso", "le_association");
  bd_trans_begin();
  const MetaAttributeRecord* cache = rep_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE);
  BdObjectKey entity_rep = rep_of(entity_symbol, "rg_entite"), relationship_rep = rep_of(relationship_symbol, "rg_asso");
  // One hidden end is enough to hide the line and both of its texts: an arc from a shown entity to
  // a hidden relationship starts out hidden.
  uint16_t hidden = shell_read_bool(&entity_rep, cache) || shell_read_bool(&relationship_rep, cache);
  GeoRect box{};
  geo_rect_bounds_of_points(&box, static_cast<const GeoPoint*>(mm_deref(block, 0)), static_cast<int>(count));
  BdObjectKey rep = add_representation(view, box, selected, hidden);
  BdObjectKey arc{};
  if (given && !given->null) {
    arc = plain(*given);
  } else {
    arc = add_object("arc");
    shell_write_text(&arc, attr_of("arc", "nom"), (std::string(prefix) + std::to_string(number)).c_str());
    *named = true;
  }
  BdObjectKey kind = add_object("rg_arc");
  shell_write_link(&kind, attr_of("rg_arc", "le_arc"), &arc);
  shell_write_link(&kind, attr_of("rg_arc", "le_rep_graphique"), &rep);
  shell_write_link(&kind, attr_of("rg_arc", "le_repres_quills"), &view->repres_key);
  // The line is joined to its two symbols before the arc is given its ends further down. When
  // diag_on_arc_ends then compares them, the current symbol already draws the new end and the line
  // is left alone.
  shell_write_link(&kind, attr_of("rg_arc", "le_rg_entite"), &entity_symbol);
  shell_write_link(&kind, attr_of("rg_arc", "le_rg_asso"), &relationship_symbol);
  // A copy is stored because the same block is needed again if the commit is refused and the
  // creation repeated, and because the callers release their own block afterwards.
  rg_pts_store(&kind, points_attr(), rg_pts_copy(block));
  shell_write_number(&kind, attr_of("rg_arc", "categorie"), category);
  shell_write_link(&arc, attr_of("arc", "le_repres_quills"), &view->repres_key);
  shell_write_link(&arc, attr_of("arc", "le_entite"), &entity);
  shell_write_link(&arc, attr_of("arc", "le_association"), &relationship);
  add_text_symbol(view, "rg_libelle", arc, box, hidden);
  add_text_symbol(view, "rg_conn", arc, box, hidden);
  // Runs last because it places the two texts just added along the stored points; both were
  // created over the line's whole box only as a starting place.
  diag_place_arc_texts(view, &kind, 1, 1, nullptr);
  bd_trans_end();
  *out = kind;
}

// The view of a changed object of a trigger (null when none shows it).
MdocView* view_of_change(BdTriggerEvent* event) {
  BdObjectKey key = plain(event->change->object);
  return mdoc_view_of_object(&key);
}

// The arc symbol of a changed arc and its view; false when it has none.
bool arc_symbol_of(BdTriggerEvent* event, BdObjectKey* rg_arc) {
  BdObjectKey arc = plain(event->change->object);
  if (!bd_obj_is_live(&arc)) return false;
  *rg_arc = link_of(arc, "arc", "le_rg_arc");
  return !rg_arc->null;
}

// The diagram a symbol is drawn on (a null key for none).
BdObjectKey diagram_of(const BdObjectKey& symbol, const char* cls) {
  BdObjectKey rep = rep_of(symbol, cls);
  BdObjectKey out{};
  if (rep.null) out.null = 1;
  else shell_read_link(&rep, rep_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &out);
  return out;
}

// Compares handles only, so keys that differ in other fields still match. Null never equals null:
// two symbols without a diagram do not count as being on the same one.
bool same_object(const BdObjectKey& a, const BdObjectKey& b) {
  return !a.null && !b.null && bd_key_handle(&a) == bd_key_handle(&b);
}

// The entity's first symbol on the diagram (a null key for none): an arc
// is drawn between symbols of one diagram.
BdObjectKey entity_symbol_on(const BdObjectKey& entity, const BdObjectKey& diagram) {
  BdObjectKey none{};
  none.null = 1;
  if (entity.null) return none;
  // An entity can have symbols on several diagrams, so each is compared by its diagram and the
  // first match wins. With a null diagram nothing matches and the result is null.
  for (const BdObjectKey& symbol : mdoc_reached(&entity, attr_of("entite", "les_rg_entite")))
    if (same_object(diagram_of(plain(symbol), "rg_entite"), diagram)) return plain(symbol);
  return none;
}

// The triggers.

// An arc symbol for an arc whose two ends are drawn on the relationship's
// diagram and which has none.
void symbol_when_both_drawn(const BdObjectKey& arc) {
  if (!link_of(arc, "arc", "le_rg_arc").null) return;
  BdObjectKey entity = link_of(arc, "arc", "le_entite");
  BdObjectKey relationship = link_of(arc, "arc", "le_association");
  if (entity.null || relationship.null) return;
  BdObjectKey relationship_symbol = link_of(relationship, "association", "le_rg_asso");
  if (relationship_symbol.null) return;
  BdObjectKey entity_symbol = entity_symbol_on(entity, diagram_of(relationship_symbol, "rg_asso"));
  if (entity_symbol.null) return;
  MdocViewHold view(mdoc_view_of_object(&relationship_symbol));
  if (view.get()) diag_arc_symbol_for(view.get(), &arc, &entity_symbol, &relationship_symbol);
}

// Handles both kinds of symbol, since the watch covers the object link of each. The symbol's class
// decides which link leads to the object and which class's les_arc is walked from there.
void diag_on_symbol_relinked(BdTriggerEvent* event) {
  BdObjectKey symbol = plain(event->change->object);
  if (!bd_obj_is_live(&symbol)) return;
  bool entity = is_class(symbol, "rg_entite");
  BdObjectKey object = entity ? link_of(symbol, "rg_entite", "le_entite") : link_of(symbol, "rg_asso", "le_association");
  if (object.null) return;
  // The arcs are collected and the cursor closed before any symbol is created, so the creation
  // does not write while the join over les_arc is still open. An error during the fetch is held
  // back until the cursor is closed, then raised again.
  std::vector<BdObjectKey> arcs;
  BdObjectKey row{};
  BdCursor c = bd_cursor_open(bd_generic_join, &object, attr_of(entity ? "entite" : "association", "les_arc"), &row);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) arcs.push_back(plain(row));
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  for (const BdObjectKey& arc : arcs) symbol_when_both_drawn(arc);
}

void diag_on_arc_created(BdTriggerEvent* event) {
  BdObjectKey arc = plain(event->change->object);
  if (!bd_obj_is_live(&arc)) return;
  // Defaults go only into fields that are still null, so an arc that arrives with values of its
  // own keeps them.
  for (const char* flag : {"code_ident", "code_alter1", "code_alter2"})
    if (shell_is_null(&arc, attr_of("arc", flag))) shell_write_bool(&arc, attr_of("arc", flag), 0);
  if (shell_is_null(&arc, attr_of("arc", "nom_calcule"))) shell_write_bool(&arc, attr_of("arc", "nom_calcule"), 1);
  BdObjectKey rg_arc = link_of(arc, "arc", "le_rg_arc");
  // An arc that already has its line, as one made by create_once does, needs at most a default
  // category. Only an arc without one goes on to look for two drawn ends.
  if (!rg_arc.null) {
    if (shell_is_null(&rg_arc, attr_of("rg_arc", "categorie")))
      shell_write_number(&rg_arc, attr_of("rg_arc", "categorie"), RG_LINE_FREE);
    return;
  }
  symbol_when_both_drawn(arc);
}

// An arc symbol that arrives without its points (an import, or a file that
// held none) would be neither drawn nor hit: it joins the centres of its two
// symbols, as a new straight arc does, before the commit checks it.
void diag_on_arc_symbol_created(BdTriggerEvent* event) {
  BdObjectKey rg_arc = plain(event->change->object);
  if (!bd_obj_is_live(&rg_arc)) return;
  uint32_t n = 0;
  // Only the count in n is wanted here; the block that comes with it is released at once.
  rg_pts_drop(rg_pts_read(&rg_arc, points_attr(), &n));
  if (n >= 2) return;
  BdObjectKey entity = rep_of(link_of(rg_arc, "rg_arc", "le_rg_entite"), "rg_entite");
  BdObjectKey relationship = rep_of(link_of(rg_arc, "rg_arc", "le_rg_asso"), "rg_asso");
  if (entity.null || relationship.null) return;
  // Entity first, as everywhere in the stored points. With the entity's box from x 0 to 100 and
  // the relationship's from 300 to 500, the line runs from x 50 to x 400.
  const GeoPoint two[2] = {centre_of(surf_of(entity)), centre_of(surf_of(relationship))};
  rg_pts_store(&rg_arc, points_attr(), rg_pts_new(two, 2));
  rg_pts_update_surf(&rg_arc, points_attr(), attr_of("rg_arc", "le_rep_graphique"),
                     rep_attr(MDOC_A_REP_GRAPHIQUE_SURF));
  // While a file loads no view shows it yet, and its texts keep their places.
  MdocViewHold view(view_of_change(event));
  if (view.get()) diag_place_arc_texts(view.get(), &rg_arc, 1, 1, nullptr);
}

// The order matters: rg_line_follow_ends may still change the points, the box is then computed
// from the final points, and the texts are placed last against both. Without a view showing the
// arc nothing is adjusted.
void diag_on_arc_points(BdTriggerEvent* event) {
  BdObjectKey rg_arc = plain(event->change->object);
  if (!bd_obj_is_live(&rg_arc)) return;
  MdocViewHold view(view_of_change(event));
  if (!view.get()) return;
  rg_line_follow_ends(event, points_attr(), category_of(rg_arc), 1);
  rg_pts_update_surf(&rg_arc, points_attr(), attr_of("rg_arc", "le_rep_graphique"),
                     rep_attr(MDOC_A_REP_GRAPHIQUE_SURF));
  // With click_flag set both texts are placed anew; otherwise only the connectivity is, and the
  // label keeps its place.
  if (mdoc_view_part(view.get())->click_flag) {
    diag_place_arc_texts(view.get(), &rg_arc, 1, 1, nullptr);
  } else {
    GeoRect obstacle{};
    diag_place_connectivity(view.get(), &rg_arc, 1, &obstacle);
  }
}

// Does nothing when the line has no representation or its rectangle cannot be read, so triggers
// may call it without checking either.
void redraw_symbol(const BdObjectKey& rg_arc) {
  BdObjectKey rep = rep_of(rg_arc, "rg_arc");
  GeoRect r{};
  if (!rep.null && shell_read_rect(&rep, rep_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r)) rg_redraw(&rep, nullptr, &r);
}

// The watched attributes belong to two classes, so the changed object is either the line itself or
// an arc whose line has to be found first.
void diag_on_arc_redraw(BdTriggerEvent* event) {
  BdObjectKey object = plain(event->change->object);
  if (!bd_obj_is_live(&object)) return;
  BdObjectKey rg_arc = object;
  if (is_class(object, "arc")) rg_arc = link_of(object, "arc", "le_rg_arc");
  if (!rg_arc.null) redraw_symbol(rg_arc);
}

void diag_on_arc_name(BdTriggerEvent* event) {
  BdObjectKey rg_arc{};
  if (!arc_symbol_of(event, &rg_arc)) return;
  MdocViewHold view(mdoc_view_of_object(&rg_arc));
  if (view.get()) diag_place_arc_texts(view.get(), &rg_arc, 1, 0, nullptr);
}

// A name, an alias and a code name are all watched, but a view shows one of them as the label. The
// label is fitted again only when the changed attribute is that one: with the alias shown, a
// change of nom stops at this test. Nothing is fitted while an import runs.
void diag_on_arc_descriptor(BdTriggerEvent* event) {
  BdObjectKey rg_arc{};
  if (trf_import_in_progress || !arc_symbol_of(event, &rg_arc)) return;
  MdocViewHold view(mdoc_view_of_object(&rg_arc));
  if (!view.get() || event->attribute != mdoc_view_part(view.get())->descriptor_arc) return;
  BdObjectKey label = link_of(plain(event->change->object), "arc", "le_rg_libelle");
  if (!label.null) diag_fit_arc_label(view.get(), &label);
}

void diag_on_arc_connectivity(BdTriggerEvent* event) {
  BdObjectKey rg_arc{};
  if (!arc_symbol_of(event, &rg_arc)) return;
  MdocViewHold view(mdoc_view_of_object(&rg_arc));
  if (!view.get()) return;
  GeoRect obstacle{};
  // A changed flag or bound can change the connectivity's text and so its size, hence the new
  // placing. The line itself is redrawn as well, since its points did not change and
  // diag_on_arc_points will not run for it.
  diag_place_connectivity(view.get(), &rg_arc, 1, &obstacle);
  redraw_symbol(rg_arc);
}

// The arc symbol follows its arc to a symbol of the new end on its own
// diagram; one there that already draws the new end stays (whoever moved
// the arc chose it). Where the new end is not drawn on that diagram the line could
// only join something the arc no longer reaches, so it goes.
void diag_on_arc_ends(BdTriggerEvent* event) {
  BdObjectKey rg_arc{};
  if (!arc_symbol_of(event, &rg_arc)) return;
  BdObjectKey arc = plain(event->change->object);
  bool entity = event->attribute == attr_of("arc", "le_entite");
  const char* end_class = entity ? "rg_entite" : "rg_asso";
  BdObjectKey end = entity ? link_of(arc, "arc", "le_entite") : link_of(arc, "arc", "le_association");
  const MetaAttributeRecord* end_link = attr_of("rg_arc", entity ? "le_rg_entite" : "le_rg_asso");
  BdObjectKey diagram = diagram_of(rg_arc, "rg_arc");
  BdObjectKey current{};
  shell_read_link(&rg_arc, end_link, &current);
  // The current symbol stays only if it passes three tests: it is live, it draws the arc's new
  // end, and it lies on the line's own diagram. A symbol of the old end fails the second, which is
  // the usual case after an arc is moved.
  if (!current.null && bd_obj_is_live(&current) == 1 &&
      same_object(link_of(current, end_class, entity ? "le_entite" : "le_association"), end) &&
      same_object(diagram_of(current, end_class), diagram))
    return;
  // An entity is searched for on the line's diagram, but a relationship has one symbol wherever it
  // is drawn. That symbol is therefore checked against the diagram next and treated as none when
  // it lies on another.
  BdObjectKey symbol = entity ? entity_symbol_on(end, diagram) : link_of(end, "association", "le_rg_asso");
  if (!symbol.null && !same_object(diagram_of(symbol, end_class), diagram)) symbol.null = 1;
  if (!symbol.null) {
    shell_write_link(&rg_arc, end_link, &symbol);
    return;
  }
  BdObjectKey rep = rep_of(rg_arc, "rg_arc");
  if (!rep.null) diag_delete_representation(rep, bd_key_handle(&rg_arc));
}

// Only a change to a right-angled category touches the points, which are squared with the view's
// hit tolerance. Going back to a free line or a curve leaves the squared points as they are.
void diag_on_arc_category(BdTriggerEvent* event) {
  BdObjectKey rg_arc = plain(event->change->object);
  if (!bd_obj_is_live(&rg_arc) || !(category_of(rg_arc) & RG_PTS_RIGHT_ANGLE)) return;
  MdocViewHold view(view_of_change(event));
  if (view.get()) rg_pts_store_squared(&rg_arc, points_attr(), view.get()->hit_tol);
}

// The tables are static so that the pointers handed to rg_watch stay valid after this returns.
// Several attributes sit in more than one table, so one change runs several handlers: code_ident
// both redraws the line and re-places the connectivity, and categorie both squares the points and
// redraws. A handler must not count on being the only one to run.
void subscribe_arcs() {
  static const MetaClassRecord* arc_class[1];
  static const MetaClassRecord* symbol_class[1];
  static const MetaAttributeRecord* relinked[2];
  static const MetaAttributeRecord* points[1];
  static const MetaAttributeRecord* shape[3];
  static const MetaAttributeRecord* name[1];
  static const MetaAttributeRecord* descriptors[3];
  static const MetaAttributeRecord* bounds[5];
  static const MetaAttributeRecord* ends[2];
  static const MetaAttributeRecord* category[1];
  arc_class[0] = bd_class_by_name("arc");
  symbol_class[0] = bd_class_by_name("rg_arc");
  relinked[0] = attr_of("rg_entite", "le_entite");
  relinked[1] = attr_of("rg_asso", "le_association");
  points[0] = points_attr();
  shape[0] = points_attr();
  shape[1] = attr_of("rg_arc", "categorie");
  shape[2] = attr_of("arc", "code_ident");
  name[0] = attr_of("arc", "nom");
  descriptors[0] = attr_of("arc", "nom");
  descriptors[1] = attr_of("arc", "alias");
  descriptors[2] = attr_of("arc", "nom_code");
  const char* const bound_names[5] = {"conn_min", "conn_max", "code_ident", "code_alter1", "code_alter2"};
  for (uint16_t i = 0; i < 5; ++i) bounds[i] = attr_of("arc", bound_names[i]);
  ends[0] = attr_of("arc", "le_entite");
  ends[1] = attr_of("arc", "le_association");
  category[0] = attr_of("rg_arc", "categorie");
  bd_trigger_add(0x5288, diag_on_symbol_relinked, rg_watch(nullptr, 0, relinked, 2));
  bd_trigger_add(0xA881, diag_on_arc_created, rg_watch(arc_class, 1, nullptr, 0));
  bd_trigger_add(0xA881, diag_on_arc_symbol_created, rg_watch(symbol_class, 1, nullptr, 0));
  bd_trigger_add(0x5088, diag_on_arc_points, rg_watch(nullptr, 0, points, 1));
  bd_trigger_add(0x5008, diag_on_arc_redraw, rg_watch(nullptr, 0, shape, 3));
  bd_trigger_add(0x5088, diag_on_arc_name, rg_watch(nullptr, 0, name, 1));
  bd_trigger_add(0x5088, diag_on_arc_descriptor, rg_watch(nullptr, 0, descriptors, 3));
  bd_trigger_add(0x5088, diag_on_arc_connectivity, rg_watch(nullptr, 0, bounds, 5));
  bd_trigger_add(0x5088, diag_on_arc_ends, rg_watch(nullptr, 0, ends, 2));
  bd_trigger_add(0x5088, diag_on_arc_category, rg_watch(nullptr, 0, category, 1));
}

// The messages every part of an arc answers alike: the in-place dialog and
// the arc's screen. Only they read the arc; -1 for any other message.
// The point where the segment from a (inside the box) to b leaves it.
GeoPoint leave_box(const GeoRect& r, GeoPoint a, GeoPoint b) {
  double t = 1;
  auto limit = [&t](int32_t from, int32_t to, int32_t low, int32_t high) {
    if (to > high && to != from) t = std::min(t, static_cast<double>(high - from) / (to - from));
    if (to < low && to != from) t = std::min(t, static_cast<double>(low - from) / (to - from));
  };
  limit(a.x, b.x, r.x1, r.x2);
  limit(a.y, b.y, r.y1, r.y2);
  return GeoPoint{a.x + static_cast<int32_t>(std::lround(t * (b.x - a.x))),
                  a.y + static_cast<int32_t>(std::lround(t * (b.y - a.y)))};
}

// The point where the segment from a (inside the ellipse of the box) to b
// leaves the ellipse.
GeoPoint leave_ellipse(const GeoRect& r, GeoPoint a, GeoPoint b) {
  double ha = (r.x2 - r.x1) / 2.0, hb = (r.y2 - r.y1) / 2.0;
  if (ha <= 0 || hb <= 0) return a;
  double cx = r.x1 + ha, cy = r.y1 + hb;
  double ux = (a.x - cx) / ha, uy = (a.y - cy) / hb, vx = (b.x - a.x) / ha, vy = (b.y - a.y) / hb;
  double qa = vx * vx + vy * vy, qb = 2 * (ux * vx + uy * vy), qc = ux * ux + uy * uy - 1;
  if (qa <= 0) return a;
  // The inner max keeps rounding from putting a negative number under the root, and the clamp
  // keeps the result on the segment.
  double t = std::clamp((-qb + std::sqrt(std::max(0.0, qb * qb - 4 * qa * qc))) / (2 * qa), 0.0, 1.0);
  return GeoPoint{a.x + static_cast<int32_t>(std::lround(t * (b.x - a.x))),
                  a.y + static_cast<int32_t>(std::lround(t * (b.y - a.y)))};
}

bool in_box(const GeoRect& r, GeoPoint p) { return r.x1 <= p.x && p.x <= r.x2 && r.y1 <= p.y && p.y <= r.y2; }

bool in_ellipse(const GeoRect& r, GeoPoint p) {
  double ha = (r.x2 - r.x1) / 2.0, hb = (r.y2 - r.y1) / 2.0;
  if (ha <= 0 || hb <= 0) return false;
  double x = (p.x - (r.x1 + ha)) / ha, y = (p.y - (r.y1 + hb)) / hb;
  return x * x + y * y <= 1;
}

// Drops the points of one end that lie inside its symbol and moves the end
// to where the line leaves the symbol's outline.
template <class Inside, class Leave>
void cut_at_outline(std::vector<GeoPoint>& p, Inside inside, Leave leave) {
  size_t i = 0;
  while (i + 1 < p.size() && inside(p[i + 1])) ++i;
  if (i + 1 >= p.size() || !inside(p[i])) return;
  p[i] = leave(p[i], p[i + 1]);
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(i));
}

// What an arc's line draws: its points cut at the outlines of its symbols,
// and how they are joined; none while it has no points.
struct ArcLine {
  bool any = false;
  std::vector<GeoPoint> points;
  uint16_t flags = 0;
};

ArcLine arc_line(const BdObjectKey& rg_arc) {
  ArcLine line;
  uint32_t n = 0;
  MmHandle block = rg_pts_read(&rg_arc, points_attr(), &n);
  if (!block) return line;
  // Errors are caught here only so that the block is dropped on both paths; the points are copied
  // into the vector before that happens.
  ErrCode code = err_catch([&] {
    const auto* first = static_cast<const GeoPoint*>(mm_deref(block, 0));
    line.points = diag_arc_visible_points(&rg_arc, std::vector<GeoPoint>(first, first + n));
    // The category is carried as drawing flags. RG_PTS_ENDS_EXCLUDED is added here as it is in
    // obj_rg_arc's default case, so drawing and the generic point handling treat the ends alike.
    line.flags = static_cast<uint16_t>(category_of(rg_arc) | RG_PTS_ENDS_EXCLUDED);
    line.any = true;
  });
  rg_pts_drop(block);
  if (code) err_raise(code);
  return line;
}

void draw_visible(const BdObjectKey& rg_arc, void* message) {
  // The cut line is memoized under the arc symbol's handle, so drawing and drawing the marks can
  // share one computation instead of each reading the points and both symbols again.
  std::shared_ptr<const ArcLine> line =
      diag_paint_memo<ArcLine>(bd_key_handle(&rg_arc), DIAG_MEMO_ARC_LINE, 0, [&] { return arc_line(rg_arc); });
  if (!line->any) return;
  const GeoPoint* p = line->points.data();
  auto count = static_cast<uint32_t>(line->points.size());
  if (rg_message_code(message) == RG_MSG_DRAW)
    rg_pts_draw(p, count, line->flags, static_cast<RgDrawMessage*>(message));
  else
    rg_pts_draw_marks(p, count, line->flags, static_cast<RgMarksMessage*>(message));
}

// Called first by the handlers of the line and of both texts, with the class through which le_arc
// is read. The code is tested before any link is read, so the frequent messages cost nothing here.
// The three messages answer 1 even when there is no arc to open, which keeps them from falling
// through to the generic handling.
int16_t arc_message(const BdObjectKey& part, const char* cls, void* message) {
  uint16_t code = rg_message_code(message);
  if (code != RG_MSG_MAGNIFY && code != RG_MSG_COMMENT && code != RG_MSG_OPEN) return -1;
  BdObjectKey arc = link_of(part, cls, "le_arc");
  if (auto* m = rg_message_as<RgPointMessage>(message, RG_MSG_MAGNIFY)) {
    if (!arc.null) diag_edit_arc_in_place(m->window, m->screen_point, &arc, m->view);
    return 1;
  }
  if (auto* m = rg_message_as<RgPointMessage>(message, RG_MSG_COMMENT)) {
    EcranScreen* screen = ecran_screen_by_name(kArcScreen);
    EcranBlock* block = screen ? ecran_block_by_name(screen, kArcBlock) : nullptr;
    if (block && !arc.null) diag_open_comment_page(m->view, &arc, block);
    return 1;
  }
  if (auto* m = rg_message_as<RgPointMessage>(message, RG_MSG_OPEN)) {
    EcranScreen* screen = ecran_screen_by_name(kArcScreen);
    EcranBlock* block = screen ? ecran_block_by_name(screen, kArcBlock) : nullptr;
    if (!block || arc.null) return 1;
    MmHandle instance = 0;
    ecran_open(&instance, m->window, screen, nullptr, EcranRun{block, 1, &arc});
    return 1;
  }
  return -1;
}

// The cast is unchecked: use it only for the fit and reposition messages, which carry a view in
// this layout.
MdocView* view_of_rep_message(void* message) {
  auto* m = static_cast<RgRepMessage*>(message);
  return m->view;
}

// Valid only for RG_MSG_EXCLUDE, whose datum is the view being painted.
const MdocViewPart* part_of_exclude(void* message) {
  auto* m = static_cast<RgViewMessage*>(message);
  return mdoc_view_part(static_cast<MdocView*>(const_cast<void*>(m->datum)));
}

int16_t text_box(const BdObjectKey* object, void* message) {
  return rg_box_handler(object, rep_attr(MDOC_A_REP_GRAPHIQUE_SURF), DIAG_ARC_TEXT_BOX, message);
}

}  // namespace

// The class handlers.

uint16_t obj_rg_arc(const BdObjectKey* object, void* message) {
  uint16_t code = rg_message_code(message);
  if (code == RG_MSG_CLASS_INIT) {
    subscribe_arcs();
    return 1;
  }
  // These answers hold for the class as a whole and come before the null test, so they are also
  // given when no object is passed.
  if (code == RG_MSG_CAN_DELETE || code == RG_MSG_CAN_OUTLINE) return 1;
  // Arc lines are shown in every part of a diagram; the filter asks at each paint.
  if (!object || code == RG_MSG_EXCLUDE) return 0;
  int16_t answer = arc_message(*object, "rg_arc", message);
  if (answer >= 0) return static_cast<uint16_t>(answer);
  switch (code) {
    case RG_MSG_DRAW:
    case RG_MSG_DRAW_MARKS: draw_visible(*object, message); return 1;
    case RG_MSG_REPOSITION_LABELS: diag_place_arc_texts(view_of_rep_message(message), object, 1, 0, nullptr); return 1;
    // The line may be hidden, and its two texts are hidden in the same step so that they are not
    // left standing alone.
    case RG_MSG_CAN_HIDE: diag_hide_arc_texts(object); return 1;
    default:
      return static_cast<uint16_t>(
          rg_pts_dispatch(object, points_attr(), static_cast<uint16_t>(category_of(*object) | RG_PTS_ENDS_EXCLUDED),
                          message));
  }
}

uint16_t obj_rg_conn(const BdObjectKey* object, void* message) {
  if (!object) return 0;
  // The visibility filter asks this of every connectivity at each paint: it
  // needs the view's part, not the arc.
  if (rg_message_code(message) == RG_MSG_EXCLUDE) return part_of_exclude(message)->conns_shown == 0;
  int16_t answer = arc_message(*object, "rg_conn", message);
  if (answer >= 0) return static_cast<uint16_t>(answer);
  switch (rg_message_code(message)) {
    case RG_MSG_DRAW: diag_draw_connectivity(object, static_cast<RgDrawMessage*>(message)); return 1;
    // Answered here so that these messages do not reach the generic box handling; together with
    // the refused RG_MSG_MOVE_BY this leaves the connectivity's place to diag_place_connectivity
    // alone.
    case RG_MSG_PRESS:
    case RG_MSG_TRACK:
    case RG_MSG_CAN_HIDE: return 1;
    case RG_MSG_MOVE_BY: return 0;
    case RG_MSG_FIT: {
      // If either link is missing the null key passes through the chain, and the message is
      // answered without placing anything.
      BdObjectKey rg_arc = link_of(link_of(*object, "rg_conn", "le_arc"), "arc", "le_rg_arc");
      GeoRect obstacle{};
      if (!rg_arc.null) diag_place_connectivity(view_of_rep_message(message), &rg_arc, 1, &obstacle);
      return 1;
    }
    default: return static_cast<uint16_t>(text_box(object, message));
  }
}

uint16_t obj_rg_libelle(const BdObjectKey* object, void* message) {
  if (!object) return 0;
  if (rg_message_code(message) == RG_MSG_EXCLUDE) return part_of_exclude(message)->labels_shown == 0;
  int16_t answer = arc_message(*object, "rg_libelle", message);
  if (answer >= 0) return static_cast<uint16_t>(answer);
  switch (rg_message_code(message)) {
    case RG_MSG_DRAW: diag_draw_arc_label(object, static_cast<RgDrawMessage*>(message)); return 1;
    case RG_MSG_FIT: diag_fit_arc_label(view_of_rep_message(message), object); return 1;
    case RG_MSG_REPOSITION_LABELS: {
      BdObjectKey rg_arc = link_of(link_of(*object, "rg_libelle", "le_arc"), "arc", "le_rg_arc");
      if (!rg_arc.null) diag_place_arc_texts(view_of_rep_message(message), &rg_arc, 1, 0, nullptr);
      return 1;
    }
    case RG_MSG_CAN_HIDE: return 1;
    // Unlike the connectivity, the label lets press, track and move messages through to the
    // generic box handling.
    default: return static_cast<uint16_t>(text_box(object, message));
  }
}

uint16_t obj_arc(const BdObjectKey* object, void* message) {
  if (!object || rg_message_code(message) != DIAG_MSG_SHOW) return 0;
  BdObjectKey key = *object;
  diag_show_object(&key, attr_of("arc", "le_rg_arc"));
  return 1;
}

// Creating arc symbols.

void diag_create_arc_symbol(MdocView* view, const BdObjectKey* entity_symbol, const BdObjectKey* relationship_symbol,
                            BdObjectKey* out, MmHandle block, uint32_t count, const BdObjectKey* arc,
                            uint16_t selected, uint16_t category) {
  win_set_cursor(app_wait_cursor);
  ErrCode code = err_catch([&] {
    char prefix[32];
    res_list_string(prefix, sizeof prefix, kDefaultNames, kArcPrefix);
    // The count is only a first guess: with four arcs the first try is number 5, but that name may
    // be taken in the entity after deletions or renaming, and each refusal then moves on to 6, 7
    // and so on.
    uint32_t number =
        bd_count_related(&view->repres_key, attr_of("repres_quills", "les_arc"), nullptr, nullptr) + 1;
    for (;;) {
      bool named = false;
      ErrCode tried = err_catch([&] {
        create_once(view, *entity_symbol, *relationship_symbol, out, block, count, arc, selected, category, prefix,
                    number, &named);
      });
      // Repeats only when all three hold: the commit was refused for violations, this call chose
      // the name, and the duplicate name is the sole complaint. Any other failure would come back
      // with every number, so it is raised.
      if (tried == BD_ERR_VIOLATIONS && named && only_duplicate_names()) {
        ++number;
        continue;
      }
      if (tried) err_raise(tried);
      return;
    }
  });
  // Reached on success and on failure alike, because errors are caught above and raised again only
  // after the cursor is restored.
  shell_set_arrow_cursor();
  if (code) err_raise(code);
}

void diag_new_arc_between(MdocView* view, const BdObjectKey* entity_symbol, const BdObjectKey* relationship_symbol,
                          BdObjectKey* out, MmHandle block, uint32_t count, uint16_t category) {
  // The old selection is cleared in a transaction that ends before the creation begins, so the new
  // line, created as selected, is the only one left selected.
  bd_trans_begin();
  diag_deselect_all(view);
  bd_trans_end();
  diag_create_arc_symbol(view, entity_symbol, relationship_symbol, out, block, count, nullptr, 1, category);
}

void diag_arc_symbol_for(MdocView* view, const BdObjectKey* arc, const BdObjectKey* entity_symbol,
                         const BdObjectKey* relationship_symbol) {
  const GeoPoint two[2] = {centre_of(surf_of(rep_of(*entity_symbol, "rg_entite"))),
                           centre_of(surf_of(rep_of(*relationship_symbol, "rg_asso")))};
  MmHandle block = rg_pts_new(two, 2);
  BdObjectKey out{};
  // Clearing the selection and creating the line are enclosed in one transaction here. The arc is
  // given, so no name is made up and a violation is raised at once. The block is released on both
  // paths, since the creation stores a copy.
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    diag_deselect_all(view);
    diag_create_arc_symbol(view, entity_symbol, relationship_symbol, &out, block, 2, arc, 1, RG_LINE_FREE);
    bd_trans_end();
  });
  mm_release(block, 0);
  if (code) err_raise(code);
}

// The arc tools.

std::vector<GeoPoint> diag_arc_visible_points(const BdObjectKey* rg_arc, std::vector<GeoPoint> points) {
  if (points.size() < 2) return points;
  GeoRect entity = surf_of(rep_of(link_of(*rg_arc, "rg_arc", "le_rg_entite"), "rg_entite"));
  GeoRect relationship = surf_of(rep_of(link_of(*rg_arc, "rg_arc", "le_rg_asso"), "rg_asso"));
  std::vector<GeoPoint> p = points;
  cut_at_outline(p, [&](GeoPoint q) { return in_box(entity, q); },
                 [&](GeoPoint a, GeoPoint b) { return leave_box(entity, a, b); });
  // Turned round so that the relationship's end is in front, where cut_at_outline works, and
  // turned back afterwards.
  std::reverse(p.begin(), p.end());
  cut_at_outline(p, [&](GeoPoint q) { return in_ellipse(relationship, q); },
                 [&](GeoPoint a, GeoPoint b) { return leave_ellipse(relationship, a, b); });
  std::reverse(p.begin(), p.end());
  // Symbols that overlap leave nothing between them: the line stays whole.
  if (p.size() < 2 || geo_point_equal(p.front(), p.back())) return points;
  return p;
}

bool diag_is_arc_tool(uint16_t tool, uint16_t* category) {
  switch (tool) {
    case DIAG_TOOL_ARC_RIGHT_ANGLE: *category = RG_LINE_RIGHT_ANGLE; return true;
    case DIAG_TOOL_ARC_FREE: *category = RG_LINE_FREE; return true;
    case DIAG_TOOL_ARC_CURVE: *category = RG_LINE_CURVE; return true;
    default: return false;
  }
}

// Called while the line is being drawn, with the number of points placed so far. The first press
// must hit an entity or relationship symbol, and the point snaps to its centre. After that, empty
// space continues the line, a symbol of the other class ends it, and anything else cancels: from
// one entity to another entity gives no arc. What was hit is left in data for diag_arc_tool_end.
int16_t diag_arc_press_release(uint16_t, GeoPoint* end, uint16_t count, MmHandle, void* data) {
  auto* d = static_cast<DiagArcDrawData*>(data);
  BdObjectKey rep{}, kind{};
  bool hit = diag_tool_hit_test && diag_tool_hit_test(d->view, *end, &rep, &kind) && !kind.null;
  bool symbol = hit && (is_class(kind, "rg_entite") || is_class(kind, "rg_asso"));
  if (count == 0) {
    // A shift press on an existing line draws nothing. It is reported as cancelled, but the line
    // is noted so that diag_arc_tool_end changes its category instead of beeping.
    if ((d->state & WIN_KEY_SHIFT) && hit && is_class(kind, "rg_arc")) {
      d->shift_arc = 1;
      d->arc_rep = plain(rep);
      d->arc_kind = plain(kind);
      return RG_PTS_CANCELLED;
    }
    if (!symbol) return RG_PTS_CANCELLED;
    *end = centre_of(surf_of(rep));
    d->first_rep = plain(rep);
    d->first_kind = plain(kind);
    return RG_PTS_GO_ON;
  }
  if (!hit) return RG_PTS_GO_ON;
  if (!symbol || bd_obj_class(&kind) == bd_obj_class(&d->first_kind)) return RG_PTS_CANCELLED;
  *end = centre_of(surf_of(rep));
  d->last_kind = plain(kind);
  d->ended = 1;
  d->release = *end;
  return RG_PTS_DONE;
}

void diag_tool_arc(MdocView* view, uint16_t category, GeoPoint point, uint16_t state) {
  DiagArcDrawData data{};
  data.view = view;
  data.state = state;
  uint32_t n = 0;
  MmHandle block = rg_pts_draw_new(view->window, view->port, category, view->hit_tol, &view->extent, &point,
                                   diag_arc_press_release, &data, &view->overlay, 0, RG_PTS_CANCELLED, &n);
  // Called after a cancelled drawing too: it releases whatever block came back and acts on a noted
  // shift press.
  diag_arc_tool_end(view, block, n, &data, category);
}

// Takes over the block and releases it on every path. A finished drawing becomes an arc, a shift
// press changes a category, and anything else beeps.
void diag_arc_tool_end(MdocView* view, MmHandle block, uint32_t count, const DiagArcDrawData* data,
                       uint16_t category) {
  if (block && data->ended && count >= 2) {
    BdObjectKey entity = data->first_kind, relationship = data->last_kind;
    // The user may draw from either side, but creation expects the entity first. When the
    // relationship came first, the symbols are swapped and the points reversed in place, so R, m,
    // E becomes E, m, R; swapping only one of the two would cross the line's ends.
    if (is_class(entity, "rg_asso")) {
      std::swap(entity, relationship);
      auto* p = static_cast<GeoPoint*>(mm_deref(block, 1));
      for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
    }
    BdObjectKey out{};
    ErrCode code = err_catch([&] { diag_new_arc_between(view, &entity, &relationship, &out, block, count, category); });
    mm_release(block, 0);
    if (code) err_raise(code);
    // In this variant the new line is sent a magnify message at the point of release, which
    // arc_message answers by opening the in-place editor on the arc just made.
    if (mdoc_view_part(view)->arc_tool_variant == 1) {
      GeoPoint screen = data->release;
      gp_world_to_screen_point(view->port, &screen);
      RgPointMessage m{RG_MSG_MAGNIFY, view->window, data->release, screen, view};
      rg_send(&out, &m);
    }
    return;
  }
  if (block) mm_release(block, 0);
  if (data->shift_arc) {
    diag_set_arc_category(view, &data->arc_rep, &data->arc_kind, category);
    return;
  }
  app_beep();
}

// A line that is not selected changes alone; a selected one takes every selected line of the
// diagram with it. The category writes set off the triggers that square right-angled lines and
// redraw.
void diag_set_arc_category(MdocView* view, const BdObjectKey* rep, const BdObjectKey* rg_arc, uint16_t category) {
  const MetaAttributeRecord* categorie = attr_of("rg_arc", "categorie");
  bd_trans_begin();
  if (!shell_read_bool(rep, rep_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT))) {
    shell_write_number(rg_arc, categorie, category);
    bd_trans_end();
    return;
  }
  uint32_t code = bd_class_by_name("rg_arc")->code();
  std::vector<BdObjectKey> arcs;
  BdObjectKey row{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view->diagram_key, &row, &surf);
  ErrCode error = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      BdObjectKey r = plain(row);
      if (!shell_read_bool(&r, rep_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT))) continue;
      // The selection can hold symbols of other kinds; comparing the role's class code keeps only
      // arc lines, the only ones with a categorie to write.
      if (shell_read_number(&r, rep_attr(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), nullptr) != code) continue;
      BdObjectKey kind{};
      shell_read_link(&r, rep_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
      if (!kind.null) arcs.push_back(plain(kind));
    }
  });
  bd_cursor_close(c);
  if (error) err_raise(error);
  // Written only after the cursor is closed, so the changes do not happen under the query that
  // found the lines.
  for (const BdObjectKey& kind : arcs) shell_write_number(&kind, categorie, category);
  bd_trans_end();
}
