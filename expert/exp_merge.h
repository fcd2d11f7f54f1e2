// exp_merge: moving attributes and arcs between entities and
// relationships, and merging one entity or relationship into another.
//
// A merge moves what the source owns (attributes, notice, arcs, structures,
// substructures) to the target and leaves the source in place: the caller
// marks it destroyed and deletes it at the end of its step. On every
// diagram the arcs moved from an entity are drawn from the target's symbol
// there, and where only the source was drawn the target takes its place, a
// symbol over each of the source's. A move that makes an attribute's or
// arc's alias or coded name clash in its new owner makes that value unique
// and commits again. Start with exp_merge_entities.
#pragma once

#include <cstdint>
#include <functional>

#include "objectdb/meta.h"
#include "objectdb/value.h"

constexpr uint32_t EXP_ARC_COUNTER_UNSET = 0xFFFFFFFF;

// Runs the change in a transaction; a commit refused for a duplicate alias
// or coded name of the object makes that value unique in the owner and runs
// the change again. Every other failure is raised.
void exp_commit_unique(const BdValue* object, const BdValue* owner, const std::function<void()>& change);
// 1 when the current violation list holds a duplicate of a key on the attribute.
uint16_t exp_duplicate_identifier_pending(const MetaAttributeRecord* attr);
// Moves or merges every attribute of the source into the target (ent_ass keys).
void exp_move_attributes(const BdValue* source, const BdValue* target);
// Moves an arc to the target entity part, renamed "Arc-" n from the counter
// when the target already has an arc of its name.
void exp_move_arc(const BdValue* model, const BdValue* arc, const BdValue* target, uint32_t* counter);
// The structures and substructures of S go to T (ent_ass keys).
void exp_reattach_structures(const BdValue* s, const BdValue* t);
// Merges entity S into entity T (ent_ass keys); X is the relationship
// between them that disappears into T (an ent_ass key or null). 0 when S is T.
uint16_t exp_merge_entities(const BdValue* model, const BdValue* s, const BdValue* t, const BdValue* x);
// The same merge without a designated relationship, every arc of S moved once.
void exp_merge_entities_simple(const BdValue* model, const BdValue* s, const BdValue* t);
// Merges relationship S into relationship T (ent_ass keys).
void exp_merge_relationships(const BdValue* s, const BdValue* t);
// 1 when a relationship of dimension 2 joins the two entity parts.
uint16_t exp_linked_pair(const BdValue* model, const BdValue* first, const BdValue* second);
