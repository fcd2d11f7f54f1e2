// Verify Identifiers answered as a user would: which objects are asked
// about under the scope boxes, the uniqueness and minimality questions,
// the identifier dialog a No or an invalid identifier opens, and the
// verification mark the answers leave.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "expert/exp_ident.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

const ExpSchema& S() { return exp_schema; }

// A run passes through up to three kinds of window: the scope dialog, the questions and the
// identifier dialog. The helpers tell them apart by the controls of the active window.
class VerifyIdentifiers : public ExpertProgram {
 protected:
  pl::HWND top() { return pl::GetActiveWindow(); }
  // Excluding the identifier dialog keeps the two states from being true together, so a test can
  // tell which of them a No or an invalid identifier led to.
  bool asking() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_DQ_ACTIONS) && !in_identifier_dialog(); }
  bool in_identifier_dialog() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_ID_LIST); }
  std::string question() { return control_text(top(), EXP_DQ_TEXT); }
  // Runs the command and answers its scope dialog.
  void run(bool not_verified = true, bool verified = false) {
    run_on_program([this] { exp_menu_dispatch(view(), EXP_CMD_VERIFY_IDENTIFIERS); });
    ASSERT_TRUE(win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_SCOPE_VERIFIED)) << "the scope is asked first";
    pl::CheckDlgButton(top(), EXP_SCOPE_NOT_VERIFIED, not_verified);
    pl::CheckDlgButton(top(), EXP_SCOPE_VERIFIED, verified);
    press(EXP_SCOPE_VERIFIED);  // the boxes' state reaches the dialog
    press(EXP_SCOPE_VERIFY);
  }
  // The control is a parameter because the question and the identifier dialog have action menus of
  // their own.
  void choose(uint16_t control, uint16_t command) {
    pl::PostMessage(pl::GetDlgItem(top(), control), pl::WM_COMMAND, command, 0);
    driver->settle();
  }
  // Marks (or unmarks) the rows in the identifier dialog.
  void mark(std::initializer_list<int> rows, bool on) {
    select_rows(EXP_ID_LIST, rows);
    pl::CheckDlgButton(top(), EXP_ID_MARK, on);
    press(EXP_ID_MARK);
    press(EXP_ID_MODIFY);
  }
  uint16_t verified(const Node& n) { return flag(&n.ea, S().ea.id_verifie); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(VerifyIdentifiers, ASingleAttributeIdentifierGetsOnlyTheUniquenessQuestion) {
  start_model();
  Node customer = entity("Customer");
  attribute(customer, "customer number", true);
  run();
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "When searching for a \"Customer\", is knowing \"customer number\" sufficient to "
                              "uniquely identify a particular \"Customer\"?"))
      << question();
  // With a single element there is nothing to leave out, so Yes settles the identifier without a
  // second question.
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(verified(customer), 1);
  run();
  EXPECT_EQ(win_modal_depth(), 0u) << "a verified identifier is not asked about again";
  // The boxes are now the other way round: verified identifiers are asked about and unverified
  // ones are not.
  run(false, true);
  EXPECT_TRUE(asking()) << "unless the second box is checked";
  choose(EXP_DQ_ACTIONS, EXP_IQ_POSTPONE);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(verified(customer), 1) << "postponing leaves the mark as it was";
}

TEST_F(VerifyIdentifiers, TwoElementsAlsoAskWhetherBothAreNeeded) {
  start_model();
  Node flight = entity("Flight"), seat = entity("Seat");
  attribute(flight, "flight number", true);
  attribute(flight, "flight date", true);
  attribute(seat, "seat code", true);
  run();
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "\"flight number\" and \"flight date\"")) << question();
  // Yes to uniqueness does not finish Flight, because one of its two elements might be enough by
  // itself; that is the next question.
  press(EXP_DQ_YES);
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "Is it really necessary to know \"flight number\" and \"flight date\" to uniquely "
                              "identify a particular \"Flight\"?"))
      << question();
  EXPECT_TRUE(has(question(), "The answer should be NO")) << question();
  // Yes here means that both elements are needed. This completes Flight, and the walk goes on to
  // Seat.
  press(EXP_DQ_YES);
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "\"seat code\"")) << question();
  press(EXP_DQ_STOP);
  EXPECT_EQ(win_modal_depth(), 0u);
  // Stop keeps what was already answered: Flight stays verified, while Seat, whose question was
  // open, stays unverified.
  EXPECT_EQ(verified(flight), 1);
  EXPECT_EQ(verified(seat), 0);
}

TEST_F(VerifyIdentifiers, ManyToManyRelationshipsWithTheirOwnNameAreVerified) {
  start_model();
  Node student = entity("Student"), course = entity("Course"), customer = entity("Customer"), order = entity("Order");
  Node enrols = relationship("Enrols"), places = relationship("Places"), computed = relationship("R-1");
  arc(student, enrols, "0", "N");
  arc(course, enrols, "0", "N");
  arc(student, computed, "0", "N");
  arc(course, computed, "0", "N");
  // R-1 has the same arcs as Enrols, so the computed name is what keeps it out of the
  // verification.
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&computed.ea, S().ea.nom_calcule, 1); }), 0);
  arc(customer, places, "0", "N");
  // An Order takes part exactly once, which makes Places one-to-many. The entities have no
  // identifier marked, so they raise no question either.
  arc(order, places, "1", "1");
  run();
  ASSERT_TRUE(asking()) << "only Enrols has an identifier to verify";
  EXPECT_TRUE(has(question(), "is knowing \"Student identifier\" and \"Course identifier\" sufficient")) << question();
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u)
      << "a relationship gets no minimality question, Places is one-to-many and R-1 has a computed name";
  EXPECT_EQ(verified(enrols), 1);
  EXPECT_EQ(verified(computed), 0);
  EXPECT_EQ(verified(places), 0);
}

TEST_F(VerifyIdentifiers, AnInvalidIdentifierGoesToTheIdentifierDialogFirst) {
  start_model();
  Node line = entity("Line"), order = entity("Order");
  Node of = relationship("Of");
  attribute(line, "line number", true);
  // The last argument puts the dependency into the identifier, next to the line number.
  arc(line, of, "1", "1", true);
  arc(order, of, "0", "1");
  ASSERT_EQ(flag(&line.ea, S().ea.id_valide), 0) << "an order has one line: the dependency cannot identify it";
  run();
  ASSERT_TRUE(in_identifier_dialog());
  mark({1}, false);  // the dependency leaves the identifier
  // Row 0, the line number, is still marked, so Continue finds a valid identifier and lets the
  // walk go on to the question.
  press(EXP_ID_CONTINUE);
  ASSERT_TRUE(asking()) << "then the uniqueness question on the new identifier";
  EXPECT_TRUE(has(question(), "is knowing \"line number\" sufficient")) << question();
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(verified(line), 1);
}

TEST_F(VerifyIdentifiers, NoOpensTheIdentifierDialogAndTheChangedIdentifierIsAskedAgain) {
  start_model();
  Node flight = entity("Flight"), pilot = entity("Pilot");
  attribute(flight, "flight number", true);
  attribute(flight, "flight date", true);
  attribute(pilot, "pilot name", true);
  run();
  // This answers the uniqueness question for Flight; the No further down answers the one about
  // needing both elements.
  press(EXP_DQ_YES);
  ASSERT_TRUE(asking());
  press(EXP_DQ_NO);  // not both are needed
  ASSERT_TRUE(in_identifier_dialog());
  mark({0, 1}, false);  // the whole identifier goes
  // Continue would hold the dialog open over an empty identifier, so Postpone is the way out.
  choose(EXP_ID_ACTIONS, EXP_ID_POSTPONE);
  EXPECT_EQ(win_modal_depth(), 0u) << "no identifier left: the walk ends";
  EXPECT_EQ(verified(flight), 0);
  EXPECT_EQ(number(&flight.ea, S().ea.nb_ident), 0u);

  // The first run ended before reaching Pilot. In this one Flight has no identifier left and is
  // passed over, so Pilot comes first.
  run();
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "\"pilot name\"")) << question();
  press(EXP_DQ_NO);
  ASSERT_TRUE(in_identifier_dialog());
  // Nothing was changed in the dialog, but No left the question unsettled, so it comes back even
  // for the same identifier.
  press(EXP_ID_CONTINUE);
  ASSERT_TRUE(asking()) << "the identifier is asked about again";
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(verified(pilot), 1);
}

TEST_F(VerifyIdentifiers, YesDotsConfirmsBeforeItAnswers) {
  start_model();
  Node customer = entity("Customer");
  attribute(customer, "customer number", true);
  run();
  // Unlike the plain Yes button, this command first explains the consequences in a box above the
  // question, hence a depth of at least 2.
  choose(EXP_DQ_ACTIONS, EXP_IQ_CONFIRM_YES);
  ASSERT_GE(win_modal_depth(), 2u);
  EXPECT_TRUE(has(control_text(top(), EXP_CTL_TEXT), "Answering YES implies")) << control_text(top(), EXP_CTL_TEXT);
  press(EXP_BUTTON_CANCEL);
  ASSERT_TRUE(asking()) << "Cancel leaves the question open";
  // Help gives no answer: once its box is closed the question is still there to take the next
  // command.
  choose(EXP_DQ_ACTIONS, EXP_IQ_HELP);
  EXPECT_TRUE(has(control_text(top(), EXP_CTL_TEXT), "Answering NO implies")) << control_text(top(), EXP_CTL_TEXT);
  press(EXP_BUTTON_OK);
  choose(EXP_DQ_ACTIONS, EXP_IQ_CONFIRM_YES);
  // OK in the confirmation counts as the Yes itself, so the identifier is verified without another
  // press.
  press(EXP_BUTTON_OK);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(verified(customer), 1);
}

TEST_F(VerifyIdentifiers, VerifyIsOfferedOnlyWhileABoxIsChecked) {
  start_model();
  run_on_program([this] { exp_menu_dispatch(view(), EXP_CMD_VERIFY_IDENTIFIERS); });
  ASSERT_TRUE(pl::GetDlgItem(top(), EXP_SCOPE_VERIFIED));
  EXPECT_EQ(pl::IsDlgButtonChecked(top(), EXP_SCOPE_NOT_VERIFIED), 1u);
  // This was the one checked box, so clearing it leaves no scope to verify.
  pl::CheckDlgButton(top(), EXP_SCOPE_NOT_VERIFIED, 0);
  press(EXP_SCOPE_NOT_VERIFIED);
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_SCOPE_VERIFY)));
  // Pressing the disabled button must leave the scope dialog open, which the next line checks by
  // looking for one of its boxes.
  press(EXP_SCOPE_VERIFY);
  EXPECT_TRUE(pl::GetDlgItem(top(), EXP_SCOPE_VERIFIED)) << "Verify does nothing";
  // Either box is enough: checking the second one enables Verify while the first stays cleared.
  pl::CheckDlgButton(top(), EXP_SCOPE_VERIFIED, 1);
  press(EXP_SCOPE_VERIFIED);
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_SCOPE_VERIFY)));
  press(EXP_SCOPE_CANCEL);
  EXPECT_EQ(win_modal_depth(), 0u);
}

}  // namespace
}  // namespace exp_test
