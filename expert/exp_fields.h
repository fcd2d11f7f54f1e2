// exp_fields: the derived fields of entities, relationships, attributes and
// arcs, their identifier check and the arc constructor the commands use.
//
// The fields are kept by the triggers of exp_triggers.h inside every commit
// of a model: the counters of an entity or relationship (nb_attr,
// dimension, nb_arc_uo, nb_ident, nb_attr_ident), the validity of its
// primary identifier (id_valide) and its verification mark (id_verifie),
// the computed-name flags, and the defaults of new attributes and arcs.
// Other code reads these fields and never recomputes them. Start with
// exp_identifier_validity.
#pragma once

#include <cstdint>
#include <string>

#include "objectdb/value.h"

// The adjustments of a mode-2 check: one component less, one more, none.
constexpr uint16_t EXP_ADJUST_LESS = 998;
constexpr uint16_t EXP_ADJUST_MORE = 997;
constexpr uint16_t EXP_ADJUST_NONE = 999;
constexpr uint16_t EXP_CHECK_STORE = 1;  // mode 1: check and store id_valide
constexpr uint16_t EXP_CHECK_ONLY = 2;   // mode 2: check only

// Items of list 25550.
constexpr uint16_t EXP_MSG_INVALID_TITLE = 0;
constexpr uint16_t EXP_MSG_MANY = 1;
constexpr uint16_t EXP_MSG_ONLY_ONE = 2;
constexpr uint16_t EXP_MSG_RECURSIVE = 3;
constexpr uint16_t EXP_MSG_NOT_VALID = 4;

// What an identifier check found: the title and the details of the first
// invalid pair (both empty when none), and the identifier's component count.
struct ExpIdentifierCheck {
  std::string title;
  std::string details;
  uint16_t count = 0;
};

// Checks the primary identifier of an entity or relationship; mode 1 also
// stores id_valide and clears id_verifie. 1 valid, 0 invalid.
uint16_t exp_identifier_validity(const BdValue* ent_ass, ExpIdentifierCheck* out, uint16_t mode,
                                 uint16_t adjustment);
// The alert of an invalid identifier (title, details, warning icon, OK).
void exp_identifier_alert(const ExpIdentifierCheck& check);

// Gives a new or transformed entity or relationship its Expert fields and
// its name word.
void exp_init_ent_ass_fields(const BdValue* ent_ass);

// A new arc of the model between an entity and a relationship, named with
// the first free "Arc-" number. Connectivity mode 1: a missing minimum is
// "0" and a missing maximum "N"; 2: a missing one is "1"; any other mode:
// both are given.
BdObjectKey exp_create_arc(const BdValue* model, const BdValue* entity, const BdValue* relationship,
                           const char* minimum, const char* maximum, uint16_t identifier, uint16_t mode);

// The default-name prefix of a kind (list 20002): 0 entity, 1 relationship, 2 arc.
std::string exp_default_prefix(uint16_t kind);
uint16_t exp_is_default_name(const std::string& name, const std::string& prefix);
