// exp_reshape: the steps of Normalize Model that reshape entities and
// relationships by rules on their derived counters and connectivities.
//
// Treat Virtual Entities removes or merges the entities that only came
// from words of attribute names; Transform Entities to Relationships turns
// an entity that merely joins others into a relationship; Merge Entities
// merges entities joined one-to-one; Normalize Relationships splits a
// relationship of more than two participants that has a mandatory single
// participant into relationships of two. A merged object is only marked
// (est_detruit) while its step runs, so that the scans skip it, and is
// deleted with its name word at the end of the step. The Cleanup query,
// which removes the relationships left with one arc or none, runs between
// the groups of steps. Start with exp_treat_virtual_entities_step.
#pragma once

#include <cstdint>
#include <vector>

#include "objectdb/value.h"
#include "platform/types.h"

// The conversion of an entity part and its common part into a relationship
// joining the entities it was joined to, inside the caller's transaction.
// exp_bind_shell sets it to exp_convert_entity_to_relationship
// (exp_convert.h); while it is not set, Transform Entities to Relationships
// leaves the entities as they are.
extern void (*exp_entity_to_relationship)(const BdValue* entity_part, const BdValue* ent_ass);

// Deletes, in one transaction, every relationship of the model whose
// dimension is 1 or less, with its arcs.
void exp_cleanup_query(const BdValue* model);

// Deletes an entity or relationship (its ent_ass) with the attributes it
// still holds, its role part, that part's arcs and the symbols that draw
// them, inside the caller's transaction: neither an attribute nor a symbol
// outlives what owns or draws it.
void exp_delete_ent_ass(const BdValue* ent_ass);
// Deletes a symbol (rg_entite, rg_asso or rg_arc; a dead or null key is
// left alone) with its graphic representation, as Clear does on the
// diagram, inside the caller's transaction.
void exp_delete_symbol(const BdValue* symbol);
// Deletes, in one transaction, every listed object still live.
void exp_delete_listed(const std::vector<BdObjectKey>& list);

// The partner of entity E (ent_ass keys): an entity, not marked destroyed,
// at the other arc of a relationship R in which E's arc is mandatory
// single. Mode 1: the one whose name stands inside E's name; 2: the first
// whose own arc is mandatory single too; 3: the first whose own arc is
// (0,1); any other: the first. 1 with P and R (R's ent_ass) when found.
uint16_t exp_find_partner(const BdValue* e, BdObjectKey* p, BdObjectKey* r, uint16_t mode);

// The steps: they pump the progress dialog (0 for none) after each
// candidate and answer exp_stop_requested.
uint16_t exp_treat_virtual_entities_step(pl::HWND progress, const BdValue* model);
uint16_t exp_transform_entities_step(pl::HWND progress, const BdValue* model);
uint16_t exp_merge_entities_step(pl::HWND progress, const BdValue* model);
uint16_t exp_normalize_relationships_step(const BdValue* model);
