// exp_triggers: the callbacks of the Expert's change triggers, registered
// in one table by exp_start (exp_module.cpp) and written in
// exp_fields.cpp (entities, relationships, attributes, arcs) and
// exp_words.cpp (words, word uses, abbreviations), with the helpers they
// share to read the object the change walk is on.
#pragma once

#include <cstdint>

#include "objectdb/trigger.h"
#include "objectdb/value.h"

// The Expert's own violations: the code is the item of list 25950.
constexpr uint16_t EXP_VIOL_UNLINK_SUBSTRUCTURE = 0;
constexpr uint16_t EXP_VIOL_LINK_SUBSTRUCTURE = 1;
constexpr uint16_t EXP_VIOL_DEPENDENCY_NOT_ONE_ONE = 2;
constexpr uint16_t EXP_VIOL_RELATIONSHIP_IDENTIFIER = 3;
constexpr uint16_t EXP_VIOL_SAME_NAME = 4;
void exp_violation(uint16_t code, const BdValue* object, const MetaAttributeRecord* attr);

// The object the change walk is on (a plain key), and the new and previous
// values of one of its attributes.
BdObjectKey exp_event_object(const BdTriggerEvent* event);
BdValueRoom exp_new_value(const MetaAttributeRecord* attr);
BdValueRoom exp_old_value(const MetaAttributeRecord* attr);
uint16_t exp_changed(const MetaAttributeRecord* attr);  // 1 when it changed in the transaction
uint16_t exp_value_bool(const BdValue& v);             // 1 when not null and true
BdObjectKey exp_value_key(const BdValue& v);           // a plain key, null for a null value

// Entities, relationships, attributes and arcs.
void exp_on_model_created(BdTriggerEvent* e);
void exp_on_ent_ass_created(BdTriggerEvent* e);
void exp_on_attribute_created(BdTriggerEvent* e);
void exp_on_relationship_attr_meaningful(BdTriggerEvent* e);
void exp_on_attribute_owner(BdTriggerEvent* e);
void exp_on_arc_links(BdTriggerEvent* e);
void exp_on_arc_one_one(BdTriggerEvent* e);
void exp_on_attribute_renamed(BdTriggerEvent* e);
void exp_on_identifier_flags(BdTriggerEvent* e);
void exp_on_ent_ass_name_kind(BdTriggerEvent* e);
void exp_on_arc_name(BdTriggerEvent* e);
void exp_on_arc_created(BdTriggerEvent* e);
void exp_on_arc_connectivity_status(BdTriggerEvent* e);
void exp_on_arc_dependency_check(BdTriggerEvent* e);
void exp_on_substructure_owner(BdTriggerEvent* e);
void exp_on_relationship_attr_identifier(BdTriggerEvent* e);
void exp_on_arc_identifier_validity(BdTriggerEvent* e);
void exp_on_arc_identifier_warnings(BdTriggerEvent* e);
void exp_on_ent_ass_identifier(BdTriggerEvent* e);
void exp_on_mode_changed(BdTriggerEvent* e);
void exp_on_arc_relationship_reset(BdTriggerEvent* e);
void exp_on_structure_owner(BdTriggerEvent* e);

// Words, word uses and abbreviations.
void exp_on_ent_ass_deleted(BdTriggerEvent* e);
void exp_on_ent_ass_renamed(BdTriggerEvent* e);
void exp_on_word_named(BdTriggerEvent* e);
void exp_on_word_unused(BdTriggerEvent* e);
void exp_on_word_properties(BdTriggerEvent* e);
void exp_on_word_demand(BdTriggerEvent* e);
void exp_on_abbreviation(BdTriggerEvent* e);
