// Search for Identifiers and its identifier dialog as a user drives them:
// the candidate rows and their suggestions, the marks written into the
// model, the generated identifier, the conversions an identifier calls
// for, Continue, Postpone and Stop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "expert/exp_ident.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

const ExpSchema& S() { return exp_schema; }

// The diagram editor is bound too: the conversions place symbols.
class Identifiers : public ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
  }
  // The dialogs are modal, so the active window is the one the user would be answering; the
  // helpers below look up their controls there.
  pl::HWND top() { return pl::GetActiveWindow(); }
  // The dialog is recognised by its list of rows. While a message box lies on top this is false,
  // even though the dialog is still open underneath.
  bool in_dialog() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_ID_LIST); }
  // Posting only queues the command, so the driver has to settle before a test looks at the model
  // or the window.
  void choose(uint16_t command) {
    pl::PostMessage(pl::GetDlgItem(top(), EXP_ID_ACTIONS), pl::WM_COMMAND, command, 0);
    driver->settle();
  }
  // The menu is fetched anew at each call, because the wording of an item changes with the state
  // of the dialog.
  std::string menu_text(uint16_t command) {
    pl::HMENU menu = 0;
    ctl_popup_get_menu(top(), EXP_ID_ACTIONS, &menu);
    char text[80] = "";
    menu_get_item_text(menu, command, text, sizeof text);
    return text;
  }
  // The data of the dialog on top.
  ExpIdentifierDialog* shown() { return exp_copy_of<ExpIdentifierDialog>(top()); }
  // The rows the dialog would show for an object, without the dialog.
  ExpIdentifierDialog rows_of(const Node& n) {
    ExpIdentifierDialog d;
    d.object = n.ea;
    d.model = model();
    d.name = exp_text(&n.ea, S().ea.nom);
    exp_identifier_fill(0, &d);
    return d;
  }
  // The rows, each as its text, its mark and its group.
  static std::string texts(const ExpIdentifierDialog& d) {
    std::string out;
    for (const ExpIdentifierRow& r : d.rows) out += r.text + (r.in_identifier ? "*" : "") + "/" + std::to_string(r.group) + ";";
    return out;
  }
  // The same without the groups, for tests that care about marks and order alone.
  static std::string marks(const ExpIdentifierDialog& d) {
    std::string out;
    for (const ExpIdentifierRow& r : d.rows) out += r.text + (r.in_identifier ? "*" : "") + ";";
    return out;
  }
  // The command is run on the program's side, so this returns with the dialog still open and the
  // test can go on to press its buttons.
  void search() { run_on_program([this] { exp_menu_dispatch(view(), EXP_CMD_SEARCH_IDENTIFIERS); }); }
  // With nullable set to true the attribute is optional in spite of the helper's name; that is how
  // a test makes one that must not become a candidate.
  BdObjectKey mandatory(const Node& owner, const char* name, bool nullable = false) {
    BdObjectKey a = attribute(owner, name);
    EXPECT_EQ(in_transaction([&] { exp_write_bool(&a, S().att.null_poss, nullable); }), 0);
    return a;
  }
  std::string message() { return control_text(top(), EXP_CTL_TEXT); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(Identifiers, AttributesNamedAfterTheirOwnerAreSuggestedFirst) {
  start_model();
  Node customer = entity("Customer");
  BdObjectKey phone = mandatory(customer, "phone number");
  BdObjectKey customer_number = mandatory(customer, "customer number");
  mandatory(customer, "remark", true);
  mandatory(customer, "city");
  ExpIdentifierDialog d = rows_of(customer);
  EXPECT_EQ(texts(d), "city/0;customer number/2;phone number/3;") << "nullable attributes are never candidates";
  // The groups 2 and 3 are the two suggestions; city, in group 0, belongs to none.
  EXPECT_EQ(d.suggestion_count, 2);

  search();
  ASSERT_TRUE(in_dialog());
  EXPECT_TRUE(has(control_text(top(), EXP_ID_TEXT), "The entity \"Customer\" doesn't have a primary identifier."));
  // Suggest writes the marks into the model straight away, without Modify. The first choice is
  // group 2, the attribute that carries the owner's name.
  choose(EXP_ID_SUGGEST);
  EXPECT_EQ(flag(&customer_number, S().att.code_ident), 1);
  EXPECT_EQ(flag(&phone, S().att.code_ident), 0);
  EXPECT_EQ(texts(*shown()), "customer number*/2;city/0;phone number/3;") << "marked rows come first";
  // The next suggestion replaces the previous one instead of adding to it: customer number loses
  // its mark as phone number gets one.
  choose(EXP_ID_SUGGEST);
  EXPECT_EQ(flag(&customer_number, S().att.code_ident), 0);
  EXPECT_EQ(flag(&phone, S().att.code_ident), 1);
  choose(EXP_ID_SUGGEST);
  EXPECT_EQ(flag(&customer_number, S().att.code_ident), 1) << "the suggestions start again";
  press(EXP_ID_CONTINUE);
  EXPECT_EQ(win_modal_depth(), 0u) << "a valid identifier closes the dialog";
  EXPECT_EQ(number(&customer.ea, S().ea.nb_ident), 1u);
}

TEST_F(Identifiers, TwoDependenciesOnOnePartnerNameTheirRelationships) {
  start_model();
  Node line = entity("Line"), order = entity("Order"), product = entity("Product");
  Node of = relationship("Of"), billed = relationship("Billed"), holds = relationship("Holds");
  // Line needs exactly one Order through Of, and an Order may have many lines, so this is a plain
  // dependency without a suggestion group.
  arc(line, of, "1", "1");
  arc(order, of, "0", "N");
  // Here an Order has at most one Line, which makes the dependency one-to-one. Both dependencies
  // lead to Order, so the row texts need the relationship name to tell them apart.
  arc(line, billed, "1", "1");
  arc(order, billed, "0", "1");
  // The minimum of 0 on the side of Line makes this arc optional, so Product gets no row.
  arc(line, holds, "0", "1");
  arc(product, holds, "0", "N");
  ExpIdentifierDialog d = rows_of(line);
  ASSERT_EQ(d.rows.size(), 2u) << texts(d) << ": an optional arc is no dependency";
  EXPECT_EQ(texts(d), "Order identifier (Billed)/2;Order identifier (Of)/0;") << "a one-to-one dependency is a suggestion";
  for (const ExpIdentifierRow& r : d.rows) EXPECT_EQ(r.kind, EXP_ROW_DEPENDENCY);
  EXPECT_EQ(d.rows[0].one_to_one, 1);
  EXPECT_EQ(d.rows[1].one_to_one, 0);
}

TEST_F(Identifiers, ModifyWritesTheMarksOfTheSelectedRows) {
  start_model();
  Node order = entity("Order");
  BdObjectKey date = mandatory(order, "order date");
  BdObjectKey order_number = mandatory(order, "order number");
  search();
  ASSERT_TRUE(in_dialog());
  select_rows(EXP_ID_LIST, {0, 1});
  // Selecting rows is not a change yet, so there is nothing for Modify to write.
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_ID_MODIFY)));
  // Setting the box does not notify the dialog; the press after it does. The same pair of calls is
  // needed wherever a test changes a box.
  pl::CheckDlgButton(top(), EXP_ID_MARK, 1);
  press(EXP_ID_MARK);
  ASSERT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_ID_MODIFY))) << "a change of the box offers Modify";
  press(EXP_ID_MODIFY);
  // Adding the two flags avoids depending on which attribute stands in which row: 2 means both are
  // marked, and 1 further down means one of them was taken out.
  EXPECT_EQ(flag(&date, S().att.code_ident) + flag(&order_number, S().att.code_ident), 2);
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_ID_MODIFY)));
  uint32_t selected = 0;
  dlg_list_selected_count(top(), EXP_ID_LIST, &selected);
  EXPECT_EQ(selected, 2u) << "the rows stay selected";
  select_rows(EXP_ID_LIST, {});
  pl::CheckDlgButton(top(), EXP_ID_MARK, 1);
  press(EXP_ID_MARK);
  EXPECT_EQ(pl::IsDlgButtonChecked(top(), EXP_ID_MARK), 0u) << "with no row selected the box stays unchecked";
  select_rows(EXP_ID_LIST, {0});
  pl::HWND list = pl::GetDlgItem(top(), EXP_ID_LIST);
  // A double click reaches the dialog as a notification from the list, so the message goes to the
  // parent window, with the list's handle and the notification code packed into the last
  // parameter.
  pl::PostMessage(top(), pl::WM_COMMAND, EXP_ID_LIST, pl::MAKELPARAM(list, pl::LBN_DBLCLK));
  driver->settle();
  EXPECT_EQ(flag(&date, S().att.code_ident) + flag(&order_number, S().att.code_ident), 1)
      << "a double click takes the row out of the identifier at once";
  press(EXP_ID_STOP);
  EXPECT_EQ(win_modal_depth(), 0u);
}

TEST_F(Identifiers, GeneratingIsOfferedOnceAndCanBeUndone) {
  start_model();
  Node order = entity("Order");
  mandatory(order, "order date");
  search();
  ASSERT_TRUE(in_dialog());
  EXPECT_EQ(menu_text(EXP_ID_GENERATE), "Generate an identifier...");
  // One command serves both directions: it generates while nothing has been generated and undoes
  // the generation afterwards, asking for confirmation each time.
  choose(EXP_ID_GENERATE);
  press(EXP_BUTTON_OK);
  ASSERT_TRUE(in_dialog());
  EXPECT_EQ(menu_text(EXP_ID_GENERATE), "Undo generation...");
  EXPECT_EQ(texts(*shown()), "Order identifier*/1;order date/2;") << "the generated attribute is a suggestion of its own";
  BdObjectKey ea = order.ea;
  // The generated attribute is marked as it is created, so the identifier has one element and the
  // entity two attributes.
  EXPECT_EQ(number(&ea, S().ea.nb_ident), 1u);
  EXPECT_EQ(exp_count(&ea, S().ea.les_attribut), 2u);
  choose(EXP_ID_GENERATE);
  press(EXP_BUTTON_CANCEL);
  EXPECT_EQ(exp_count(&ea, S().ea.les_attribut), 2u) << "Cancel keeps the attribute";
  choose(EXP_ID_GENERATE);
  press(EXP_BUTTON_OK);
  // Undoing removes the attribute itself and not just its mark, which brings both counts back to
  // where they started.
  EXPECT_EQ(exp_count(&ea, S().ea.les_attribut), 1u);
  EXPECT_EQ(number(&ea, S().ea.nb_ident), 0u);
  EXPECT_EQ(menu_text(EXP_ID_GENERATE), "Generate an identifier...");
  press(EXP_ID_STOP);
}

TEST_F(Identifiers, ContinueKeepsAnInvalidIdentifierOpenAndPostponeMovesOn) {
  start_model();
  Node customer = entity("Customer"), order = entity("Order");
  mandatory(customer, "customer name");
  mandatory(order, "order date");
  search();
  ASSERT_TRUE(in_dialog());
  EXPECT_EQ(shown()->name, "Customer");
  // Nothing is marked yet, so Continue validates, reports the failure in a box above the dialog
  // and does not move on.
  press(EXP_ID_CONTINUE);
  ASSERT_GE(win_modal_depth(), 2u) << "the validation result is shown";
  EXPECT_TRUE(has(message(), "You don't have a primary identifier for \"Customer\".")) << message();
  press(EXP_BUTTON_OK);
  ASSERT_TRUE(in_dialog()) << "the dialog stays open";
  choose(EXP_ID_VALIDATE);
  EXPECT_TRUE(has(message(), "IDENTIFIER VALIDATION RESULT")) << message();
  press(EXP_BUTTON_OK);
  choose(EXP_ID_POSTPONE);
  ASSERT_TRUE(in_dialog());
  EXPECT_EQ(shown()->name, "Order") << "Postpone goes on with the next entity";
  // "order date" contains the name of its entity, so it is suggested, and marking it is enough to
  // make the identifier valid.
  choose(EXP_ID_SUGGEST);
  choose(EXP_ID_VALIDATE);
  EXPECT_TRUE(has(message(), "The primary identifier of \"Order\" is valid.")) << message();
  press(EXP_BUTTON_OK);
  press(EXP_ID_CONTINUE);
  // Customer still has no identifier, yet no dialog is left: a postponed entity is not returned to
  // in the same walk.
  EXPECT_EQ(win_modal_depth(), 0u);
}

TEST_F(Identifiers, StopLeavesTheOtherEntitiesAsTheyAre) {
  start_model();
  // Neither entity has an identifier, so a walk that went on after Stop would open a dialog for
  // the other one; a modal depth of 0 shows that it did not.
  Node a = entity("Agent"), b = entity("Branch");
  BdObjectKey code = mandatory(b, "branch code");
  mandatory(a, "agent name");
  search();
  ASSERT_TRUE(in_dialog());
  press(EXP_ID_STOP);
  EXPECT_EQ(win_modal_depth(), 0u) << "Stop ends the walk";
  EXPECT_EQ(flag(&code, S().att.code_ident), 0);
}

TEST_F(Identifiers, AModelWithValidIdentifiersShowsOnlyTheAlert) {
  start_model();
  Node customer = entity("Customer");
  // The third argument puts the attribute into the identifier from the start, which leaves the
  // search nothing to ask about.
  attribute(customer, "customer number", true);
  search();
  EXPECT_EQ(alert_text(), "There are no entities in the model or all entities have a valid primary identifier.");
  press(DLG_OK);
  EXPECT_EQ(win_modal_depth(), 0u);
}

TEST_F(Identifiers, AnIdentifierCanTurnAnEntityIntoARelationshipAndBack) {
  start_model();
  Node order = entity("Order"), product = entity("Product"), line = entity("Line");
  Node of = relationship("Of"), for_ = relationship("For");
  arc(line, of, "1", "1");
  arc(order, of, "0", "N");
  arc(line, for_, "1", "1");
  arc(product, for_, "0", "N");
  BdObjectKey quantity = mandatory(line, "quantity");
  // The dialog is opened directly on Line instead of through the search. It works on this local
  // variable by reference, so the variable has to outlive the dialog; the stop flag is read from
  // it at the end.
  ExpIdentifierDialog d;
  d.object = line.ea;
  d.model = model();
  d.name = "Line";
  run_on_program([&] { exp_identifier_ask(view()->window, &d); });
  ASSERT_TRUE(in_dialog());
  select_rows(EXP_ID_LIST, {1, 2});  // the two dependencies follow the attribute
  pl::CheckDlgButton(top(), EXP_ID_MARK, 1);
  press(EXP_ID_MARK);
  // The identifier now consists of the dependencies on Order and Product and nothing else, which
  // is what calls for the conversion to a relationship.
  press(EXP_ID_MODIFY);
  EXPECT_EQ(alert_text(), "Tranform entity to relationship.");
  press(DLG_OK);
  ASSERT_TRUE(in_dialog());
  EXPECT_TRUE(exp_is_relationship(&line.ea)) << "Line joins Order and Product";
  EXPECT_EQ(number(&line.ea, S().ea.dimension), 2u);
  EXPECT_EQ(shown()->is_relationship, 1);
  EXPECT_EQ(marks(*shown()), "Order identifier*;Product identifier*;quantity;");
  // Marked rows come first, so quantity has moved from row 0 to row 2. With an attribute of its
  // own in the identifier, Line has to become an entity again.
  select_rows(EXP_ID_LIST, {2});
  pl::CheckDlgButton(top(), EXP_ID_MARK, 1);
  press(EXP_ID_MARK);
  press(EXP_ID_MODIFY);
  EXPECT_EQ(alert_text(), "Transform relationship to entity.");
  press(DLG_OK);
  ASSERT_TRUE(in_dialog());
  // The same key is used before and after both conversions: Line is converted in place and keeps
  // its identity.
  EXPECT_FALSE(exp_is_relationship(&line.ea));
  EXPECT_EQ(flag(&quantity, S().att.code_ident), 1);
  EXPECT_EQ(shown()->is_relationship, 0);
  press(EXP_ID_STOP);
  EXPECT_EQ(d.stop, 1);
}

}  // namespace
}  // namespace exp_test
