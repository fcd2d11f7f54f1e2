// exp_verify: Verify Integrity, and the reading of connectivity texts.
//
// Verify Integrity checks a model's entities, arcs and relationships
// against the rules of the entity-relationship method (connectivities,
// identifier dependencies, dimensions) and writes each error and warning
// it finds, object by object in three sections, to a text file the user
// chooses ("VERIFY.TXT" by default); a closing message says whether the
// model is correct, has warnings only or has errors. It changes nothing in
// the model. Beyond the method's rules it reports what no rule should
// ever find: an entity or relationship whose derived counts differ from
// the model (the Expert's commands read them), and, in a fourth section
// written only then, an attribute that belongs to no entity or
// relationship. The report's lines are the items of list 20350. Start
// with exp_verify_write.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/strm.h"
#include "objectdb/value.h"
#include "platform/types.h"

constexpr uint16_t EXP_LIST_VERIFY = 20350;
constexpr uint16_t EXP_DIALOG_VERIFY = 20120;
constexpr uint16_t EXP_VERIFY_BUTTON = 1;
constexpr uint16_t EXP_VERIFY_CANCEL = 2;

// Connectivity forms and the value of "many".
constexpr int32_t EXP_CONN_MINIMUM = 0;
constexpr int32_t EXP_CONN_MAXIMUM = 999999999;
constexpr int32_t EXP_CONN_INVALID = -1;
constexpr int16_t EXP_CONN_UNREADABLE = 999;

// Results of a run.
constexpr uint16_t EXP_VERIFY_CORRECT = 1;
constexpr uint16_t EXP_VERIFY_WARNINGS = 2;
constexpr uint16_t EXP_VERIFY_ERRORS = 3;
constexpr uint16_t EXP_VERIFY_CANCELLED = 4;

// Items of list 20350.
enum ExpVerifyItem : uint16_t {
  EXP_VI_OK = 0, EXP_VI_HAS_ERRORS = 1, EXP_VI_NO_ATTRIBUTES = 2, EXP_VI_NO_RELATIONSHIP = 3,
  EXP_VI_NO_IDENTIFIER = 4, EXP_VI_BAD_MINIMUM = 5, EXP_VI_BAD_MAXIMUM = 6, EXP_VI_DEPENDENCE_NOT_ONE = 7,
  EXP_VI_MIN_ABOVE_MAX = 8, EXP_VI_DEPENDENCE_DIMENSION = 9, EXP_VI_TWO_DEPENDENCES = 10,
  EXP_VI_LESS_THAN_TWO = 11, EXP_VI_RELATIONSHIP_ATTRIBUTES = 12, EXP_VI_MAXIMUM_ONE = 13,
  EXP_VI_LINE_END = 14, EXP_VI_ENTITIES = 15, EXP_VI_ARCS = 16, EXP_VI_RELATIONSHIPS = 17,
  EXP_VI_DEPENDENCE_MAXIMUM = 18, EXP_VI_RECURSIVE_DEPENDENCE = 19, EXP_VI_PROMPT = 20,
  EXP_VI_DEFAULT_NAME = 21, EXP_VI_HAS_WARNINGS = 22, EXP_VI_ATTRIBUTES = 23, EXP_VI_NO_OWNER = 24,
  EXP_VI_WRONG_COUNT = 25, EXP_VI_COUNTERS = 26, EXP_VI_NO_COUNT = 31, EXP_VI_ARC_NO_RELATIONSHIP = 32,
  EXP_VI_ARC_NO_ENTITY = 33,
};

// Connectivities.
// A connectivity text as a number: form 0 a minimum (an unsigned number),
// form 999999999 a maximum (a number above 0, or "N"/"n" for many); -1
// when it is not valid.
int32_t exp_connectivity_of(const std::string& text, int32_t form);
int32_t exp_connectivity_value(const BdValue* value, int32_t form);  // a null value gives -1
// -1, 0 or 1; 999 when a reads neither as a minimum nor as a maximum.
int16_t exp_connectivity_compare(const BdValue* a, const BdValue* b);
int16_t exp_connectivity_greater(const BdValue* a, const BdValue* b);  // a predicate of bd_cmp

// The check.
// Writes the report of the model into an open stream; answers 1 correct,
// 2 warnings only, 3 errors.
uint16_t exp_verify_write(StrmStream& stream, const BdValue* model);
// Asks for the file and writes the report; 4 when the file was not chosen
// or could not be written.
uint16_t exp_verify_run(const BdValue* model);
// The closing message of a result (0 for a cancelled run).
uint16_t exp_verify_closing_item(uint16_t result);
// Model > Verify Integrity: DIALOG 20120, then the run and its closing message.
void exp_verify_command(pl::HWND parent, const BdObjectKey* model);
