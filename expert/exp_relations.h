// exp_relations: new relationships, unique names of entities and
// relationships, and the name questions the model transformations share.
//
// Entities and relationships share one name space in a model: the nom of
// their ent_ass, compared without regard to case or accents. A relationship
// the Expert creates without a name gets the first free "R-" number; a name
// that clashes is numbered after a full stop, or, when it clashes with a
// relationship whose name was computed, replaced by the next free "R-"
// number. Start with exp_unique_ent_ass_name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objectdb/value.h"

// A name no entity or relationship of the model bears yet.
std::string exp_unique_ent_ass_name(const BdValue* model, const std::string& name);
// Creates a relationship of the model in one transaction (nested in the
// caller's) and answers its ent_ass: the name made unique, or without one
// the first free default name (then marked computed).
BdObjectKey exp_create_relationship(const BdValue* model, const std::optional<std::string>& name);

// An attribute name without its role in parentheses, at its front
// ("(Customer) Number") or at its end ("Number (Customer)"); the name itself
// when the role is none or absent from it.
std::string exp_name_without_role(const std::string& name, const std::optional<std::string>& role);
// The relationships of the model whose name begins with the text (case
// ignored), joined to the entity when one is given; appended to the list
// when one is given. 1 when any matched.
uint16_t exp_relationships_named(const BdValue* model, const std::string& name, const BdValue* entity,
                                 std::vector<BdObjectKey>* list);
// 1 when a relationship of dimension 2 named like one beginning with the
// text joins two entities of the two names.
uint16_t exp_has_named_link(const BdValue* model, const std::string& name, const std::string& first,
                            const std::string& second);
