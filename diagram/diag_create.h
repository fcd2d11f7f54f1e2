// diag_create: creating and placing entity and relationship symbols, the
// merge of entity symbols and the key tool.
//
// Every creation is one transaction, so one undo step: the rep_graphique,
// for a new object its ent_ass and its entite or association, then the
// rg_entite or rg_asso. A new object is named by its default prefix ("E-",
// "R-") and the first number, from the count of that kind in the model plus
// one upward, that no entity or relationship of the model bears; a lower
// free number is never reused. Numbering, duplicate counts and drawing
// numbers are the commit's triggers', never written here. The tools of the
// main palette reach diag_symbol_tool through the one tool dispatcher;
// other subsystems place objects with diag_place_entity and
// diag_place_relationship. Start with diag_create_entity_symbol.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/value.h"

struct MdocView;

// The tools of the main palette served here (pane 0).
constexpr uint16_t DIAG_TOOL_MERGE_ENTITIES = 203, DIAG_TOOL_KEY = 204, DIAG_TOOL_NEW_ENTITY = 209,
                   DIAG_TOOL_NEW_RELATIONSHIP = 210;
// The list of default name prefixes: entities, relationships, arcs.
constexpr uint16_t DIAG_LIST_DEFAULT_NAMES = 20002;
// Key tool kinds: the flag each toggles.
constexpr uint16_t DIAG_KEY_PRIMARY = 0, DIAG_KEY_ALTERNATE1 = 1, DIAG_KEY_ALTERNATE2 = 2;

// A click with one of the tools above: 1 when it was one of them.
uint16_t diag_symbol_tool(MdocView* view, GeoPoint point, uint16_t etat, uint16_t tool);
void diag_tool_new_entity(MdocView* view, GeoPoint point);
void diag_tool_new_relationship(MdocView* view, GeoPoint point);

// Placing for other subsystems: at the point, or the centre of the visible
// part of the drawing (of the drawing when that lies outside it); an
// existing object or a new one; everything else deselected.
void diag_place_entity(MdocView* view, const GeoPoint* centre, const BdObjectKey* entity, uint16_t selected);
void diag_place_relationship(MdocView* view, const GeoPoint* centre, const BdObjectKey* relationship,
                             uint16_t selected);
// Everything of the view's diagram deselected, in the caller's transaction.
void diag_deselect_all(MdocView* view);
// The centre of the port's world window, or of the drawing when that is not inside it.
GeoPoint diag_placement_centre(MdocView* view);

// The creations, each one transaction. The entity's box is given back as
// stored (snapped to the grid, kept inside the drawing); symbol, when
// given, receives the new rg_entite or rg_asso.
void diag_create_entity_symbol(MdocView* view, GeoRect* box, const BdObjectKey* entity, uint16_t selected,
                               BdObjectKey* symbol);
void diag_create_relationship_symbol(MdocView* view, const GeoRect& box, const BdObjectKey* relationship,
                                     uint16_t selected, BdObjectKey* symbol = nullptr);
// The default name of a new object: prefix then the first free number from
// start (1 when start is 0); out holds size bytes.
void diag_default_name(MdocView* view, uint16_t prefix_index, uint32_t start, char* out, uint16_t size);

// Tool 203: drag entity symbols onto another symbol of the same entity.
void diag_tool_merge_entity_symbols(MdocView* view, GeoPoint point, uint16_t etat);
// Tool 204: toggles the identifier flag of the kind on the attribute line or
// the arc under the click; beeps elsewhere.
void diag_tool_key(MdocView* view, uint16_t kind, GeoPoint point);
