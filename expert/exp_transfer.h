// exp_transfer: taking an attribute out of one entity or relationship and
// giving it to another, and linking the two by a relationship of dimension
// 2 whose connectivities follow from the attribute.
//
// An attribute named like one the receiver already has is merged into it
// (notices, identifier flags, substructures); otherwise it moves, without
// its role in parentheses. The former owner and the receiver are then
// joined: by a relationship that already joins them with the right
// maximum, or by a new one named after the attribute's role. Start with
// exp_transfer_attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objectdb/value.h"

// What a transfer needs besides the model and the attribute.
struct ExpTransfer {
  std::string receiver;               // the name of the receiving entity or relationship
  std::string qualifier;              // the attribute's qualifier words, for the identifier-word test
  std::optional<std::string> role;    // the attribute's role name
  uint16_t role_computed = 0;
  std::string owner;                  // the name of the attribute's current owner
  uint16_t keep_link = 0;             // an existing link is kept as it is named
  BdObjectKey* result = nullptr;      // receives the attribute now holding the data
  std::vector<BdObjectKey>* list = nullptr;  // receives a merged attribute in place of its deletion
};

// Moves the attribute into X under the name (without its role, unless the
// role was computed), or merges it into X's attribute of that name (into
// the list in place of its deletion when one is given); the attribute now
// holding its data.
BdObjectKey exp_move_or_merge_attribute(const BdValue* attribute, const BdValue* x, const std::string& name,
                                        uint16_t role_computed, std::vector<BdObjectKey>* list);
// Transfers the attribute; nothing for a dead object or one of another class.
void exp_transfer_attribute(const BdValue* model, const BdValue* attribute, const ExpTransfer& t);
