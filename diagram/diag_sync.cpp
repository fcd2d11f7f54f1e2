/*
 * Keeps diagram symbols in step with the model by reacting to database changes.
 * diag_sync_subscribe ties callbacks to the classes and attributes they watch; a callback then
 * takes the changed object and follows its links, typically attribut to ent_ass to role object to
 * symbol to view, before it refits, redraws, renumbers or moves something. Several callbacks write
 * attributes that other subscriptions watch, such as surf, sequence and nb_duplicata, so one edit
 * can lead to further triggers. Anyone adding a write here must check which subscriptions it falls
 * under and that the chain ends. Two callbacks keep a per-pass record of the objects they have
 * handled, and three do nothing while an import is in progress.
 */
#include "diagram/diag_sync.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "diagram/diag_create.h"
#include "diagram/rg.h"
#include "diagram/rg_pts.h"
#include "diagram/rg_symbol.h"
#include "foundation/date.h"
#include "foundation/intl.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"

namespace {

constexpr uint64_t kSequenceLargest = 65535;
constexpr uint32_t kNullSequence = 32767;
constexpr int32_t kOutlineGrowth = 100;

// Raises BD_ERR_INVALID for an unknown name instead of returning null, so callers use the result
// unchecked. A misspelt attribute name therefore shows up as an error in the callback, or during
// subscription.
const MetaAttributeRecord* attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

const MetaClassRecord* cls(const char* name) { return bd_class_by_name(name); }

// The changed object, as a plain key.
BdObjectKey changed(const BdTriggerEvent* event) {
  // The change field is zeroed so that later reads and comparisons use the object itself and not
  // the key as it came with the event.
  BdObjectKey k = event->change->object;
  k.change = 0;
  return k;
}

// A key that names nothing.
BdObjectKey no_key() {
  BdObjectKey k{};
  k.null = 1;
  return k;
}

bool live(const BdObjectKey& k) { return !k.null && bd_obj_is_live(&k) == 1; }

// The new and the previous values of an attribute of the changed object.
BdValueRoom new_value(const MetaAttributeRecord* a) {
  // No event is passed: bd_change_attr_read works on the change being handled, so this and
  // old_value make sense only inside a callback. The read yields a pair, from which bd_value_copy
  // takes the new half and bd_value_take_old the previous one.
  BdValueRoom pair{}, out{};
  bd_change_attr_read(a, &pair);
  bd_value_copy(&out, &pair);
  return out;
}
BdValueRoom old_value(const MetaAttributeRecord* a) {
  BdValueRoom pair{}, out{};
  bd_change_attr_read(a, &pair);
  bd_value_take_old(&out, &pair);
  return out;
}
// A null value becomes a null key, so callers can test .null or live() without looking at the
// value first.
BdObjectKey key_of(const BdValueRoom& v) {
  BdObjectKey k = no_key();
  if (!v.null) bd_key_set(&k, bd_key_handle(&v));
  return k;
}
// A link of the changed object: its new value, else (with previous) the
// previous one when that object is live.
BdObjectKey link_now_or_before(const MetaAttributeRecord* a) {
  // The new link is returned without a liveness test; only the previous one is tested. A caller
  // that needs a live object in both cases must test it, as diag_on_attribute_dated does.
  BdObjectKey k = key_of(new_value(a));
  if (!k.null) return k;
  BdObjectKey before = key_of(old_value(a));
  return live(before) ? before : no_key();
}

// A null object gives a null key, so calls can be chained: the result of one link_of can be passed
// to the next without a check in between.
BdObjectKey link_of(const BdValue* object, const char* c, const char* role) {
  BdObjectKey k = no_key();
  if (object && !object->null) shell_read_link(object, attr(c, role), &k);
  return k;
}

// The keys are rebuilt from their handles, which leaves them plain, and objects that are no longer
// live are dropped. The order of mdoc_reached is kept; diag_renumber_duplicates numbers by it.
std::vector<BdObjectKey> live_related(const BdObjectKey& object, const MetaAttributeRecord* role) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& k : mdoc_reached(&object, role)) {
    BdObjectKey p{};
    bd_key_set(&p, bd_key_handle(&k));
    if (live(p)) out.push_back(p);
  }
  return out;
}

// The subscriptions' watch lists live as long as the run.
struct Watch {
  std::vector<const MetaClassRecord*> classes;
  std::vector<const MetaAttributeRecord*> attributes;
};
// rg_watch is given raw pointers into the two vectors, so they must neither move nor be freed. A
// deque's push_back leaves existing elements where they are, which a vector of Watch would not
// guarantee when it grows.
void subscribe(uint16_t mask, BdTriggerFn fn, std::vector<const MetaClassRecord*> classes,
               std::vector<const MetaAttributeRecord*> attributes) {
  if (!fn) return;
  static std::deque<Watch> kept;
  kept.push_back(Watch{std::move(classes), std::move(attributes)});
  Watch& w = kept.back();
  bd_trigger_add(mask, fn,
                 rg_watch(w.classes.data(), static_cast<uint16_t>(w.classes.size()), w.attributes.data(),
                          static_cast<uint16_t>(w.attributes.size())));
}

// The objects a callback has already seen in the running pass of triggers.
struct SeenInPass {
  uint32_t pass = 0;
  std::unordered_set<MmHandle> seen;
  // True the first time the object comes in the pass, and always outside one.
  bool first(const BdObjectKey& k) {
    // Asking is also recording: a second call for the same object in the same pass returns false.
    // The set is emptied when the pass number changes, so it never holds more than one pass.
    // Callers therefore test everything else first and call this last, or an object they then skip
    // would count as done.
    uint32_t now = bd_trigger_pass();
    if (now == 0) return true;
    if (now != pass) {
      pass = now;
      seen.clear();
    }
    return seen.insert(bd_key_handle(&k)).second;
  }
};

// The ent_ass's role object: its entity or its relationship. The redraw
// runs after the commit, when nothing moves the symbols any more: one
// redraw of them a pass covers every change of their texts.
void redraw_role_symbols(const BdObjectKey& ent_ass) {
  static SeenInPass redrawn;
  // Liveness is tested before first(), so an ent_ass that is not live is not recorded as redrawn.
  if (!live(ent_ass) || !redrawn.first(ent_ass)) return;
  BdObjectKey role = link_of(&ent_ass, "ent_ass", "le_role");
  if (!live(role)) return;
  if (bd_obj_class(&role) == cls("entite"))
    diag_redraw_entity_symbols(&role);
  else
    diag_redraw_relationship_symbols(&role);
}

// Unlike the redraw, this has no once-a-pass filter and needs a view, because fitting is done
// against one. An entity can have several symbols and all of them are fitted; a relationship has a
// single one, reached through le_rg_asso.
void refit_role_symbols(const BdObjectKey& ent_ass) {
  if (!live(ent_ass)) return;
  BdObjectKey role = link_of(&ent_ass, "ent_ass", "le_role");
  if (!live(role)) return;
  MdocViewHold view(mdoc_view_of_object(&role));
  if (!view.get()) return;
  if (bd_obj_class(&role) == cls("entite")) {
    for (const BdObjectKey& s : live_related(role, attr("entite", "les_rg_entite")))
      diag_fit_entity_symbol(view.get(), &s);
    return;
  }
  BdObjectKey symbol = link_of(&role, "association", "le_rg_asso");
  if (live(symbol)) diag_fit_relationship_symbol(view.get(), &symbol);
}

// The kind object of a symbol's rep_graphique and its class (null for none
// or for a kind object not stored yet).
const MetaClassRecord* symbol_kind(const BdObjectKey& rep, BdObjectKey* kind) {
  *kind = no_key();
  // The rep_graphique points back at the rg_ object that owns it, and that object's class tells
  // which sort of symbol it is. When the class is null the key is cleared too, so the two results
  // always agree.
  shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), kind);
  const MetaClassRecord* c = kind->null ? nullptr : bd_obj_class(kind);
  if (!c) *kind = no_key();
  return c;
}

// The kind object of a relationship symbol's rep_graphique, or null.
BdObjectKey relationship_kind(const BdObjectKey& rep) {
  BdObjectKey kind{};
  return symbol_kind(rep, &kind) == cls("rg_asso") ? kind : no_key();
}

// Works from the symbol's whole surface, taken as an ellipse, to the rectangle inside it, and
// stores that on the rg_asso. The outline case of diag_on_symbol_content goes the opposite way,
// from this stored rectangle to a new ellipse.
void keep_text_rect(const BdObjectKey& kind, const GeoRect& surface) {
  GeoRect text{};
  diag_inner_rect_of_ellipse(surface, &text);
  shell_write_rect(&kind, attr("rg_asso", "surf"), text);
}

// A symbol of a model object placed at the centre of what its view shows.
template <class Create>
void place_for(const BdObjectKey& object, Create create) {
  BdObjectKey key = object;
  // Without a view there is no centre to place at, so nothing is created. The selection is cleared
  // before create runs.
  MdocViewHold view(mdoc_view_of_object(&key));
  if (!view.get()) return;
  diag_deselect_all(view.get());
  create(view.get(), diag_placement_centre(view.get()));
}

// The value is built with the attribute's own type code and written through bd_op as a
// modification, so it counts as a change like any other. No subscription here watches
// ent_ass.date_modif, so stamping an ent_ass does not set off a callback of this list.
void write_date_now(const BdObjectKey& object, const MetaAttributeRecord* a) {
  DateTime now{};
  date_now(&now);
  DatePacked packed = 0;
  date_pack(packed, now);
  BdValueRoom v{};
  bd_value_set(&v, a->type()->code(), &packed);
  bd_op(bd_modifier, static_cast<const BdValue*>(&object), a, static_cast<const BdValue*>(&v));
}

// Compares the bare name, so it holds for nom, nom_code and alias of any class. A null attribute
// gives false, which lets events that name no attribute through the shown-name test in
// diag_on_symbol_content.
bool is_ident_attribute(const MetaAttributeRecord* a) {
  if (!a) return false;
  const char* n = a->name();
  return !std::strcmp(n, "nom") || !std::strcmp(n, "nom_code") || !std::strcmp(n, "alias");
}

}  // namespace

// Subscribing.

void diag_sync_subscribe() {
  // If one of these classes is missing, nothing at all is subscribed, rather than a part of the
  // set.
  const MetaClassRecord* entite = cls("entite");
  const MetaClassRecord* association = cls("association");
  const MetaClassRecord* ent_ass = cls("ent_ass");
  const MetaClassRecord* attribut = cls("attribut");
  const MetaClassRecord* rg_entite = cls("rg_entite");
  const MetaClassRecord* rg_asso = cls("rg_asso");
  if (!entite || !association || !ent_ass || !attribut || !rg_entite || !rg_asso) return;
  // The lambda keeps only the pointer to the class name, so it must be given string literals or
  // other text that outlives it.
  auto at = [](const char* c) { return [c](const char* n) { return attr(c, n); }; };
  auto A = at("attribut");
  auto E = at("ent_ass");
  const MetaAttributeRecord* surf = mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF);
  subscribe(0x5088, diag_on_font_change, {}, {attr("fonte", "fonte")});
  subscribe(0xA081, diag_on_entity_created, {entite}, {});
  subscribe(0xA081, diag_on_relationship_created, {association}, {});
  subscribe(0x5288, diag_on_surface_text_rect, {}, {surf});
  subscribe(0xA081, diag_on_ent_ass_created, {ent_ass}, {});
  subscribe(0xA081, diag_stamp_creation_hook, {cls("comp_asso"), cls("comp_entite")}, {});
  subscribe(0xF289, diag_on_attribute_attached, {attribut}, {A("le_ent_ass")});
  subscribe(0xF089, diag_on_attribute_order, {attribut},
            {A("code_ident"), A("code_alter1"), A("code_alter2"), A("sequence"), A("le_ent_ass")});
  subscribe(0x5008, diag_on_duplicate_count, {}, {attr("rg_entite", "nb_duplicata")});
  subscribe(0xF00B, diag_on_symbol_text_redraw, {attribut},
            {E("nom"), E("nom_code"), E("alias"), E("nom_montre"), A("nom"), A("alias"), A("nom_code"),
             A("code_ident"), A("code_alter1"), A("code_alter2"), A("sequence"), A("le_ent_ass")});
  subscribe(0xA081, diag_on_entity_symbols_changed, {rg_entite}, {});
  subscribe(0xA082, diag_on_entity_symbols_changed, {rg_entite}, {});
  subscribe(0xF689, diag_on_symbol_content, {attribut, rg_entite, rg_asso},
            {A("nom"), A("alias"), A("nom_code"), A("code_ident"), A("code_alter1"), A("code_alter2"),
             A("le_ent_ass"), E("nom"), E("alias"), E("nom_code"), E("type_role"), E("nom_montre"),
             mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), attr("rg_entite", "nb_duplicata")});
  subscribe(0x5288, diag_on_symbol_moved, {}, {surf});
  subscribe(0x5088, diag_on_arc_end_symbol, {}, {attr("rg_arc", "le_rg_entite"), attr("rg_arc", "le_rg_asso")});
  subscribe(0x5088, diag_on_display_options, {},
            {attr("diagramme", "s_option_aff"), attr("diagramme", "s_attr_montre"),
             attr("diagramme", "s_iden_montre")});
  subscribe(0x5688, diag_on_attribute_dated, {}, {A("date_modif")});
  subscribe(0x5088, diag_stamp_modification_hook, {},
            {A("nom"), A("alias"), A("nom_code"), A("longueur"), A("nb_decimale"), A("notice"), A("sequence"),
             A("le_ent_ass"), A("le_domaine"), A("le_item_commun"), E("nom"), E("alias"), E("nom_code"),
             E("notice"), E("type_role"), attr("comp_asso", "notice"), attr("comp_entite", "notice")});
}

// Shared operations.

void diag_renumber_duplicates(const BdObjectKey* entity) {
  // An entity with three live symbols gets no_duplicata 1, 2 and 3, and nb_duplicata 3 on each.
  // Writing nb_duplicata falls under the subscription of diag_on_duplicate_count, which redraws
  // the entity's symbols with the new count.
  if (!entity || !live(*entity)) return;
  std::vector<BdObjectKey> symbols = live_related(*entity, attr("entite", "les_rg_entite"));
  auto n = static_cast<uint32_t>(symbols.size());
  for (uint32_t i = 0; i < n; ++i) {
    shell_write_number(&symbols[i], attr("rg_entite", "no_duplicata"), i + 1);
    shell_write_number(&symbols[i], attr("rg_entite", "nb_duplicata"), n);
  }
}

void diag_reorder_attributes(const BdObjectKey* ent_ass) {
  struct Entry {
    uint16_t group;
    uint32_t sequence;
    BdObjectKey attribute;
  };
  std::vector<Entry> entries;
  for (const BdObjectKey& a : live_related(*ent_ass, attr("ent_ass", "les_attribut"))) {
    // The flags are weighted 4, 2 and 1, so a primary identifier (4) comes before an attribute in
    // both alternates (2 + 1 = 3), which comes before one in the first alternate alone. An
    // attribute with no sequence sorts as 32767, that is, after the usual small numbers of its
    // group.
    uint16_t present = 0;
    uint32_t sequence = shell_read_number(&a, attr("attribut", "sequence"), &present);
    auto group = static_cast<uint16_t>(4 * shell_read_bool(&a, attr("attribut", "code_ident")) +
                                       2 * shell_read_bool(&a, attr("attribut", "code_alter1")) +
                                       shell_read_bool(&a, attr("attribut", "code_alter2")));
    entries.push_back(Entry{group, present ? sequence : kNullSequence, a});
  }
  // Higher group first, then lower sequence. The sort is stable, so attributes equal in both keep
  // the order of les_attribut and repeated runs do not shuffle them.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.group != y.group ? x.group > y.group : x.sequence < y.sequence;
  });
  // One sequence per attribute in steps of 10 from the first, so the
  // numbers stay as small as the list whatever came before. Sequences are
  // unique within the ent_ass and the commit indexes each changed attribute
  // in turn, so no attribute may take a number that another one holds until
  // it is indexed again: the steps are shifted by the first offset (0, 5,
  // then 1 to 9) at which no attribute would take another's number. Only
  // when every offset would (a long list with numbers of every kind) do the
  // numbers go on above the largest, as they always used to.
  const MetaAttributeRecord* seq = attr("attribut", "sequence");
  auto n = static_cast<uint32_t>(entries.size());
  std::vector<uint32_t> held;
  for (const Entry& e : entries) held.push_back(e.sequence);
  std::sort(held.begin(), held.end());
  // Worked example: A, B and C hold 10, 20 and 30, and C becomes an identifier. The sorted order
  // is C, A, B. Offset 0 fails because C would take 10, which A holds; offset 5 gives 15, 25 and
  // 35, which nobody holds, so these are written. A list already at 10, 20, 30 in order passes at
  // offset 0, since each attribute finds its own number, and nothing is written.
  auto step_of = [](uint32_t i, uint32_t offset) { return DIAG_SEQUENCE_STEP * (i + 1) + offset; };
  auto fits = [&](uint32_t offset) {
    // The last number, 10 * n + offset, must not exceed 65535. With 6553 attributes, offset 5 just
    // fits (65535) and offset 6 does not.
    if (uint64_t{DIAG_SEQUENCE_STEP} * n + offset > kSequenceLargest) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v = step_of(i, offset);
      if (v != entries[i].sequence && std::binary_search(held.begin(), held.end(), v)) return false;
    }
    return true;
  };
  // All offsets are smaller than the step, so the order of the list is unaffected, and each offset
  // tries a different last digit. Numbers sharing one last digit can therefore block only one
  // offset.
  for (uint32_t offset : {0u, 5u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u}) {
    if (!fits(offset)) continue;
    for (uint32_t i = 0; i < n; ++i)
      if (entries[i].sequence != step_of(i, offset)) shell_write_number(&entries[i].attribute, seq, step_of(i, offset));
    return;
  }
  // held is sorted, so its last element is the largest. The sums are made in 64 bits and capped
  // before the narrowing, so a large top cannot wrap round to a small number.
  uint32_t top = held.empty() ? 0 : held.back();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t v = std::min<uint64_t>(uint64_t{top} + uint64_t{DIAG_SEQUENCE_STEP} * (i + 1), kSequenceLargest);
    shell_write_number(&entries[i].attribute, seq, static_cast<uint32_t>(v));
  }
}

void diag_refit_kind(MdocView* view, const MetaAttributeRecord* kinds) {
  if (!view || !kinds) return;
  for (const BdObjectKey& kind : live_related(view->repres_key, kinds)) {
    // The kind object's class decides which of its attributes leads to the rep_graphique, so one
    // loop serves entities, relationships, labels and connectivities. A kind object without that
    // link, or with a null one, is passed over.
    const MetaAttributeRecord* rep_link = bd_name_attr_for_class(bd_obj_class(&kind), mdoc_role_rep_graphique);
    BdObjectKey rep{};
    if (rep_link) shell_read_link(&kind, rep_link, &rep);
    if (rep.null) continue;
    RgRepMessage m{RG_MSG_FIT, &rep, view};
    rg_send(&kind, &m);
  }
}

void diag_move_arc_end(const BdObjectKey* rg_arc, bool first, GeoPoint to) {
  const MetaAttributeRecord* points = attr("rg_arc", "les_points");
  uint32_t n = 0;
  MmHandle stored = rg_pts_read(rg_arc, points, &n);
  if (!stored) return;
  // The edit is made on a copy and the stored handle is dropped at once. The copy is handed to
  // rg_pts_store and not dropped here. With no points the copy is stored as it is, since n - 1
  // would wrap. The arc's surf is updated last because it has to follow the new points.
  MmHandle copy = rg_pts_copy(stored);
  rg_pts_drop(stored);
  if (n) {
    auto* p = static_cast<GeoPoint*>(mm_deref(copy, 1));
    p[first ? 0 : n - 1] = to;
  }
  rg_pts_store(rg_arc, points, copy);
  rg_pts_update_surf(rg_arc, points, attr("rg_arc", "le_rep_graphique"), mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF));
}

void diag_move_arc_ends_of(const BdObjectKey* symbol, const GeoRect& surface) {
  bool entity = bd_obj_class(symbol) == cls("rg_entite");
  // A surface from (100, 40) to (300, 140) puts the arc ends at (200, 90). The symbol's class
  // decides both the link to its arcs and which end moves: the first point for an rg_entite, the
  // last for an rg_asso.
  GeoPoint centre{(surface.x1 + surface.x2) / 2, (surface.y1 + surface.y2) / 2};
  for (const BdObjectKey& arc : live_related(*symbol, attr(entity ? "rg_entite" : "rg_asso", "les_rg_arc")))
    diag_move_arc_end(&arc, entity, centre);
}

// The callbacks.

void diag_on_font_change(BdTriggerEvent* event) {
  BdObjectKey fonte = changed(event);
  if (!live(fonte)) return;
  MdocViewHold view(mdoc_view_of_object(&fonte));
  MdocView* v = view.get();
  if (!v || !v->desc) return;
  // Font numbers are counted from the module's first_font_slot, so the difference is the
  // DIAG_FONT_ case. The attribute font appears in both sorts of symbol, hence the two refits; a
  // font outside these cases changes no symbol.
  int32_t k = static_cast<int32_t>(shell_read_number(&fonte, attr("fonte", "numero"), nullptr)) -
              v->desc->first_font_slot;
  const MetaAttributeRecord* entities = attr("repres_quills", "les_rg_entite");
  const MetaAttributeRecord* relationships = attr("repres_quills", "les_rg_asso");
  switch (k) {
    case DIAG_FONT_ENTITY: diag_refit_kind(v, entities); return;
    case DIAG_FONT_RELATIONSHIP: diag_refit_kind(v, relationships); return;
    case DIAG_FONT_ATTRIBUTE:
      diag_refit_kind(v, entities);
      diag_refit_kind(v, relationships);
      return;
    case DIAG_FONT_ARC_LABEL: diag_refit_kind(v, attr("repres_quills", "les_rg_libelle")); return;
    case DIAG_FONT_CONNECTIVITY: diag_refit_kind(v, attr("repres_quills", "les_rg_conn")); return;
    default: return;
  }
}

void diag_on_entity_created(BdTriggerEvent* event) {
  BdObjectKey entity = changed(event);
  // An entity that already has a live symbol is left alone, so one created together with its
  // symbol does not get a second. Otherwise a box of twice the half sizes is laid round the view's
  // centre.
  if (!live(entity) || !live_related(entity, attr("entite", "les_rg_entite")).empty()) return;
  place_for(entity, [&](MdocView* view, GeoPoint c) {
    GeoRect box{c.x - DIAG_ENTITY_HALF_W, c.y - DIAG_ENTITY_HALF_H, c.x + DIAG_ENTITY_HALF_W,
                c.y + DIAG_ENTITY_HALF_H};
    diag_create_entity_symbol(view, &box, &entity, 1, nullptr);
  });
}

void diag_on_relationship_created(BdTriggerEvent* event) {
  BdObjectKey relationship = changed(event);
  // The test is on the link alone: a relationship has one symbol at most, so a link already set
  // means there is nothing to place.
  if (!live(relationship) || !link_of(&relationship, "association", "le_rg_asso").null) return;
  place_for(relationship, [&](MdocView* view, GeoPoint c) {
    GeoRect box{c.x - DIAG_RELATIONSHIP_HALF_W, c.y - DIAG_RELATIONSHIP_HALF_H, c.x + DIAG_RELATIONSHIP_HALF_W,
                c.y + DIAG_RELATIONSHIP_HALF_H};
    diag_create_relationship_symbol(view, box, &relationship, 1);
  });
}

void diag_on_surface_text_rect(BdTriggerEvent* event) {
  BdObjectKey rep = changed(event);
  if (!live(rep)) return;
  // relationship_kind gives a null key for other symbols, so only ellipses have their text
  // rectangle updated. There is no import test here, unlike in diag_on_symbol_moved, so text
  // rectangles follow the surface during an import as well.
  BdObjectKey kind = relationship_kind(rep);
  GeoRect r{};
  if (!kind.null && shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r)) keep_text_rect(kind, r);
}

void diag_on_ent_ass_created(BdTriggerEvent* event) {
  if (diag_stamp_creation_hook) diag_stamp_creation_hook(event);
  BdObjectKey ent_ass = changed(event);
  // An le_role already set means that the entity or relationship exists and only the stamp was
  // needed.
  if (!live(ent_ass) || !link_of(&ent_ass, "ent_ass", "le_role").null) return;
  uint16_t present = 0;
  // type_role holds a class code. The code of entite gives an entity and any other value an
  // association; with no value, no role object is made.
  uint32_t code = shell_read_number(&ent_ass, attr("ent_ass", "type_role"), &present);
  if (!present) return;
  const char* role = code == cls("entite")->code() ? "entite" : "association";
  BdObjectKey repres = link_of(&ent_ass, "ent_ass", "le_repres_quills");
  BdObjectKey object{};
  // The new object is of a class watched by diag_on_entity_created or
  // diag_on_relationship_created, and those give it a symbol. Its le_repres_quills is copied from
  // the ent_ass so that both belong to the same representation.
  bd_obj_create(&object, cls(role));
  shell_write_link(&object, attr(role, "le_repres_quills"), &repres);
  shell_write_link(&object, attr(role, "le_ent_ass"), &ent_ass);
}

void diag_on_attribute_attached(BdTriggerEvent* event) {
  BdObjectKey attribute = changed(event);
  if (!live(attribute)) return;
  // The hook is chosen by the kind of change: a new attribute gets the creation stamp, one
  // attached later the modification stamp.
  BdTriggerFn stamp = event->kind == BD_CHANGE_CREATED ? diag_stamp_creation_hook : diag_stamp_modification_hook;
  if (stamp) stamp(event);
  // A flag with no value is written as 0, so that afterwards each of the three holds a definite
  // yes or no.
  for (const char* flag : {"code_ident", "code_alter1", "code_alter2"})
    if (new_value(attr("attribut", flag)).null) shell_write_bool(&attribute, attr("attribut", flag), 0);
}

void diag_on_attribute_order(BdTriggerEvent* event) {
  BdObjectKey attribute = changed(event);
  // The renumbering's own writes carry a new sequence: they never start it again.
  if (!live(attribute) || event->attribute == attr("attribut", "sequence")) return;
  // One renumbering of a list a pass: every event of the pass finds the
  // same flags and numbers, a list in order takes no write, and a flag that
  // a later callback of the pass changes comes back in the next pass.
  static SeenInPass renumbered;
  // The link is read from the attribute itself, so only its present ent_ass is renumbered. A list
  // it has left keeps its order and merely has a gap. Liveness comes first so that first() records
  // only lists that are renumbered.
  BdObjectKey ent_ass = link_of(&attribute, "attribut", "le_ent_ass");
  if (live(ent_ass) && renumbered.first(ent_ass)) diag_reorder_attributes(&ent_ass);
}

void diag_on_duplicate_count(BdTriggerEvent*) {
  // The previous link serves when the symbol no longer names an entity.
  BdObjectKey entity = link_now_or_before(attr("rg_entite", "le_entite"));
  if (!entity.null) diag_redraw_entity_symbols(&entity);
}

void diag_on_symbol_text_redraw(BdTriggerEvent* event) {
  if (event->cls == cls("ent_ass")) {
    redraw_role_symbols(changed(event));
    return;
  }
  const MetaAttributeRecord* owner = attr("attribut", "le_ent_ass");
  // An attribute moved from one ent_ass to another changes the text of both, so both are redrawn.
  // A null new owner compares as handle 0, so a removed attribute still has its former owner
  // redrawn. If the owner is unchanged, only the second call runs.
  BdObjectKey now = key_of(new_value(owner)), before = key_of(old_value(owner));
  if (!before.null && bd_key_handle(&before) != (now.null ? 0 : bd_key_handle(&now))) redraw_role_symbols(before);
  if (!now.null) redraw_role_symbols(now);
}

void diag_on_entity_symbols_changed(BdTriggerEvent*) {
  // When a symbol is deleted or detached its new link is null, and the previous one leads to the
  // entity whose remaining symbols must be counted again.
  BdObjectKey entity = link_now_or_before(attr("rg_entite", "le_entite"));
  if (!entity.null) diag_renumber_duplicates(&entity);
}

void diag_on_symbol_content(BdTriggerEvent* event) {
  // Each branch either finds e, the ent_ass whose symbols need a refit, or deals with the event
  // itself and returns. A class matching no branch leaves e null and ends at the liveness test
  // below.
  if (trf_import_in_progress) return;
  const MetaClassRecord* c = event->cls;
  BdObjectKey object = changed(event), e = no_key();
  if (c == cls("ent_ass")) {
    if (!live(object)) return;
    e = object;
  } else if (c == cls("attribut")) {
    const MetaAttributeRecord* owner = attr("attribut", "le_ent_ass");
    e = key_of(new_value(owner));
    // The former owner is refitted here because e can carry only one ent_ass, the new one. If the
    // attribute was only detached, e stays null and the callback ends after this refit; if it was
    // deleted, the block below takes the former owner.
    if (event->attribute == owner) {
      BdObjectKey before = key_of(old_value(owner));
      if (live(before) && (e.null || bd_key_handle(&before) != bd_key_handle(&e))) refit_role_symbols(before);
    }
    if (e.null && event->kind == BD_CHANGE_DELETED) {
      BdObjectKey before = key_of(old_value(owner));
      if (live(before)) e = before;
    }
  } else if (c == cls("rep_graphique")) {
    // Only a change of the outline moves the text: a new symbol's first
    // value is no change.
    if (event->kind != BD_CHANGE_MODIFIED) return;
    const MetaAttributeRecord* outline = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE);
    if (rg_flag_value(new_value(outline)) == rg_flag_value(old_value(outline))) return;
    BdObjectKey kind{};
    const MetaClassRecord* kc = live(object) ? symbol_kind(object, &kind) : nullptr;
    bool entity = kc == cls("rg_entite");
    if (!kc || (!entity && kc != cls("rg_asso"))) return;
    // The stored flag is the new state: an outline just gained adds 100 on each side, one just
    // lost takes 100 away, so switching it on and off gives the first rectangle back.
    int32_t grow = shell_read_bool(&object, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE)) ? kOutlineGrowth
                                                                                            : -kOutlineGrowth;
    GeoRect r{};
    // An entity grows from its own surface. A relationship grows from its text rectangle, and the
    // ellipse is then computed anew around the result.
    if (!shell_read_rect(entity ? &object : &kind, entity ? mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF)
                                                          : attr("rg_asso", "surf"),
                         &r))
      return;
    geo_rect_inset(&r, -grow, -grow);
    // The rectangle is copied for the call because r is both the source and the destination.
    if (!entity) diag_ellipse_around_rect(GeoRect(r), &r);
    shell_write_rect(&object, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
    return;
  } else if (c == cls("rg_entite") || c == cls("rg_asso")) {
    // Only a new symbol needs a first fit. Modifications of an existing one, including the
    // nb_duplicata writes of the renumbering, stop here.
    if (event->kind != BD_CHANGE_CREATED) return;
    bool entity = c == cls("rg_entite");
    BdObjectKey role = link_of(&object, entity ? "rg_entite" : "rg_asso", entity ? "le_entite" : "le_association");
    e = link_of(&role, entity ? "entite" : "association", "le_ent_ass");
  }
  if (!live(e)) return;
  if (is_ident_attribute(event->attribute)) {
    // A change to nom, alias or nom_code matters only if the view displays that very attribute.
    // With the view showing nom, an edit of alias returns here without a refit. With no view,
    // shown is null and the callback ends as well.
    BdObjectKey role = link_of(&e, "ent_ass", "le_role");
    MdocViewHold view(live(role) ? mdoc_view_of_object(&role) : nullptr);
    MdocViewPart* part = view.get() ? mdoc_view_part(view.get()) : nullptr;
    const MetaAttributeRecord* shown =
        part ? bd_name_attr_for_class(event->attribute->owner_class(), part->descriptor_names) : nullptr;
    if (shown != event->attribute) return;
  }
  refit_role_symbols(e);
}

// An imported arc symbol comes with its own points, drawn where they were
// when exported: its ends are not moved while the import places symbols.
void diag_on_symbol_moved(BdTriggerEvent* event) {
  if (trf_import_in_progress) return;
  BdObjectKey rep = changed(event);
  if (!live(rep)) return;
  BdObjectKey kind{};
  const MetaClassRecord* c = symbol_kind(rep, &kind);
  // Labels, connectivities and other figures have no arcs to pull along, so only the two sorts of
  // symbol that arcs join go on.
  if (!c || (c != cls("rg_entite") && c != cls("rg_asso"))) return;
  GeoRect r{};
  if (!shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r)) return;
  if (c == cls("rg_asso")) keep_text_rect(kind, r);
  diag_move_arc_ends_of(&kind, r);
}

void diag_on_arc_end_symbol(BdTriggerEvent* event) {
  if (trf_import_in_progress) return;
  // The event's attribute tells which end was attached, so the same code serves both links. A link
  // set to null leaves the arc as it is.
  BdObjectKey symbol = key_of(new_value(event->attribute));
  if (!live(symbol)) return;
  bool entity = bd_obj_class(&symbol) == cls("rg_entite");
  BdObjectKey rep = link_of(&symbol, entity ? "rg_entite" : "rg_asso", "le_rep_graphique");
  GeoRect r{};
  if (!live(rep) || !shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r)) return;
  if (!entity) keep_text_rect(symbol, r);
  // This goes through all arcs of the symbol and not just the changed one; those already at the
  // centre simply get the same point again.
  diag_move_arc_ends_of(&symbol, r);
}

void diag_on_display_options(BdTriggerEvent* event) {
  BdObjectKey diagram = changed(event);
  if (!live(diagram)) return;
  MdocViewHold view(mdoc_view_of_object(&diagram));
  MdocView* v = view.get();
  if (!v) return;
  if (v->window) win_invalidate(v->window, nullptr);
  // The options decide what the symbols show, so their sizes may change too, and a redraw alone
  // would not do.
  diag_refit_kind(v, attr("repres_quills", "les_rg_entite"));
  diag_refit_kind(v, attr("repres_quills", "les_rg_asso"));
  diag_refit_kind(v, attr("repres_quills", "les_rg_libelle"));
}

void diag_on_attribute_dated(BdTriggerEvent*) {
  // A newer attribute date also dates its ent_ass. The previous owner is used when the attribute
  // no longer has one.
  BdObjectKey ent_ass = link_now_or_before(attr("attribut", "le_ent_ass"));
  if (live(ent_ass)) write_date_now(ent_ass, attr("ent_ass", "date_modif"));
}
