// The dependency questions: their texts, explanations and dialog.

#include "expert/exp_depend_ask.h"

#include "expert/exp.h"
#include "expert/exp_conn.h"
#include "expert/exp_dialog.h"
#include "expert/exp_str.h"
#include "graphics/gp.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kBanner = 14;  // list 25531: "Verify Dependencies"
constexpr uint16_t kHelpBanner = 17;
constexpr uint16_t kListQuestions = 25936, kListActions = 25931, kListExplanations = 25935;
// The number 25936 also stands for kListQuestions. The two don't clash because one is read with
// exp_text_resource and the other with exp_list_text.
constexpr uint16_t kTextLayout = 25930, kTextHelp = 25932, kTextYes = 25933, kTextNo = 25934, kTextCandidates = 25936;
constexpr uint16_t kThe = 6, kAnd = 7;  // list 25525
constexpr uint16_t kChanges = 24, kChange = 25;  // list 25935

// The items of list 25935 that explain an answer, and their arguments.
struct Explanation {
  // When both numbers are equal the explanation has a single sentence, and explained() leaves the
  // second out. The args belong to the first sentence; second_args() works out those of the
  // second.
  uint16_t first, second;
  std::vector<std::string> args;
};

// Picks the pair of items for a question and an answer. Yes to question n takes items 2n and 2n+1,
// No takes 10+2n and the one after, so Yes to question 1 gives 2 and 3 and No gives 12 and 13.
// Question 4 departs from this for No and for the general wording.
Explanation explanation(const ExpDependencyQuestion& q, bool yes, bool help) {
  std::string list = exp_dependency_names(q.names, q.question == EXP_DQ_DEPENDS_ON);
  std::string the = exp_article_text(kThe);
  // Empty when no row is selected or the index lies outside names; the Yes branch of question 4
  // then falls back on the general wording.
  std::string chosen = q.selected >= 0 && static_cast<size_t>(q.selected) < q.names.size()
                           ? q.names[static_cast<size_t>(q.selected)]
                           : std::string();
  switch (q.question) {
    case EXP_DQ_MANY_VALUES:
      if (yes) return {0, 1, {q.attribute, q.owner}};
      return {10, 11, {exp_article(q.owner, 1), q.owner, q.attribute}};
    case EXP_DQ_DEPENDS_ON: {
      // The verb agrees with the number of names: one name takes item 24, two or more take item
      // 25.
      std::string changing = list + " " + exp_list_text(kListExplanations, q.names.size() == 1 ? kChanges : kChange);
      // The order of these arguments matters beyond the first sentence: second_args() picks the
      // bare list out of position 3 here and out of position 2 in the No case.
      if (yes) return {2, 3, {q.owner, q.attribute, changing, list, q.relationship}};
      return {12, 13, {q.owner, q.attribute, list}};
    }
    case EXP_DQ_NECESSARY:
      if (yes) return {4, 5, {list, q.attribute, q.relationship}};
      return {14, 15, {list, q.attribute}};
    case EXP_DQ_SUFFICIENT:
      if (yes) return {6, 7, {the, q.owner, q.attribute}};
      return {16, 17, {the, q.owner, q.attribute}};
    default:
      // The help text describes Yes in general, so it doesn't name the selected candidate even
      // when there is one.
      if (yes && (help || chosen.empty())) return {19, 20, {q.attribute}};
      if (yes) return {8, 9, {chosen, q.attribute}};
      // The same item twice means one sentence only.
      return {18, 18, {q.attribute}};
  }
}

std::string sentence(uint16_t item, const std::vector<std::string>& args) {
  // Unfilled places hold empty strings, not null pointers, so all six can be handed over whatever
  // the item uses. Arguments after the sixth are dropped.
  const char* a[6] = {"", "", "", "", "", ""};
  for (size_t i = 0; i < args.size() && i < 6; ++i) a[i] = args[i].c_str();
  return exp_question_text(exp_list_text(kListExplanations, item), {a[0], a[1], a[2], a[3], a[4], a[5]});
}

// The second sentence of an explanation takes its own arguments.
std::vector<std::string> second_args(const ExpDependencyQuestion& q, const Explanation& e) {
  // Keyed by item number, so renumbering the items in explanation() means changing these cases
  // too. Items 1, 17 and 20 take the default, as they use the first sentence's arguments
  // unchanged.
  switch (e.second) {
    case 3: return {e.args[3], q.attribute, q.relationship};
    case 5: return {q.attribute, q.relationship, e.args[0]};
    case 7: return {q.attribute, q.owner};
    case 9: return {e.args[0], q.attribute};
    case 11: return {q.attribute};
    case 13: return {e.args[2], q.attribute};
    case 15: return {e.args[0], q.attribute};
    default: return e.args;
  }
}

std::string explained(const ExpDependencyQuestion& q, bool yes, bool help) {
  Explanation e = explanation(q, yes, help);
  std::string out = sentence(e.first, e.args);
  if (e.second != e.first) out += " " + sentence(e.second, second_args(q, e));
  return out;
}

ExpDependencyQuestion* record_of(pl::HWND dialog) { return exp_copy_of<ExpDependencyQuestion>(dialog); }

// Keeps the Yes button and the popup's Yes command in step. Only question 4 can disable them,
// while no candidate is selected; it must run again after each change of selection.
void enable_yes(pl::HWND dialog, const ExpDependencyQuestion* q) {
  bool can = q->question != EXP_DQ_CANDIDATE || q->selected >= 0;
  dlg_enable_item(dialog, EXP_DQ_YES, can);
  pl::HMENU menu = 0;
  ctl_popup_get_menu(dialog, EXP_DQ_ACTIONS, &menu);
  if (menu) menu_set_item_state(menu, EXP_DQ_CONFIRM_YES, MENU_SET_GREY, can ? 0 : MENU_STATE_GREYED);
}

void fill(pl::HWND dialog, ExpDependencyQuestion* q) {
  q->window = dialog;
  GpFontSpec helv;
  gp_font_spec_set(&helv, "Helv", 8, 0);
  dlg_set_item_font(dialog, EXP_DQ_TEXT, helv);
  // Kept in the record, along with the window, so both go back to the caller with the rest of the
  // copy.
  q->text = exp_dependency_question_text(*q);
  dlg_set_item_text(dialog, EXP_DQ_TEXT, q->text.c_str());
  pl::HMENU actions = exp_menu_from_list(kListActions);
  std::string caption = exp_list_text(kListActions, 0);
  // The menu has to be attached before enable_yes() runs, since that fetches it from the popup to
  // grey its Yes command.
  ctl_popup_set_menu(dialog, EXP_DQ_ACTIONS, 0, &actions, caption.c_str(), -1);
  if (q->question == EXP_DQ_CANDIDATE) {
    // Drops a selection left by the caller, so Yes starts out disabled. The list gets only a row
    // count; the names are drawn on demand in FM_LISTE_DESSINE.
    q->selected = -1;
    dlg_list_set_count(dialog, EXP_DQ_LIST, static_cast<uint32_t>(q->names.size()));
  }
  enable_yes(dialog, q);
  exp_place_dialog(dialog);
}

// Shows what the answer implies and records it only on OK. With another result the question stays
// open and unanswered. The answer stored is the same as the plain button's, so the caller can't
// tell the two ways apart.
void confirm(pl::HWND dialog, ExpDependencyQuestion* q, bool yes) {
  if (yes && q->question == EXP_DQ_CANDIDATE && q->selected < 0) return;
  std::string text = explained(*q, yes, false);
  if (exp_question_dialog(dialog, kBanner, exp_text_resource(yes ? kTextYes : kTextNo), {text.c_str()}) !=
      EXP_BUTTON_OK)
    return;
  q->answer = yes ? EXP_DQ_YES : EXP_DQ_NO;
  win_close(dialog);
}

}  // namespace

// Texts.

std::string exp_dependency_names(const std::vector<std::string>& names, bool the) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last name is joined by the "and" item and has no comma before it: A, B, C become "A",
    // "B" and "C". A single name gets no separator, and no names give an empty string.
    if (i > 0) out += i + 1 == names.size() ? std::string(" ") + exp_article_text(kAnd) + " " : std::string(", ");
    if (the) out += std::string(exp_article_text(kThe)) + " ";
    out += "\"" + names[i] + "\"";
  }
  return out;
}

std::string exp_dependency_question_text(const ExpDependencyQuestion& q) {
  // The candidate question has a text resource of its own and doesn't use the list of questions
  // below.
  if (q.question == EXP_DQ_CANDIDATE) {
    std::string text = exp_question_text(exp_text_resource(kTextCandidates), {q.attribute.c_str(), q.owner.c_str()});
    return exp_question_text(exp_text_resource(kTextLayout), {text.c_str()});
  }
  std::string text;
  // The question's number is the item's index, so the values of the enum must follow the order of
  // the list.
  std::string item = exp_list_text(kListQuestions, q.question);
  switch (q.question) {
    case EXP_DQ_MANY_VALUES:
      text = exp_question_text(item, {exp_article(q.owner, 1), q.owner.c_str(), q.attribute.c_str()});
      break;
    case EXP_DQ_DEPENDS_ON: {
      std::string list = exp_dependency_names(q.names, true);
      text = exp_question_text(item, {q.owner.c_str(), q.attribute.c_str(), list.c_str(), q.relationship.c_str()});
      break;
    }
    case EXP_DQ_NECESSARY: {
      std::string list = exp_dependency_names(q.names, false);
      text = exp_question_text(item, {list.c_str(), q.attribute.c_str()});
      break;
    }
    default:
      text = exp_question_text(item, {exp_article_text(kThe), q.owner.c_str(), q.attribute.c_str()});
      break;
  }
  // The finished question is itself the one argument of the layout text, as in the candidate case
  // above.
  return exp_question_text(exp_text_resource(kTextLayout), {text.c_str()});
}

std::string exp_dependency_explanation(const ExpDependencyQuestion& q, bool yes) { return explained(q, yes, false); }

// The dialog.

int16_t exp_dependency_question_proc(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      fill(dialog, exp_keep_copy<ExpDependencyQuestion>(dialog, event->creer.params));
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_DQ_BANNER) return 0;
      exp_draw_banner(dialog, EXP_DQ_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_LISTE_DESSINE: {
      ExpDependencyQuestion* q = record_of(dialog);
      if (event->liste_dessine.elem < q->names.size())
        exp_draw_list_row(dialog, EXP_DQ_HEADER, event->liste_dessine, q->names[event->liste_dessine.elem]);
      return 1;
    }
    case FM_LISTE_SELECT: {
      ExpDependencyQuestion* q = record_of(dialog);
      // Searching from -1 finds the first selected row. A row outside names is stored as -1, so a
      // selected value of 0 or more can be used as an index into names.
      int32_t row = -1;
      dlg_list_next_selected(dialog, EXP_DQ_LIST, -1, &row);
      q->selected = row >= 0 && static_cast<size_t>(row) < q->names.size() ? row : -1;
      enable_yes(dialog, q);
      return 1;
    }
    case FM_POPUP: {
      ExpDependencyQuestion* q = record_of(dialog);
      switch (event->popup.elem) {
        case EXP_DQ_CONFIRM_YES: confirm(dialog, q, true); break;
        case EXP_DQ_CONFIRM_NO: confirm(dialog, q, false); break;
        case EXP_DQ_POSTPONE:
          q->answer = EXP_DQ_POSTPONE;
          win_close(dialog);
          break;
        case EXP_DQ_HELP: {
          // Both answers are explained side by side. Nothing is recorded and the dialog stays
          // open.
          std::string yes = explained(*q, true, true), no = explained(*q, false, true);
          exp_message_dialog(dialog, kHelpBanner,
                             exp_question_text(exp_text_resource(kTextHelp), {yes.c_str(), no.c_str()}));
          break;
        }
        default: break;
      }
      return 1;
    }
    case FM_ACTION: {
      ExpDependencyQuestion* q = record_of(dialog);
      uint16_t action = event->action.action;
      // Repeats the check made in confirm(), so that neither way of saying Yes can end question 4
      // without a candidate.
      if (action == EXP_DQ_YES && q->question == EXP_DQ_CANDIDATE && q->selected < 0) return 1;
      if (action == EXP_DQ_STOP || action == EXP_DQ_YES || action == EXP_DQ_NO) {
        // The control numbers of Stop, Yes and No double as the answers, so the action is stored
        // as it is.
        q->answer = action;
        win_close(dialog);
      }
      return 1;
    }
    case FM_DETRUIRE:
      // Writes the copy back into the caller's record, which is how the answer and the selected
      // row reach exp_dependency_ask() and its caller.
      exp_give_back_copy<ExpDependencyQuestion>(dialog);
      return 1;
    default: return 0;
  }
}

uint16_t exp_dependency_ask(pl::HWND parent, ExpDependencyQuestion* q) {
  // The two ask dialogs share the handler and differ in which is opened for a question: the Yes
  // one for question 2, and for question 0 when the attribute is already repetitive.
  uint16_t id = EXP_DIALOG_ASK_NO;
  if (q->question == EXP_DQ_CANDIDATE) id = EXP_DIALOG_DEPENDENCY_CANDIDATES;
  else if (q->question == EXP_DQ_NECESSARY || (q->question == EXP_DQ_MANY_VALUES && q->repetitive))
    id = EXP_DIALOG_ASK_YES;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(id), WIN_DLG_MODAL, exp_dependency_question_proc, EXP_COPY_BYTES, q);
  // If the dialog closes without recording an answer, this is the value the caller put in the
  // record, EXP_DQ_STOP by default.
  return q->answer;
}
