// The dependency questions answered as a user would: their texts, the
// confirmation behind Yes... and No..., Help, Postpone, and the candidate
// list that must have a row chosen before Yes answers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expert/exp.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "graphics/gp.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/ctl.h"
#include "windowing/menu.h"
#include "windowing/win.h"
#include "windowing/win_internal.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Opens a dependency question over a running program, drives it with posted messages and reads
// back the value it returns. ask() comes back while the dialog is still open, so answer_ stays 0
// until a later choose() or press() closes the question. The question is passed by pointer and
// must outlive its dialog, which also writes the chosen row into it. top() is looked up afresh at
// each step, because a confirmation or help message becomes the active window over the question.
class DependencyQuestions : public ExpertProgram {
 protected:
  pl::HWND top() { return pl::GetActiveWindow(); }
  // The actions popup tells a question from the confirmation and help messages, which lack it.
  // False can therefore mean that another dialog lies on top; win_modal_depth() tells whether any
  // is open.
  bool asking() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_DQ_ACTIONS); }
  void ask(ExpDependencyQuestion* q) {
    answer_ = 0;
    // The result goes to a member because the assignment happens after ask() has returned, when a
    // local variable would be gone.
    run_on_program([this, q] { answer_ = exp_dependency_ask(view()->window, q); });
    ASSERT_TRUE(asking());
  }
  // The command goes straight to the popup, without its menu being opened. It is posted, not sent,
  // so that a confirmation it opens runs while the program settles and does not hold up the test.
  void choose(uint16_t command) {
    pl::PostMessage(pl::GetDlgItem(top(), EXP_DQ_ACTIONS), pl::WM_COMMAND, command, 0);
    driver->settle();
  }
  // Yes can be given by the button or by the Yes... item; both must be enabled for this to be
  // true.
  bool yes_offered() {
    pl::HMENU menu = 0;
    ctl_popup_get_menu(top(), EXP_DQ_ACTIONS, &menu);
    return pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_DQ_YES)) &&
           !(menu_get_item_state(menu, EXP_DQ_CONFIRM_YES) & MENU_STATE_GREYED);
  }
  // LB_SETCURSEL does not notify the parent, so LBN_SELCHANGE is posted by hand for the dialog to
  // learn of the row. Rows count from 0.
  void select_row(int row) {
    pl::HWND list = pl::GetDlgItem(top(), EXP_DQ_LIST);
    pl::SendMessage(list, pl::LB_SETCURSEL, row, 0);
    pl::PostMessage(top(), pl::WM_COMMAND, EXP_DQ_LIST, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
    driver->settle();
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  uint16_t answer_ = 0;
};

TEST_F(DependencyQuestions, TheQuestionsNameTheOwnerTheAttributeAndTheParticipants) {
  start_model();
  struct Case {
    uint16_t question;
    const char* owner;
    std::vector<std::string> names;
    const char* text;
  };
  // The cases cover the wording that varies: "an" before Employee but "a" before Project, two
  // names joined by "and", and three names joined by a comma and then "and".
  for (const Case& c :
       {Case{EXP_DQ_MANY_VALUES, "Employee", {}, "In general, can an \"Employee\" have many values for \"Salary\" at the same time?"},
        Case{EXP_DQ_MANY_VALUES, "Project", {}, "In general, can a \"Project\" have many values for \"Salary\""},
        Case{EXP_DQ_DEPENDS_ON, "Employee", {"Project", "Site"},
             "For a given \"Employee\", does the value taken by \"Salary\" depend on the \"Project\" and the \"Site\" (by the relationship \"Works\")?"},
        Case{EXP_DQ_NECESSARY, "Works", {"Employee", "Project", "Site"},
             "Is it necessary to know \"Employee\", \"Project\" and \"Site\" to know the value taken by \"Salary\"?"},
        Case{EXP_DQ_SUFFICIENT, "Project", {}, "Is knowing the \"Project\" sufficient to know the value taken by \"Salary\"?"},
        Case{EXP_DQ_CANDIDATE, "Employee", {"grade"}, "if the chosen attribute also allows a unique identification of a particular \"Employee\""}}) {
    ExpDependencyQuestion q;
    q.question = c.question;
    q.attribute = "Salary";
    q.owner = c.owner;
    q.relationship = "Works";
    q.names = c.names;
    std::string text = exp_dependency_question_text(q);
    EXPECT_TRUE(has(text, c.text)) << text;
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("QUESTION\r\n\r\n", 0), 0u) << text;
  }
}

TEST_F(DependencyQuestions, YesAsksForConfirmationAndHelpAndPostponeLeaveTheAttributeAlone) {
  start_model();
  ExpDependencyQuestion q;
  q.question = EXP_DQ_MANY_VALUES;
  q.attribute = "Skill";
  q.owner = "Employee";
  ask(&q);
  EXPECT_TRUE(has(control_text(top(), EXP_DQ_TEXT), "an \"Employee\""));
  choose(EXP_DQ_CONFIRM_YES);
  ASSERT_FALSE(asking()) << "the confirmation is on top";
  EXPECT_TRUE(has(control_text(top(), EXP_CTL_TEXT), "Answering YES implies that the value taken by \"Skill\" does not depend only on \"Employee\"."));
  press(EXP_BUTTON_CANCEL);
  ASSERT_TRUE(asking()) << "Cancel leaves the question open";
  choose(EXP_DQ_HELP);
  ASSERT_FALSE(asking());
  std::string help = control_text(top(), EXP_CTL_TEXT);
  EXPECT_TRUE(has(help, "Answering YES") && has(help, "Answering NO implies that an \"Employee\" can have at most one value for \"Skill\"."))
      << help;
  press(EXP_BUTTON_OK);
  ASSERT_TRUE(asking()) << "Help leaves the question open";
  choose(EXP_DQ_CONFIRM_YES);
  // OK closes the confirmation and the question beneath it, and the answer is EXP_DQ_YES, not the
  // command of the Yes... item.
  press(EXP_BUTTON_OK);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(answer_, EXP_DQ_YES);
  ask(&q);
  // Postpone closes the question at once, with no confirmation between.
  choose(EXP_DQ_POSTPONE);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(answer_, EXP_DQ_POSTPONE);
}

TEST_F(DependencyQuestions, ACandidateMustBeChosenBeforeYesAnswers) {
  start_model();
  ExpDependencyQuestion q;
  q.question = EXP_DQ_CANDIDATE;
  q.attribute = "Department Name";
  q.owner = "Employee";
  q.names = {"employee number", "Department Number"};
  ask(&q);
  EXPECT_FALSE(yes_offered());
  press(EXP_DQ_YES);
  // The command is posted past the greyed menu item, so the dialog has to ignore it by itself.
  choose(EXP_DQ_CONFIRM_YES);
  EXPECT_TRUE(asking()) << "neither Yes nor Yes... answers without a row";
  // Row 1 is the second name, "Department Number", which the confirmation then quotes and
  // q.selected keeps.
  select_row(1);
  EXPECT_TRUE(yes_offered());
  choose(EXP_DQ_CONFIRM_YES);
  ASSERT_FALSE(asking());
  EXPECT_TRUE(has(control_text(top(), EXP_CTL_TEXT), "by knowing the \"Department Number\" you should know the value taken by \"Department Name\"."))
      << control_text(top(), EXP_CTL_TEXT);
  press(EXP_BUTTON_OK);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(answer_, EXP_DQ_YES);
  EXPECT_EQ(q.selected, 1);
  ask(&q);
  press(EXP_DQ_STOP);
  EXPECT_EQ(answer_, EXP_DQ_STOP);
}

// Each question's actions popup shows its whole caption, "Possible
// Actions": the popup cuts a caption that its width cannot hold.
TEST_F(DependencyQuestions, EachQuestionShowsTheWholeCaptionOfItsActions) {
  start_model();
  for (uint16_t question : {EXP_DQ_MANY_VALUES, EXP_DQ_NECESSARY, EXP_DQ_CANDIDATE}) {
    ExpDependencyQuestion q;
    q.question = question;
    q.attribute = "Skill";
    q.owner = "Employee";
    q.names = {"grade"};
    ask(&q);
    pl::HWND popup = pl::GetDlgItem(top(), EXP_DQ_ACTIONS);
    char caption[64] = {};
    pl::GetWindowText(popup, caption, sizeof caption);
    EXPECT_STREQ(caption, "Possible Actions");
    pl::LOGFONT lf;
    // The caption is measured in the dialog text font at the screen's resolution; the font a
    // device context starts with could give another width.
    gp_font_spec_to_logfont(gp_font_dialog_text, 0, gp_screen.px_per_hu_y, &lf);
    pl::HDC dc = pl::GetDC(popup);
    pl::HFONT font = pl::CreateFontIndirect(&lf);
    pl::HGDIOBJ old = pl::SelectObject(dc, font);
    pl::SIZE text = pl::GetTextExtent(dc, caption, static_cast<int>(std::strlen(caption)));
    // The old font goes back first, since a font must not be deleted while it is selected into a
    // device context.
    pl::SelectObject(dc, old);
    pl::DeleteObject(font);
    pl::ReleaseDC(popup, dc);
    pl::BITMAP arrow{};
    pl::GetObject(g_win.menu_arrow, sizeof arrow, &arrow);
    pl::RECT client;
    pl::GetClientRect(popup, &client);
    int unit = pl::LOWORD(pl::GetDialogBaseUnits());
    // The caption needs two base units of margin and the arrow besides its own width: with a unit
    // of 8, a text of 120 and an arrow of 16, the client area must be at least 152 wide.
    EXPECT_LE(2 * unit + text.cx + arrow.bmWidth, client.right) << "question " << question;
    // Stop closes the dialog before q goes out of scope and the next question opens.
    press(EXP_DQ_STOP);
  }
}

}  // namespace
}  // namespace exp_test
