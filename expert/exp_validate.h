// exp_validate: the validator and the corrector of the Expert's derived
// fields, and the hidden command set that reaches them.
//
// Both recompute, from the model itself, the eleven derived fields that the
// triggers keep (five counters and the identifier flag of every entity and
// relationship, five flags of every word). The validator changes nothing
// and writes the differences to a French report ("err.out" by default);
// the corrector writes back every value that differs, in the diagram
// models of every project. The corrector also runs once as the commit
// action of a model converted from an older release. Start with the field
// table in exp_validate.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/strm.h"
#include "objectdb/value.h"

constexpr uint16_t EXP_FIELD_COUNT = 11;
constexpr uint32_t EXP_NULL_STORED = 999;  // what a null stored value counts as in the corrector

// The hidden commands: 0 armed, 1 validate, 2 correct (after a question),
// 3 toggles the display of the normalisation steps.
void exp_hidden_command(uint16_t number);
// Writes the report of every model of the current base into an open
// stream; answers the number of objects reported.
uint32_t exp_validate_write(StrmStream& stream);
// Asks for the report's file, writes it and says when something was found.
void exp_validate_fields();
// The counters of an entity or relationship (nb_attr, dimension,
// nb_arc_uo, nb_ident, nb_attr_ident, in that order) whose stored value
// differs from what the model holds: the counter's rank in that order, the
// stored value (present 0 when null) and the real one.
struct ExpWrongCount {
  uint16_t counter;
  uint16_t present;
  uint32_t stored;
  uint32_t real;
};
std::vector<ExpWrongCount> exp_wrong_counts(const BdValue* ent_ass);
// Recomputes the fields of every diagram model of every project of the
// current base and writes those that differ.
void exp_correct_fields();
