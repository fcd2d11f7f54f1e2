// exp_conn: Verify Connectivities, the command that asks the user, in plain
// sentences, for the minimum and maximum connectivity of every arc of the
// model's relationships and writes the answers into the arcs.
//
// A binary relationship gets up to two questions per side (must X be
// linked to Y to exist? can one X be linked to many Y?); a relationship of
// higher dimension two per participant. The user may also change the verb
// of the sentences, merge the two entities of a binary relationship or
// delete it. The whole walk is one transaction, so one undo step takes it
// all back. Start with exp_verify_connectivities.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

struct MdocView;
struct WinEvent;

constexpr uint16_t EXP_CMD_VERIFY_CONNECTIVITIES = 2054;
constexpr uint16_t EXP_DIALOG_CONN_SCOPE = 25520;
constexpr uint16_t EXP_DIALOG_CONN_YES = 25521, EXP_DIALOG_CONN_NO = 25522;  // the default answer
constexpr uint16_t EXP_DIALOG_ASK_YES = 25600, EXP_DIALOG_ASK_NO = 25601;    // the question alone

// Controls of the scope dialog.
constexpr uint16_t EXP_CS_VERIFY = 1, EXP_CS_CANCEL = 2, EXP_CS_BANNER = 3, EXP_CS_AGAIN = 5, EXP_CS_LABEL = 6;
// Controls of the question dialogs; 25600 and 25601 have no verb and
// their banner is control 3.
constexpr uint16_t EXP_CQ_TEXT = 1, EXP_CQ_STOP = 2, EXP_CQ_VERB = 3, EXP_CQ_YES = 4, EXP_CQ_NO = 5,
                   EXP_CQ_ACTIONS = 6, EXP_CQ_BANNER = 8, EXP_CQ_X = 9, EXP_CQ_Y = 10, EXP_CQ_ASK_BANNER = 3;
// Commands of the actions popup; a verb v of list 25501 is command 100 + v.
constexpr uint16_t EXP_CQ_CONFIRM_YES = 101, EXP_CQ_CONFIRM_NO = 102, EXP_CQ_PREVIOUS = 103, EXP_CQ_NEXT = 104,
                   EXP_CQ_SKIP = 105, EXP_CQ_HELP = 106;
// Answers beyond the buttons.
constexpr uint16_t EXP_CQ_DELETE = 12, EXP_CQ_MERGE = 13;
// Verbs of list 25501.
constexpr uint16_t EXP_VERB_HAS = 2, EXP_VERB_IS_A = 9, EXP_VERB_NOT_LINKED = 10, EXP_VERB_LAST = 99;

// Kinds of question.
enum : uint16_t {
  EXP_CQ_MIN = 0, EXP_CQ_MAX = 1, EXP_CQ_MIN_NAMED = 2, EXP_CQ_MAX_NAMED = 3, EXP_CQ_MIN_NARY = 4,
  EXP_CQ_MAX_NARY = 5
};

// The data of one question; the dialog works on a copy and gives it back
// when it closes.
struct ExpConnQuestion {
  std::string x_name, y_name;  // y_name: the other participants' list for a higher dimension
  std::string relationship;
  uint16_t verb = EXP_VERB_HAS;
  uint16_t answer = EXP_CQ_STOP;
  uint16_t kind = EXP_CQ_MIN;
  uint16_t no_allowed = 1;
  std::string current;          // the connectivity the question is about, normalised
  uint16_t previous_available = 0;
  std::string text;             // the question, composed when the dialog opens
};

// The verb chosen last, an item of list 25501 (2 "has" at first).
extern uint16_t exp_last_verb;

void exp_verify_connectivities(MdocView* view);
// Asks one question in the dialog given (modal over the parent); the answer.
uint16_t exp_conn_ask(pl::HWND parent, uint16_t dialog_id, ExpConnQuestion* q);
// The question's text, wrapped in its layout.
std::string exp_conn_question_text(const ExpConnQuestion& q);
// The scope dialog; 1 when Verify closed it, with the box's state.
uint16_t exp_conn_scope(pl::HWND parent, uint16_t* again);
