// exp_find: Find Entities and Find Relationships, the first two steps of
// Normalize Model, which read the words Analyze Names recorded in the
// names of the attributes.
//
// Both steps work on one table of word occurrences read from the whole
// model: one record per word of an attribute name, with the words on
// either side of it, its owner and the attribute's flags. Find Entities
// creates an entity for a qualifier that recurs in two names of one entity
// (Customer Name and Customer Address of Order suggest Customer); Find
// Relationships gives an attribute whose name holds the name of another
// entity to that entity and links the two, then settles the attributes
// that carry a role qualifier. An attribute serves at most one finding per
// step. Start with exp_find_entities_step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "platform/types.h"

// One word of an attribute name.
struct ExpWordOccurrence {
  std::string prefixe;  // the words on the property side of the word
  std::string suffixe;  // the words on the other side
  std::string phrase;   // the word with its suffixe, in the order of the language
  std::string owner;    // the name of the attribute's entity or relationship
  std::string role;     // the attribute's role name
  BdObjectKey attribute;
  uint16_t nom_signif = 0;
  uint16_t role_calcule = 0;
  uint32_t number = 0;  // the attribute's running number, from 0, in query order (a model holds more than 65,535)
  uint16_t nb_mot = 0;
};

// Reads every word occurrence of the model's attributes; the count of
// attributes read (numbered 0 to count - 1).
std::vector<ExpWordOccurrence> exp_collect_word_occurrences(const BdValue* model, uint32_t* attribute_count);

// The steps: each pumps the progress dialog (0 for none) and answers
// exp_stop_requested.
uint16_t exp_find_entities_step(pl::HWND progress, const BdValue* model);
uint16_t exp_find_relationships_step(pl::HWND progress, const BdValue* model);

// Marks the model's word named like the phrase as one that became an
// entity; the word, or a null key when there is none.
BdObjectKey exp_mark_word_as_entity(const BdValue* model, const std::string& phrase);
// Creates the entity named by the phrase unless an entity or relationship
// of the model bears that name already; the word, when given, becomes its
// name word.
void exp_entity_for_phrase(const BdValue* model, const std::string& phrase, const BdValue* word);
// The attributes that carry a role qualifier: merged into the same
// attribute without it, linked through a new relationship named after the
// role, or stripped of the qualifier.
void exp_role_attributes_pass(const BdValue* model);

// Pumps the progress dialog's queued messages (none without a dialog);
// answers exp_stop_requested.
uint16_t exp_step_pump(pl::HWND progress);
// Deletes an attribute with its word uses (inside the caller's transaction).
void exp_delete_attribute(const BdValue* attribute);
