// exp_depend: the normalisation of repetitive attributes: an attribute
// that an entity holds many values of becomes an entity of its own,
// identified by that attribute and linked to its former owner.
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
// flags say; mark_verified also marks it stable. The new or reused entity
// (its ent_ass), or a null key when nothing was done: an attribute of a
// relationship stays where it is.
BdObjectKey exp_normalize_repetitive_attribute_in(const BdValue* model, const BdValue* attribute,
                                                  uint16_t mark_verified);
