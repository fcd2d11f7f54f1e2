// exp_convert: an entity that becomes a relationship, and a relationship
// that becomes an entity.
//
// Both keep the common part (the ent_ass: name, attributes, notice, word)
// and give it a new role part of the other kind; the old role part is
// deleted. An entity becomes a relationship joining the entities it was
// joined to, drawn where the entity was; a relationship becomes an entity
// drawn where the relationship was, joined to each former participant by a
// new relationship "R-"n drawn halfway between them. Symbols are placed in
// the view that shows the object, when one does. Neither opens a
// transaction of its own: the caller's makes the conversion one undo step.
// Start with exp_convert_entity_to_relationship.
#pragma once

#include <vector>

#include "model/dict_struct_process.h"
#include "objectdb/value.h"

// One arc of a relationship being converted, with the identifier flag that
// the arc joining the new entity to the relationship made for it receives.
using ExpArcFlag = DictArcFlag;

struct MdocView;

// Entity part E and its common part C: C becomes a relationship; every
// identifier flag of its attributes is cleared, and the arcs of the
// relationships E took part in move to it. The relationships E was joined
// through keep their other arcs; the Cleanup query removes those left with
// one arc or none.
void exp_convert_entity_to_relationship(const BdValue* entity_part, const BdValue* ent_ass);

// Relationship part A and its common part C: C becomes an entity; each arc
// of A, in the table's order, moves to a new relationship that a new (1,1)
// arc joins to the new entity, identifying as the table says.
void exp_transform_relationship_to_entity(const BdValue* relationship_part, const BdValue* ent_ass,
                                          const std::vector<ExpArcFlag>& arcs);

// A new entity made from an attribute of another (both ent_ass keys): on
// the diagram that draws both, its symbol, which the diagram placed at the
// middle of the view, moves beside the other's, and each relationship
// between them halfway; the arcs follow their symbols. Nothing is moved
// where either is not drawn. One transaction.
void exp_place_beside(const BdValue* origin, const BdValue* made);

// Sets the entries that Normalize Model and the data structure processing
// call to the two conversions.
void exp_bind_conversions();
