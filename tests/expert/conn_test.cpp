// Verify Connectivities answered as a user would: the connectivities and
// verification flags the answers leave, the scope box, the forced arcs of
// identifiers, the verb choices that merge or delete, Stop, Previous
// question, and the walk taken back by one undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_conn.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/alert.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Drives the verify command through its dialogs and checks what the answers write to the arcs. A
// test builds a small model, run() starts the command and gets past the scope dialog, and then
// answer(), press() or choose() step through the questions. Afterwards conn() and verified() read
// the arcs back as short strings to compare. The helpers act on whatever window is in front, so
// the expected dialog must be up before a button is pressed. Between two entities, Yes to a
// minimum turns 0 into 1 and Yes to a maximum gives N, while No gives 0 and 1.
const ExpSchema& S() { return exp_schema; }

class VerifyConnectivities : public ExpertProgram {
 protected:
  // Looked up afresh at each use, because the window in front changes during a walk: the scope
  // dialog, then the questions, and sometimes an alert over them.
  pl::HWND top() { return pl::GetActiveWindow(); }
  // The modal depth is tested first, so that with no dialog open the active window is not searched
  // for a question control.
  bool asking() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_CQ_ACTIONS); }
  std::string question() { return control_text(top(), EXP_CQ_TEXT); }
  // Runs the command and answers its scope dialog.
  void run(bool again = false) {
    run_on_program([this] { exp_menu_dispatch(view(), EXP_CMD_VERIFY_CONNECTIVITIES); });
    ASSERT_TRUE(win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_CS_AGAIN)) << "the scope is asked first";
    // The box is set both ways, checked or cleared, so the result does not depend on the state in
    // which the dialog opens.
    pl::CheckDlgButton(top(), EXP_CS_AGAIN, again);
    press(EXP_CS_VERIFY);
  }
  // The command is posted to the control itself and not to the dialog. Posting only queues it, so
  // settle() must run before the caller looks at the next question.
  void choose(uint16_t control, uint16_t command) {
    pl::PostMessage(pl::GetDlgItem(top(), control), pl::WM_COMMAND, command, 0);
    driver->settle();
  }
  // Answers each question in turn with a button; the questions asked.
  std::vector<std::string> answer(std::initializer_list<uint16_t> buttons) {
    std::vector<std::string> asked;
    for (uint16_t b : buttons) {
      EXPECT_TRUE(asking()) << "question " << asked.size();
      if (!asking()) break;
      // The text is read before the press, which replaces the question or closes the dialog.
      asked.push_back(question());
      press(b);
    }
    return asked;
  }
  // An arc whose minimum was never set has empty text there and reads as ",N".
  static std::string conn(const BdObjectKey& arc) {
    return exp_text(&arc, S().arc.conn_min) + "," + exp_text(&arc, S().arc.conn_max);
  }
  // Two digits, minimum first: "10" means the minimum is verified and the maximum is not.
  static std::string verified(const BdObjectKey& arc) {
    return std::to_string(flag(&arc, S().arc.sta_conn_min)) + std::to_string(flag(&arc, S().arc.sta_conn_max));
  }
  // Customer places Orders: the arcs of Customer and of Order.
  std::pair<BdObjectKey, BdObjectKey> places(const char* customer_max, const char* order_min, const char* order_max) {
    start_model();
    Node customer = entity("Customer"), order = entity("Order");
    Node places = relationship("Places");
    BdObjectKey c = arc(customer, places, "0", customer_max);
    return {c, arc(order, places, order_min, order_max)};
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(VerifyConnectivities, AnswersSetTheConnectivitiesAndTheirVerificationFlags) {
  auto [c, o] = places("1", "0", "1");
  struct Case {
    std::initializer_list<uint16_t> answers;  // min of Order, max of Order, min of Customer, max of Customer
    const char *order, *customer;
  };
  // The second case starts from the arcs the first one left, 1,1 for Order and 0,N for Customer,
  // and reverses all four values. An answer that wrote nothing would therefore show.
  for (const Case& k : {Case{{EXP_CQ_YES, EXP_CQ_NO, EXP_CQ_NO, EXP_CQ_YES}, "1,1", "0,N"},
                        Case{{EXP_CQ_NO, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_NO}, "0,N", "1,1"}}) {
    // The first pass leaves all four flags set, so without the checked box the second pass would
    // ask nothing.
    run(true);
    std::vector<std::string> asked = answer(k.answers);
    EXPECT_EQ(win_modal_depth(), 0u);
    EXPECT_EQ(conn(o), k.order);
    EXPECT_EQ(conn(c), k.customer);
    EXPECT_EQ(verified(o) + verified(c), "1111");
    // The size is asserted before the entries are indexed, since a walk that ended early returns
    // fewer.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_TRUE(has(asked[0], "In general, is it necessary for an \"Order\" to have a \"Customer\" to exist?"))
        << asked[0];
    EXPECT_TRUE(has(asked[1], "In general can one \"Order\" have many \"Customer\"?")) << asked[1];
    EXPECT_TRUE(has(asked[2], "for a \"Customer\" to have an \"Order\"")) << asked[2];
  }
}

TEST_F(VerifyConnectivities, ASecondRunAsksOnlyWhenTheScopeBoxIsChecked) {
  BdObjectKey o = places("N", "1", "1").second;
  run();
  // These answers repeat what the arcs already say, 1,1 and 0,N. What changes is the flags, which
  // the next run depends on.
  EXPECT_EQ(answer({EXP_CQ_YES, EXP_CQ_NO, EXP_CQ_NO, EXP_CQ_YES}).size(), 4u);
  run();
  EXPECT_EQ(win_modal_depth(), 0u) << "everything was verified";
  run(true);
  EXPECT_TRUE(asking()) << "the box asks again";
  // Stopping at the first question leaves the arc of Order at 1,1, as checked below.
  press(EXP_CQ_STOP);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(conn(o), "1,1");
}

TEST_F(VerifyConnectivities, AnArcOfAnIdentifierIsOneOneAndNeverAsked) {
  start_model();
  Node line = entity("Order Line"), order = entity("Order");
  Node of = relationship("Of");
  BdObjectKey l = arc(line, of, "1", "1", true);
  // Starts at 0,N. Two Yes answers make it 1,N, and that N is what takes the identifier flag off
  // the arc of Order Line.
  BdObjectKey o = arc(order, of, "0", "N");
  run(true);
  std::vector<std::string> asked = answer({EXP_CQ_YES, EXP_CQ_YES});
  EXPECT_EQ(win_modal_depth(), 0u) << "only the two questions of Order";
  for (const std::string& q : asked) EXPECT_TRUE(has(q, "\"Order\" ")) << q;
  EXPECT_EQ(conn(l), "1,1");
  // The arc was never put to the user, so its flags stay clear even though its values are settled.
  EXPECT_EQ(verified(l), "00");
  EXPECT_EQ(flag(&l, S().arc.code_ident), 0) << "an Order has many lines: the dependency goes";
  EXPECT_EQ(conn(o), "1,N");
}

// Each question's default is what the arc already says: taking every
// default leaves valid arcs as they were, a 1,1 arc above all.
TEST_F(VerifyConnectivities, TakingTheDefaultsLeavesValidArcsAsTheyWere) {
  struct Case {
    const char *customer_max, *order_min, *order_max;
  } cases[] = {{"N", "1", "1"}, {"1", "1", "1"}, {"N", "0", "N"}, {"1", "0", "1"}};
  start_model();
  std::vector<std::pair<BdObjectKey, BdObjectKey>> arcs;
  int n = 0;
  for (const Case& k : cases) {
    // The number gives each case its own entities and relationship, so the four pairs of arcs do
    // not touch one another.
    std::string suffix = std::to_string(++n);
    Node customer = entity(("Customer " + suffix).c_str()), order = entity(("Order " + suffix).c_str());
    Node places = relationship(("Places " + suffix).c_str());
    BdObjectKey c = arc(customer, places, "0", k.customer_max);
    arcs.push_back({c, arc(order, places, k.order_min, k.order_max)});
  }
  run(true);
  int asked = 0;
  // The limit of 40 ends the loop if the walk never finishes. Four relationships with four
  // questions make 16, so it is not reached in a normal run.
  while (asking() && asked < 40) {
    // The default is read from the button style: if Yes does not carry it, No is taken to be the
    // default.
    bool yes = pl::GetWindowLong(pl::GetDlgItem(top(), EXP_CQ_YES), pl::GWL_STYLE) & pl::BS_DEFPUSHBUTTON;
    press(yes ? EXP_CQ_YES : EXP_CQ_NO);
    ++asked;
  }
  EXPECT_EQ(asked, 16);
  for (size_t i = 0; i < arcs.size(); ++i) {
    const Case& k = cases[i];
    EXPECT_EQ(conn(arcs[i].second), std::string(k.order_min) + "," + k.order_max) << "Order " << i + 1;
    EXPECT_EQ(conn(arcs[i].first), std::string("0,") + k.customer_max) << "Customer " << i + 1;
    EXPECT_EQ(verified(arcs[i].first) + verified(arcs[i].second), "1111") << i + 1;
  }
}

TEST_F(VerifyConnectivities, NoToAMaximumIsRefusedWhileTheMinimumIsTwo) {
  start_model();
  Node team = entity("Team"), player = entity("Player");
  // This local hides the helper has() for the rest of the test, so question texts cannot be
  // searched here.
  Node has = relationship("Has");
  // The minimum is left empty on purpose of the last step: answering No must turn the empty text
  // into 0.
  BdObjectKey t = arc(team, has, "", "N");
  BdObjectKey p = arc(player, has, "2", "N");
  run(true);
  press(EXP_CQ_YES);  // the minimum of Player: Yes keeps "at least 2"
  ASSERT_TRUE(asking());
  // No would set the maximum to 1, below the minimum of 2, so the button is disabled.
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_CQ_NO)));
  press(EXP_CQ_NO);
  EXPECT_TRUE(asking()) << "No does not answer";
  press(EXP_CQ_YES);
  EXPECT_EQ(conn(p), "2,N");
  ASSERT_TRUE(asking());
  EXPECT_TRUE(pl::GetDlgItem(top(), EXP_CQ_NO) && pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_CQ_NO)));
  press(EXP_CQ_NO);  // the empty minimum of Team: the default answer still writes it
  press(EXP_CQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(conn(t), "0,N");
}

TEST_F(VerifyConnectivities, PreviousQuestionGoesBackAndStopKeepsTheAnswersGiven) {
  auto [c, o] = places("1", "0", "1");
  run(true);
  std::string first = question();
  press(EXP_CQ_YES);
  // Going back does not depend on the answer given: the minimum was just set to 1, and the No that
  // follows brings it back to 0.
  choose(EXP_CQ_ACTIONS, EXP_CQ_PREVIOUS);
  ASSERT_TRUE(asking());
  EXPECT_EQ(question(), first);
  press(EXP_CQ_NO);  // the minimum of Order again
  // Moving on without an answer leaves the maximum at 1 and its flag clear, which gives "10" for
  // Order below.
  choose(EXP_CQ_ACTIONS, EXP_CQ_NEXT);  // its maximum is left
  press(EXP_CQ_YES);  // the minimum of Customer
  // Pressed while the maximum of Customer is being asked. The minimum answered just before is
  // kept, the maximum stays unverified.
  press(EXP_CQ_STOP);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(conn(o), "0,1");
  EXPECT_EQ(verified(o), "10");
  EXPECT_EQ(conn(c), "1,1");
  EXPECT_EQ(verified(c), "10");
}

TEST_F(VerifyConnectivities, TheWholeWalkIsOneUndoStep) {
  start_model();
  Node customer = entity("Customer"), order = entity("Order"), product = entity("Product");
  Node places = relationship("Places"), holds = relationship("Holds");
  BdObjectKey c = arc(customer, places, "0", "1");
  BdObjectKey o = arc(order, places, "0", "1");
  BdObjectKey h = arc(order, holds, "0", "1");
  BdObjectKey p = arc(product, holds, "0", "1");
  run(true);
  // Two relationships with four questions each take eight answers, and every arc goes from 0,1 to
  // 1,N.
  answer({EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES, EXP_CQ_YES});
  ASSERT_EQ(win_modal_depth(), 0u);
  for (const BdObjectKey& a : {c, o, h, p}) EXPECT_EQ(conn(a), "1,N");
  ASSERT_TRUE(bd_can_undo());
  // A single step has to bring back the values and the flags of all four arcs, across both
  // relationships.
  bd_undo_step();
  for (const BdObjectKey& a : {c, o, h, p}) {
    EXPECT_EQ(conn(a), "0,1");
    EXPECT_EQ(verified(a), "00");
  }
}

TEST_F(VerifyConnectivities, IsAMergesTheEntitiesAndTheWalkGoesOn) {
  start_model();
  Node manager = entity("Manager"), employee = entity("Employee"), project = entity("Project");
  Node is = relationship("Is");
  arc(manager, is, "1", "1");
  arc(employee, is, "0", "1");
  Node runs = relationship("Runs");
  arc(manager, runs, "0", "N");
  arc(project, runs, "1", "1");
  attribute(employee, "employee number");
  run(true);
  ASSERT_TRUE(asking());
  EXPECT_EQ(control_text(top(), EXP_CQ_X), "Employee");
  // The commands of the verb list are the verb codes raised by 100.
  choose(EXP_CQ_VERB, 100 + EXP_VERB_IS_A);
  ASSERT_FALSE(alert_text().empty()) << "the merge is confirmed first";
  EXPECT_TRUE(has(alert_text(), "Do you wish to merge the entity \"Employee\" into the entity \"Manager\"?"))
      << alert_text();
  press(DLG_YES);
  ASSERT_TRUE(asking()) << "the next relationship";
  EXPECT_TRUE(has(question(), "\"Project\"")) << question();
  press(EXP_CQ_STOP);
  std::vector<std::string> names;
  // The link holds entities and relationships alike, so the list also shows that the relationship
  // Is went away with Employee. Sorting makes the order of the link irrelevant.
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass)) names.push_back(exp_text(&ea, S().ea.nom));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Manager", "Project", "Runs"}));
  // Employee had the single attribute and Manager had none, so a count of 1 shows that the
  // attribute moved over in the merge.
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
    if (exp_text(&ea, S().ea.nom) == "Manager") {
      EXPECT_EQ(exp_count(&ea, S().ea.les_attribut), 1u);
    }
}

// A thousand related entities, where relationships k and k + 1,000 join
// the same two entities, so that their questions name the relationship:
// the named questions answered Yes and the others No, the model comes out
// as its reviewed dump, whichever entity of a relationship has more arcs.
TEST_F(VerifyConnectivities, AThousandRelatedEntitiesComeOutAsTheirReviewedDump) {
  start_model();
  related_model(1000);
  run();
  uint32_t asked = 0, named = 0;
  while (asking()) {
    // Read before the press, because the answer depends on the wording of the question now shown.
    bool by_name = has(question(), "By the relationship");
    ++asked;
    named += by_name;
    press(by_name ? EXP_CQ_YES : EXP_CQ_NO);
  }
  ASSERT_EQ(win_modal_depth(), 0u) << "the walk ended";
  // 1,400 relationships with four questions each make 5,600, and 805 of them give the 3,220 named
  // ones.
  EXPECT_EQ(asked, 5600u) << "four questions for every relationship";
  EXPECT_EQ(named, 3220u) << "those of the 805 relationships joining the same two entities as another";
  const std::string name = "verified_connectivities_1000.txt", path = std::string(QUILL_TEST_DATA) + "/golden/" + name;
  std::string text = model_dump();
  // With the variable set, the file is rewritten first and the comparison below then reads back
  // what was just written. The stream is a temporary, closed at the end of this statement, so the
  // text is complete before the file is opened again.
  if (std::getenv("QUILL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(VerifyConnectivities, HigherDimensionsAskTwoQuestionsPerParticipant) {
  start_model();
  Node order = entity("Order"), product = entity("Product"), supplier = entity("Supplier");
  Node supplies = relationship("Supplies");
  BdObjectKey o = arc(order, supplies, "0", "N");
  BdObjectKey p = arc(product, supplies, "0", "N");
  BdObjectKey s = arc(supplier, supplies, "0", "N");
  run(true);
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "Must an \"Order\" have a \"Product\" and a \"Supplier\" to exist?")) << question();
  // Yes to the minimum takes Order from 0 to 1.
  press(EXP_CQ_YES);
  EXPECT_TRUE(has(question(), "Are a \"Product\" and a \"Supplier\" which belong to \"Supplies\" always the same for "
                              "a given \"Order\"?"))
      << question();
  // The maximum question is turned round here: Yes means always the same and gives 1, No gives N.
  // So Order ends at 1,1, Product with No and No at 0,N, and Supplier with Yes and No at 1,N.
  answer({EXP_CQ_YES, EXP_CQ_NO, EXP_CQ_NO, EXP_CQ_YES, EXP_CQ_NO});
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(conn(o), "1,1");
  EXPECT_EQ(conn(p), "0,N");
  EXPECT_EQ(conn(s), "1,N");
}

}  // namespace
}  // namespace exp_test
