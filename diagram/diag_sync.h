// diag_sync: the change triggers that keep entity and relationship symbols
// in step with the model.
//
// Nothing that edits the model touches a symbol: the subscriptions made
// here at the entity class's start do. Inside the commit they number the
// symbols of an entity ((1/3) to (3/3)), give new objects made elsewhere
// their entite or association and a symbol, keep identifying attributes
// first in an ent_ass's order, refit symbols whose text changed, keep a
// relationship's text rectangle inside its ellipse and the ends of the arcs
// on the symbols; after the commit they only redraw. The attribute order is
// renumbered 10, 20, 30, ... in the order kept, so sequences never grow with
// the number of changes; the renumbering's own writes carry a new sequence
// and so never start it again. Start with diag_sync_subscribe.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"

struct MdocView;
struct MetaAttributeRecord;

// The step of the attribute order.
constexpr uint32_t DIAG_SEQUENCE_STEP = 10;

// Makes every subscription (the entity class's start; they last the run).
void diag_sync_subscribe();

// Writes no_duplicata 1, 2, ... and nb_duplicata n to the entity's symbols,
// in the order of les_rg_entite.
void diag_renumber_duplicates(const BdObjectKey* entity);
// Identifying attributes first (primary, first alternate, second alternate,
// then the others), each group in its former order; sequences become 10,
// 20, 30, ... in that order (shifted by a few units where one would take
// another attribute's number in the same commit).
void diag_reorder_attributes(const BdObjectKey* ent_ass);
// RG_MSG_FIT to every symbol of one kind of the view's representation (the
// link from repres_quills to the kind objects).
void diag_refit_kind(MdocView* view, const MetaAttributeRecord* kinds);
// Moves the arc's end at a symbol to the point: its first point for an
// entity symbol, its last for a relationship symbol.
void diag_move_arc_end(const BdObjectKey* rg_arc, bool first, GeoPoint to);
// The ends of every arc of a symbol (rg_entite or rg_asso) to its centre.
void diag_move_arc_ends_of(const BdObjectKey* symbol, const GeoRect& surface);

// The callbacks, in the order of subscription.
void diag_on_font_change(BdTriggerEvent* event);
void diag_on_entity_created(BdTriggerEvent* event);
void diag_on_relationship_created(BdTriggerEvent* event);
void diag_on_surface_text_rect(BdTriggerEvent* event);
void diag_on_ent_ass_created(BdTriggerEvent* event);
void diag_on_attribute_attached(BdTriggerEvent* event);
void diag_on_attribute_order(BdTriggerEvent* event);
void diag_on_duplicate_count(BdTriggerEvent* event);
void diag_on_symbol_text_redraw(BdTriggerEvent* event);
void diag_on_entity_symbols_changed(BdTriggerEvent* event);
void diag_on_symbol_content(BdTriggerEvent* event);
void diag_on_symbol_moved(BdTriggerEvent* event);
void diag_on_arc_end_symbol(BdTriggerEvent* event);
void diag_on_display_options(BdTriggerEvent* event);
void diag_on_attribute_dated(BdTriggerEvent* event);
