// exp_depend_ask: the five questions Verify Dependencies asks about an
// attribute, each in a modal dialog with the question, Yes, No, Stop and a
// menu of possible actions whose Yes... and No... explain what the answer
// implies and ask for confirmation.
//
// Question 0 asks whether an owner can hold many values of the attribute,
// 1 whether it depends on the other participants of a relationship, 2
// whether knowing some entities is necessary, 3 whether knowing one is
// sufficient, and 4 which of the owner's other attributes determines it
// (a list to choose from). Start with exp_dependency_ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

struct WinEvent;

constexpr uint16_t EXP_DIALOG_DEPENDENCY_CANDIDATES = 25536;

// Controls of the dialogs (25600, 25601, 25536).
constexpr uint16_t EXP_DQ_TEXT = 1, EXP_DQ_STOP = 2, EXP_DQ_BANNER = 3, EXP_DQ_YES = 4, EXP_DQ_NO = 5,
                   EXP_DQ_ACTIONS = 6, EXP_DQ_LIST = 8, EXP_DQ_HEADER = 9;
// Commands of the actions popup, and the answer that postpones.
constexpr uint16_t EXP_DQ_CONFIRM_YES = 101, EXP_DQ_CONFIRM_NO = 102, EXP_DQ_POSTPONE = 103, EXP_DQ_HELP = 104;

// The questions.
enum : uint16_t {
  EXP_DQ_MANY_VALUES = 0, EXP_DQ_DEPENDS_ON = 1, EXP_DQ_NECESSARY = 2, EXP_DQ_SUFFICIENT = 3, EXP_DQ_CANDIDATE = 4
};

// The data of one question; the dialog works on a copy and gives it back
// when it closes.
struct ExpDependencyQuestion {
  std::string attribute;
  std::string owner;                 // the entity or relationship (question 3: the entity named)
  std::string relationship;          // questions 1 and 2
  std::vector<std::string> names;    // the participants (1, 2) or the candidate attributes (4)
  int32_t selected = -1;             // the chosen candidate
  uint16_t answer = EXP_DQ_STOP;
  uint16_t question = EXP_DQ_MANY_VALUES;
  uint16_t repetitive = 0;           // question 0: the attribute is repetitive now (Yes by default)
  pl::HWND window = 0;
  std::string text;
};

// Asks the question in its dialog, modal over the parent; the answer:
// EXP_DQ_STOP, EXP_DQ_YES, EXP_DQ_NO or EXP_DQ_POSTPONE.
uint16_t exp_dependency_ask(pl::HWND parent, ExpDependencyQuestion* q);
// The question as the dialog shows it.
std::string exp_dependency_question_text(const ExpDependencyQuestion& q);
// The names quoted and joined by ", " and "and", each after "the" when asked.
std::string exp_dependency_names(const std::vector<std::string>& names, bool the);
// What answering Yes (or No) implies, its two sentences joined.
std::string exp_dependency_explanation(const ExpDependencyQuestion& q, bool yes);
int16_t exp_dependency_question_proc(pl::HWND dialog, WinEvent* event);
