// exp_depend: the normalisation of repetitive attributes: an attribute
// that an entity holds many values of becomes an entity of its own,
// identified by that attribute and linked to its former owner; and Verify
// Dependencies, which asks the user, attribute by attribute, what each
// non-identifying attribute depends on and moves it there.
//
// Normalize Model runs it on every repetitive attribute of the model. The
// new entity is named after the attribute, without its owner's name and
// without a descriptor word ("Employee Skill" of Employee and "Skill Name"
// both give Skill); an entity of that name already there is used instead,
// and a relationship of that name makes the new name unique. Start with
// exp_normalize_repetitive_attribute_in.
#pragma once

#include <cstdint>
#include <string>

#include "objectdb/value.h"

struct MdocView;

// The attribute name without its owner's name: the name loses a trailing
// parenthesised qualifier, then, when the owner's name stands in it as a
// whole word and the name is longer, the part after it (English) or before
// it (other languages). 1 when the owner's name was taken out.
uint16_t exp_name_without_owner(const std::string& attribute, const std::string& owner, std::string* out);
// The name of the entity an attribute of that owner becomes: the name
// without its owner, then without the first descriptor word it holds.
std::string exp_entity_name_for_attribute(const std::string& attribute, const std::string& owner);

// Makes the repetitive attribute of an entity the identifier of an entity
// of its own, linked (0 or 1, N) from the owner by what the attribute's
// flags say; mark_verified also marks it stable. An owner that is a
// relationship first becomes an entity identified by its participants.
// The new or reused entity (its ent_ass), or a null key when nothing was
// done.
BdObjectKey exp_normalize_repetitive_attribute_in(const BdValue* model, const BdValue* attribute,
                                                  uint16_t mark_verified);

// Takes the attribute out of its owner into the model's entity of that
// name, without the owner's name in its own where it holds it, linked to
// the former owner; the attribute now holding its data.
BdObjectKey exp_transfer_to_entity(const BdValue* model, const BdValue* attribute, const std::string& entity);

// Verify Dependencies.
constexpr uint16_t EXP_CMD_VERIFY_DEPENDENCIES = 2057;
constexpr uint16_t EXP_DIALOG_DEPENDENCY_SCOPE = 25535;
// The scope of a pass: which attributes are asked about, by their stable flag.
struct ExpDependencyScope {
  uint16_t not_verified = 1;
  uint16_t verified = 0;
};
void exp_verify_dependencies(MdocView* view);
// One pass over the attributes whose owners are relationships (or
// entities); 1 when the user stopped.
uint16_t exp_verify_attribute_dependencies(MdocView* view, const ExpDependencyScope& scope, uint16_t relationships);
// Moves an attribute into another entity or relationship, or merges it
// into the target's attribute of its name without role; the attribute
// now holding it.
BdObjectKey exp_move_attribute_to(const BdValue* attribute, const BdValue* target);
