// exp_ident: the primary identifiers of entities and relationships as the
// user chooses and confirms them: Search for Identifiers, the identifier
// dialog it shares with Verify Identifiers, and Verify Identifiers itself.
//
// The identifier dialog lists the candidates of one object: its mandatory
// attributes and, for an entity, the relationships it depends on with
// connectivity 1,1. The user marks the rows that make up the identifier,
// asks for suggestions (attributes named like identifiers first), or lets
// the dialog generate an identifier attribute. Every change of the marks is
// written into the model at once, each write its own transaction; a
// relationship given an identifying attribute becomes an entity, and an
// entity identified by all its dependencies and nothing else becomes a
// relationship. Verify Identifiers asks, for each identified object,
// whether its identifier is unique and minimal, and opens the identifier
// dialog when the user says it is not. Start with exp_search_identifiers
// and exp_identifier_fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "platform/types.h"

struct MdocView;
struct WinEvent;

constexpr uint16_t EXP_CMD_SEARCH_IDENTIFIERS = 2055;
constexpr uint16_t EXP_CMD_VERIFY_IDENTIFIERS = 2056;
constexpr uint16_t EXP_DIALOG_IDENTIFIER = 25525;
constexpr uint16_t EXP_DIALOG_IDENTIFIER_SCOPE = 25530;

// Controls of the identifier dialog.
constexpr uint16_t EXP_ID_TEXT = 1, EXP_ID_STOP = 2, EXP_ID_ACTIONS = 3, EXP_ID_MARK = 4, EXP_ID_CONTINUE = 5,
                   EXP_ID_MODIFY = 6, EXP_ID_LIST = 7, EXP_ID_BANNER = 9, EXP_ID_CAPTION = 10,
                   EXP_ID_MARK_CAPTION = 11;
// Commands of its actions popup.
constexpr uint16_t EXP_ID_SUGGEST = 101, EXP_ID_GENERATE = 102, EXP_ID_VALIDATE = 103, EXP_ID_POSTPONE = 104,
                   EXP_ID_HELP = 105;
// The question dialog of Verify Identifiers (25600, controls as
// exp_depend_ask.h gives them) and its popup.
constexpr uint16_t EXP_IQ_CONFIRM_YES = 101, EXP_IQ_CONFIRM_NO = 102, EXP_IQ_POSTPONE = 103, EXP_IQ_HELP = 104;
enum : uint16_t { EXP_IQ_UNIQUE = 1, EXP_IQ_MINIMAL = 2 };
// The answer of a question whose identifier the user changed in the
// identifier dialog: it is asked about again.
constexpr uint16_t EXP_IQ_CHANGED = 5;

// One question of Verify Identifiers; the dialog works on a copy.
struct ExpIdentifierQuestion {
  std::string name;
  BdObjectKey object{};
  uint16_t question = EXP_IQ_UNIQUE;
  uint16_t is_relationship = 0;
  uint32_t element_count = 0;
  std::string elements;  // the element list as the question names it
  uint16_t answer = 2;   // 2 Stop, 4 Yes, 5 No, 103 postponed
  std::string text;
};

// Kinds of candidate rows.
enum : uint16_t { EXP_ROW_ATTRIBUTE = 0, EXP_ROW_GENERATED = 1, EXP_ROW_DEPENDENCY = 2 };

// One candidate of the identifier.
struct ExpIdentifierRow {
  std::string text;
  uint16_t in_identifier = 0;  // the "Id." mark
  uint16_t kind = EXP_ROW_ATTRIBUTE;
  BdObjectKey attribute{};     // attribute rows
  BdObjectKey arc{};           // dependency rows: the object's arc to the relationship
  uint16_t reselect = 0;       // selected again after a rebuild
  uint16_t one_to_one = 0;     // the partner side's maximum is 1 (always for a relationship's arcs)
  uint16_t group = 0;          // the suggestion group, 0 none
  std::string partner_name;
  uint16_t italic = 0;         // a dependency on a relationship of another dimension than 2
};

// The identifier dialog's data; the dialog works on a copy and gives it
// back when it closes.
struct ExpIdentifierDialog {
  std::string name;
  BdObjectKey object{};  // the ent_ass
  BdObjectKey model{};
  uint16_t stop = 0;
  uint16_t suggestion = 2;  // the next suggestion group
  uint16_t suggestion_count = 0;
  uint16_t generated = 0;   // an identifier attribute generated here exists
  uint16_t all_arcs_unique = 0;
  uint16_t is_relationship = 0;
  uint16_t valid = 0;
  uint16_t modify_enabled = 0, mark = 0;
  uint16_t has_identifier = 0;  // nb_ident
  uint16_t nary_dependency = 0;
  pl::HWND window = 0;
  std::vector<ExpIdentifierRow> rows;
};

// The commands.
void exp_search_identifiers(MdocView* view);
void exp_verify_identifiers(MdocView* view);

// The identifier dialog, modal over the parent; stop tells whether the
// user stopped.
void exp_identifier_ask(pl::HWND parent, ExpIdentifierDialog* d);
int16_t exp_identifier_proc(pl::HWND dialog, WinEvent* event);

// The rows and what is done with them; the dialog may be 0 (nothing is
// shown then).
// The name of an object's generated identifier attribute.
std::string exp_identifier_generated_name(const std::string& name);
// Builds the rows of the object afresh, sorted, with their suggestion groups.
void exp_identifier_fill(pl::HWND dialog, ExpIdentifierDialog* d);
void exp_identifier_groups(ExpIdentifierDialog* d);
bool exp_identifier_row_order(const ExpIdentifierRow& a, const ExpIdentifierRow& b);
// Marks the rows of the next suggestion group and writes the marks.
void exp_identifier_suggest(pl::HWND dialog, ExpIdentifierDialog* d);
// Creates (or deletes) the generated identifier attribute and writes the marks.
void exp_identifier_generate(pl::HWND dialog, ExpIdentifierDialog* d);
void exp_identifier_undo_generation(pl::HWND dialog, ExpIdentifierDialog* d);
// Writes the marks into the model, transforms the object when its new
// identifier calls for it, and validates it silently.
void exp_identifier_apply(pl::HWND dialog, ExpIdentifierDialog* d);
// Checks the identifier and shows the result never, only when it is not
// valid, or always. 1 valid.
enum : uint16_t { EXP_SHOW_NEVER = 0, EXP_SHOW_INVALID = 1, EXP_SHOW_ALWAYS = 2 };
uint16_t exp_identifier_validate(pl::HWND dialog, ExpIdentifierDialog* d, uint16_t show);

// Verify Identifiers.
// Asks one question modal over the parent; the answer.
uint16_t exp_identifier_question_ask(pl::HWND parent, ExpIdentifierQuestion* q);
std::string exp_identifier_question_text(const ExpIdentifierQuestion& q);
// The elements of an object's identifier as the questions name them: each
// in double quotation marks, joined by ", " and "and".
std::string exp_identifier_elements(const BdValue* ent_ass, uint32_t* count);
// 1 when Verify Identifiers asks about the object under that scope.
uint16_t exp_identifier_candidate(const BdValue* ent_ass, uint16_t not_verified, uint16_t verified);
