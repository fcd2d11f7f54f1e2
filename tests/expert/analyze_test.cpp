// Analyze Names on the desktop: the walk over a model's attributes with the
// name questions answered as a user would, the names and words it leaves,
// its closing line, Stop, and the undo log it leaves empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_analyze.h"
#include "expert/exp_dialog.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// The tests play the user: run starts the analysis, which then waits in its windows, asks_name and
// press deal with its questions, and finish reads the progress window and closes it. result_ gets
// its value once the analysis has returned, so it is checked after finish or a cancelled scope
// dialog.
class Analyze : public ExpertProgram {
 protected:
  // An attribute whose name the user has confirmed already.
  BdObjectKey confirmed(const Node& owner, const char* name) {
    BdObjectKey a = attribute(owner, name);
    EXPECT_EQ(in_transaction([&] { exp_write_bool(&a, exp_schema.att.nom_signif, 1); }), 0);
    return a;
  }
  void run() {
    run_on_program([this] { result_ = exp_analyze_names(view(), 0); });
  }
  // The dialog on top; the name correction dialog is the one with a popup and a list caption.
  pl::HWND top() { return pl::GetActiveWindow(); }
  // The question is told from other dialogs by its two controls. As a side effect the parent,
  // which is the progress window, is kept for finish, since it cannot be reached through the
  // question once that has closed.
  bool asks_name() {
    bool asks = win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_FIX_ACTIONS) && pl::GetDlgItem(top(), EXP_FIX_CAPTION);
    if (asks) progress_ = win_get_parent(top());
    return asks;
  }
  // Closes the progress window once the walk is over; its closing line.
  std::string finish(pl::HWND progress = 0) {
    // Without an argument the window kept by asks_name is taken; if no question came up, the
    // progress window is itself on top.
    if (!progress) progress = progress_ ? progress_ : top();
    std::string line = control_text(progress, EXP_PROGRESS_RESULT);
    // Read before OK is posted, as the controls go with the window. The order is to analyse,
    // analysed, modified.
    counts_ = {control_text(progress, EXP_PROGRESS_TO_ANALYSE), control_text(progress, EXP_PROGRESS_ANALYSED),
               control_text(progress, EXP_PROGRESS_MODIFIED)};
    pl::PostMessage(progress, pl::WM_COMMAND, EXP_PROGRESS_OK, 0);
    driver->settle();
    return line;
  }
  std::string name_of(const BdObjectKey& a) { return exp_text(&a, exp_schema.att.nom); }
  // Counts the attribute's les_mot_attr links: two for "customer number", none for a name whose
  // analysis was stopped.
  uint32_t uses(const BdObjectKey& a) {
    return exp_count(&a, bd_class_attr_by_name(exp_schema.c_attribut, "les_mot_attr"));
  }
  // Neither of the results the tests expect, 0 and 1, so an analysis that has not returned cannot
  // pass for one that has.
  uint16_t result_ = 9;
  pl::HWND progress_ = 0;  // the progress window, once a question showed it
  std::vector<std::string> counts_;
};

TEST_F(Analyze, AModelWithoutAttributesIsCompletedAtOnce) {
  start_model();
  entity("Order");
  run();
  EXPECT_EQ(finish(), "Analysis has been completed.");
  EXPECT_EQ(counts_, (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(result_, 1);
}

TEST_F(Analyze, NamesAreRewrittenWithTheUsersCorrectionsAndTheLogIsEmptied) {
  start_model();
  Node order = entity("Order");
  entity("Customer");
  // Three ways through the walk: the first name is rewritten with no question, the second needs
  // its entity, the third cannot be read.
  BdObjectKey number = confirmed(order, "number of customer");
  BdObjectKey date = confirmed(order, "date (of shipment)");
  BdObjectKey to = confirmed(order, "to");
  run();
  ASSERT_TRUE(asks_name()) << "a lone descriptor names no entity";
  EXPECT_EQ(control_text(top(), EXP_FIX_NAME), "(of shipment) Order date") << "the owner is put before the name";
  EXPECT_NE(control_text(top(), EXP_FIX_TEXT).find("Entity: Order"), std::string::npos);
  pl::HWND progress = win_get_parent(top());
  pl::SetDlgItemText(top(), EXP_FIX_NAME, "order date (of shipment)");
  // Modify takes over the typed name and Continue goes on with it. The bracketed part is then
  // moved to the front, so "order date (of shipment)" is stored as "(of shipment) order date".
  press(EXP_FIX_MODIFY);
  press(EXP_FIX_CONTINUE);
  ASSERT_GT(win_modal_depth(), 0u) << "\"to\" cannot be read";
  ASSERT_FALSE(asks_name());
  press(1);
  EXPECT_EQ(finish(progress), "Analysis has not been completed.");
  // Three names were due, but "to" was neither analysed nor modified, which also makes the closing
  // line negative and the result 0.
  EXPECT_EQ(counts_, (std::vector<std::string>{"3", "2", "2"}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(name_of(number), "customer number");
  // The two names differ in what they leave: turning "number of customer" round sets role_calcule
  // and stores no role, while the brackets of the second give the role "of shipment" and leave the
  // flag clear.
  EXPECT_TRUE(flag(&number, exp_schema.att.role_calcule));
  EXPECT_TRUE(exp_is_null(&number, exp_schema.att.nom_role));
  EXPECT_EQ(uses(number), 2u);
  EXPECT_EQ(name_of(date), "(of shipment) order date");
  EXPECT_EQ(exp_text(&date, exp_schema.att.nom_role), "of shipment");
  EXPECT_FALSE(flag(&date, exp_schema.att.role_calcule));
  EXPECT_TRUE(flag(&date, exp_schema.att.analyse));
  EXPECT_EQ(name_of(to), "to");
  EXPECT_FALSE(flag(&to, exp_schema.att.analyse));
  EXPECT_FALSE(bd_can_undo()) << "the analysis is not an undoable step";
  EXPECT_EQ(validator_faults("analysed.out"), 0u) << read("analysed.out");
}

TEST_F(Analyze, AnUnconfirmedNameIsAskedOnceAndThenConfirmed) {
  start_model();
  Node order = entity("Order");
  entity("Customer");
  BdObjectKey number = attribute(order, "number of customer");
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&number, exp_schema.att.nom_signif, 0); }), 0);
  run();
  ASSERT_TRUE(asks_name());
  // The name is already turned round when it is shown, and it names an entity, so the one doubt
  // left is the missing confirmation.
  EXPECT_EQ(control_text(top(), EXP_FIX_NAME), "customer number") << "nothing is inserted";
  press(EXP_FIX_CONTINUE);
  EXPECT_FALSE(asks_name()) << "the question is not asked again";
  EXPECT_EQ(finish(), "Analysis has been completed.");
  EXPECT_TRUE(flag(&number, exp_schema.att.nom_signif));
  EXPECT_EQ(name_of(number), "customer number");
}

TEST_F(Analyze, StopInTheQuestionLeavesTheAttributeAsItWas) {
  start_model();
  Node order = entity("Order");
  BdObjectKey date = confirmed(order, "date");
  // Comes after date and is a complete, confirmed name, so a walk that went on would mark it
  // analysed.
  BdObjectKey later = confirmed(order, "order number");
  run();
  ASSERT_TRUE(asks_name());
  press(EXP_FIX_STOP);
  EXPECT_EQ(finish(), "Analysis has not been completed.");
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(name_of(date), "date");
  EXPECT_EQ(uses(date), 0u);
  EXPECT_FALSE(flag(&later, exp_schema.att.analyse)) << "the walk ended";
}

TEST_F(Analyze, StopInTheProgressWindowEndsTheWalkAfterTheCurrentAttribute) {
  start_model();
  Node order = entity("Order");
  BdObjectKey date = confirmed(order, "date");
  // Would become "order number" if the walk reached it, so its unchanged wording shows that it did
  // not.
  BdObjectKey later = confirmed(order, "number of order");
  run();
  ASSERT_TRUE(asks_name());
  pl::HWND progress = win_get_parent(top());
  // Stop is posted while the question is open and before it is answered, yet the answer given next
  // must still be stored.
  pl::PostMessage(progress, pl::WM_COMMAND, EXP_PROGRESS_STOP, 0);
  pl::SetDlgItemText(top(), EXP_FIX_NAME, "order date");
  press(EXP_FIX_MODIFY);
  press(EXP_FIX_CONTINUE);
  EXPECT_EQ(finish(progress), "Analysis has not been completed.");
  EXPECT_EQ(name_of(date), "order date") << "the attribute under analysis is finished";
  EXPECT_EQ(name_of(later), "number of order");
  EXPECT_FALSE(flag(&later, exp_schema.att.analyse));
}

TEST_F(Analyze, ANameAnotherAttributeOfTheOwnerBearsRemovesTheAnalysedOne) {
  start_model();
  Node order = entity("Order");
  entity("Customer");
  // Both names come to "customer number". The attribute that bears it already stays and the one
  // being analysed goes, so the owner is left with one.
  BdObjectKey kept = confirmed(order, "customer number");
  BdObjectKey twin = confirmed(order, "number of customer");
  run();
  EXPECT_EQ(finish(), "Analysis has been completed.");
  EXPECT_TRUE(exp_live(&kept));
  EXPECT_FALSE(exp_live(&twin));
  EXPECT_EQ(exp_count(&order.ea, exp_schema.ea.les_attribut), 1u);
}

TEST_F(Analyze, ANameLikeAnEntityIsAskedWithTheDescriptorsAndALoneDescriptorWithTheEntities) {
  start_model();
  Node order = entity("Order");
  entity("Customer");
  // Two kinds of doubt: a name equal to an entity's, which is offered the descriptors, and a
  // descriptor without an entity, which is offered the entities.
  BdObjectKey customer = confirmed(order, "Customer");
  BdObjectKey date = confirmed(order, "date");
  run();
  ASSERT_TRUE(asks_name());
  EXPECT_EQ(control_text(top(), EXP_FIX_CAPTION), "Descriptor List");
  EXPECT_EQ(control_text(top(), EXP_FIX_NAME), "Customer");
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_FIX_MODIFY)));
  press(EXP_FIX_CONTINUE);
  ASSERT_TRUE(asks_name()) << "the lone descriptor";
  EXPECT_EQ(control_text(top(), EXP_FIX_CAPTION), "Entity List");
  press(EXP_FIX_CONTINUE);
  EXPECT_FALSE(asks_name()) << "Continue goes on: the unchanged name is not asked again";
  EXPECT_EQ(finish(), "Analysis has been completed.");
  EXPECT_EQ(name_of(customer), "Customer");
  EXPECT_TRUE(flag(&customer, exp_schema.att.analyse));
  EXPECT_EQ(name_of(date), "date") << "Continue keeps the name";
  EXPECT_TRUE(flag(&date, exp_schema.att.analyse));
}

// A one-column model: its one-word name is asked about once, however it is
// answered, and the analysis ends.
TEST_F(Analyze, EveryAnswerToAOneWordNameEndsItsQuestions) {
  struct Case {
    const char* name;
    const char* typed;  // typed and applied with Modify before Continue; null for Continue alone
    const char* result;
  } cases[] = {
      {"title", nullptr, "title"},
      {"name", nullptr, "name"},
      {"date", nullptr, "date"},
      {"date", "date", "date"},          // modified to the same name
      {"date", "book date", "book date"},  // modified to a complete name
  };
  start_model();
  uint32_t k = 0;
  for (const Case& c : cases) {
    // The model is kept from case to case, so each case gets an owner of its own with a single
    // attribute.
    Node owner = entity(generated_name("Book", k++).c_str());
    BdObjectKey a = confirmed(owner, c.name);
    run();
    int questions = 0;
    // Stops at five, so that a question asked over and over fails the count below instead of
    // hanging the test.
    for (; asks_name() && questions < 5; ++questions) {
      // Typed at the first question alone; a second one would get a bare Continue and still be
      // counted.
      if (c.typed && questions == 0) {
        pl::SetDlgItemText(top(), EXP_FIX_NAME, c.typed);
        press(EXP_FIX_MODIFY);
      }
      press(EXP_FIX_CONTINUE);
    }
    EXPECT_EQ(questions, 1) << c.name << " / " << (c.typed ? c.typed : "Continue");
    EXPECT_EQ(finish(), "Analysis has been completed.") << c.name;
    EXPECT_EQ(name_of(a), c.result);
    EXPECT_TRUE(flag(&a, exp_schema.att.analyse)) << c.name;
  }
}

TEST_F(Analyze, TheScopeDialogCancelsOrNarrowsTheWalk) {
  start_model();
  Node order = entity("Order");
  BdObjectKey unconfirmed = attribute(order, "order date");
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&unconfirmed, exp_schema.att.nom_signif, 0); }), 0);
  // The second argument 1 opens the scope dialog first; the runs that pass 0 go straight to the
  // walk.
  run_on_program([this] { result_ = exp_analyze_names(view(), 1); });
  EXPECT_EQ(pl::IsDlgButtonChecked(top(), EXP_SCOPE_NOT_ANALYSED), 1u) << "the first box is checked";
  EXPECT_EQ(pl::IsDlgButtonChecked(top(), EXP_SCOPE_ANALYSED), 0u);
  press(EXP_BUTTON_CANCEL);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(win_modal_depth(), 0u) << "nothing else opens";
  EXPECT_FALSE(flag(&unconfirmed, exp_schema.att.analyse));
  run_on_program([this] { result_ = exp_analyze_names(view(), 1); });
  // Asks for attributes analysed before. This one was not, so it is counted but passed over: 1 to
  // analyse, 0 analysed, 0 modified.
  pl::CheckDlgButton(top(), EXP_SCOPE_NOT_ANALYSED, 0);
  pl::CheckDlgButton(top(), EXP_SCOPE_ANALYSED, 1);
  press(EXP_SCOPE_ANALYZE);
  EXPECT_EQ(finish(), "Analysis has not been completed.") << "counted for its doubt, skipped for the scope";
  EXPECT_EQ(counts_, (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(name_of(unconfirmed), "order date");
}

TEST_F(Analyze, TheExpertMenuOpensTheScopeAndGivesTheMenuBarBack) {
  start_model();
  command(EXP_CMD_ANALYZE_NAMES);
  ASSERT_GT(win_modal_depth(), 0u);
  EXPECT_EQ(text_of(top()), "Analyze Names");
  press(EXP_BUTTON_CANCEL);
  EXPECT_EQ(win_modal_depth(), 0u);
  pl::HMENU bar = pl::GetMenu(win_frame());
  // Looks at the bar's first item by position; its grayed bit must be clear although the dialog
  // was cancelled.
  EXPECT_FALSE(pl::GetMenuState(bar, 0, pl::MF_BYPOSITION) & pl::MF_GRAYED) << "the bar is enabled again";
}

TEST_F(Analyze, TheExplanationNamesTheProblemOfEachKindOfDoubt) {
  start_model();
  struct Case {
    uint16_t mode;
    const char* proposed;
    // exp_correction_text can change the mode it is given: "Shipped" comes in as EXP_FIX_NO_ENTITY
    // but holds no descriptor word, and leaves as EXP_FIX_SAME_AS_ENTITY. The other cases keep
    // their mode.
    uint16_t mode_after;
    const char* problem;  // a part of the problem's text
  } cases[] = {
      {EXP_FIX_SAME_AS_ENTITY, "Customer", EXP_FIX_SAME_AS_ENTITY, "is the name of an entity"},
      {EXP_FIX_NO_ENTITY, "date", EXP_FIX_NO_ENTITY, "does not name what it describes"},
      {EXP_FIX_NO_ENTITY, "Colour", EXP_FIX_NO_ENTITY, "does not name what it describes"},
      {EXP_FIX_NO_ENTITY, "Shipped", EXP_FIX_SAME_AS_ENTITY, "holds no descriptor word"},
      {EXP_FIX_NOT_CONFIRMED, "order date", EXP_FIX_NOT_CONFIRMED, "press Continue to confirm it"},
  };
  for (const Case& c : cases) {
    ExpNameCorrection fix;
    fix.owner_name = "Order";
    fix.attribute_name = "old name";
    fix.proposed = fix.current = c.proposed;
    fix.complement = "main";
    fix.mode = c.mode;
    std::string text = exp_correction_text(&fix);
    EXPECT_EQ(fix.mode, c.mode_after) << c.proposed;
    EXPECT_NE(text.find(c.problem), std::string::npos) << text;
    // rfind limited to position 0 matches only at the very start, so this checks how the text
    // begins. The complement stands in brackets before the proposed name.
    EXPECT_EQ(text.rfind("Entity: Order\r\nAttribute: old name\r\nProposed name: (main) ", 0), 0u) << text;
  }
}

}  // namespace
}  // namespace exp_test
