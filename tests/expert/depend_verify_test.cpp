// Verify Dependencies answered as a user would: the scope boxes, the two
// passes and Stop, the repetitive attribute that becomes an entity, the
// attribute that moves where its value depends, and a repetitive
// attribute of a relationship, which becomes an entity first.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_depend.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "graphics/geo.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Runs the Verify Dependencies command on small models, answers its questions one at a time and
// then reads the model for moved attributes, new entities and flags. run() starts the command,
// fills in the scope boxes and presses Verify, which leaves either a first question open or no
// dialog at all. Each later press() lets the command go on until it asks again or ends, so checks
// made between two answers see it still in progress. The stable flag records that an attribute was
// verified, and the scope boxes select by it.
const ExpSchema& S() { return exp_schema; }

// The diagram editor is bound too: the conversions place symbols.
class VerifyDependencies : public ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
  }
  pl::HWND top() { return pl::GetActiveWindow(); }
  bool asking() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_DQ_ACTIONS); }
  // Meaningful only while asking() is true, since another dialog on top has its text elsewhere.
  std::string question() { return control_text(top(), EXP_DQ_TEXT); }
  // Every attribute name counts as analysed, so that the command asks
  // nothing about Analyze Names.
  void analysed() {
    const MetaAttributeRecord* all = bd_class_attr_by_name(S().c_repres_quills, "les_attribut");
    EXPECT_EQ(in_transaction([&] {
                for (const BdObjectKey& a : exp_related(&model(), all)) exp_write_bool(&a, S().att.analyse, 1);
              }),
              0);
  }
  // The defaults ask only about attributes not verified yet. Names are marked as analysed on each
  // run, so attributes added since the last one are covered too.
  void run(bool not_verified = true, bool verified = false) {
    analysed();
    run_on_program([this] { exp_menu_dispatch(view(), EXP_CMD_VERIFY_DEPENDENCIES); });
    ASSERT_TRUE(win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_SCOPE_VERIFIED)) << "the scope is asked first";
    // Both boxes are set, ticked or not, so the scope does not depend on the state in which the
    // dialog opens.
    pl::CheckDlgButton(top(), EXP_SCOPE_NOT_VERIFIED, not_verified);
    pl::CheckDlgButton(top(), EXP_SCOPE_VERIFIED, verified);
    press(EXP_SCOPE_VERIFY);
  }
  // The command is posted to the popup as a chosen item would be, and Postpone closes the question
  // without a confirmation.
  void choose_postpone() {
    pl::PostMessage(pl::GetDlgItem(top(), EXP_DQ_ACTIONS), pl::WM_COMMAND, EXP_DQ_POSTPONE, 0);
    driver->settle();
  }
  // Objects that are no longer live are passed over, so a deleted entity of the same name is not
  // taken for the result. When nothing matches, the key is marked null, which exp_live() can be
  // asked about.
  BdObjectKey named(const std::string& name) {
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (exp_live(&ea) && exp_text(&ea, S().ea.nom) == name) return ea;
    BdObjectKey none{};
    none.null = 1;
    return none;
  }
  // Writes the attributes in the order of the relation, each followed by a semicolon, with a star
  // after an identifying one: "department code*;floor;" is an identifier and a plain attribute.
  std::string attributes_of(const BdObjectKey& ea) {
    std::string out;
    for (const BdObjectKey& a : exp_related(&ea, S().ea.les_attribut))
      out += exp_text(&a, S().att.nom) + (flag(&a, S().att.code_ident) ? "*" : "") + ";";
    return out;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Employee with a skill asked about and answered Yes: many skills at a
  // time, so that the skill becomes an entity of its own.
  Node employee_with_many_skills() {
    start_model();
    Node employee = entity("Employee");
    attribute(employee, "employee number", true);
    attribute(employee, "Employee Skill");
    run();
    // ASSERT_TRUE cannot be used in a function that returns a value, so the check is an EXPECT and
    // the press is made only if a question is open.
    EXPECT_TRUE(asking());
    if (asking()) press(EXP_DQ_YES);
    return employee;
  }
};

TEST_F(VerifyDependencies, EmployeeSkillBecomesAnEntitySkillWhenItHasManyValues) {
  start_model();
  Node employee = entity("Employee");
  attribute(employee, "employee number", true);
  // The key is kept because it still designates the attribute after it has moved to the new entity
  // and been renamed.
  BdObjectKey skill = attribute(employee, "Employee Skill");
  run();
  ASSERT_TRUE(asking()) << "identifying attributes are not asked about";
  EXPECT_TRUE(has(question(), "In general, can an \"Employee\" have many values for \"Employee Skill\" at the same time?"))
      << question();
  // The Yes button answers at once, without the confirmation of Yes.... The attribute then
  // identifies the new entity, so nothing is left to ask and the command ends.
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u);
  BdObjectKey entity = named("Skill");
  ASSERT_TRUE(exp_live(&entity));
  EXPECT_EQ(attributes_of(entity), "Skill*;");
  EXPECT_EQ(connectivities(employee.ea, entity), "1,N;");
  EXPECT_EQ(flag(&skill, S().att.stable), 1) << "its dependencies are verified";
  EXPECT_EQ(attributes_of(employee.ea), "employee number*;");
}

// The relationship made for the new entity opens from Model >
// Relationships as any other does.
TEST_F(VerifyDependencies, TheRelationshipMadeForTheNewEntityOpensFromTheRelationshipList) {
  employee_with_many_skills();
  ASSERT_EQ(win_modal_depth(), 0u);
  BdObjectKey made{};
  made.null = 1;
  // The relationship's own object hangs from the entity-or-relationship object by le_role. That is
  // the key kept here, because it is the one the rows of the list carry.
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
    if (exp_is_relationship(&ea)) made = exp_link(&ea, S().ea.le_role);
  ASSERT_TRUE(exp_live(&made)) << "Employee and Skill are linked";
  command(1538);
  pl::HWND list_window = pl::GetActiveWindow();
  // Had no list opened, the active window would still be the frame and the steps below would be
  // sent to it.
  ASSERT_NE(list_window, win_frame());
  // Counted once the list is open, so that only the relationship's screen can add to it.
  uint32_t before = ecran_instance_count();
  run_on_program([&] {
    uint32_t n = 0;
    dlg_list_get_count(list_window, 40, &n);
    for (uint32_t i = 0; i < n; ++i) {
      // A row may have no object behind it, so the null mark is tested before the handles are
      // compared.
      BdObjectKey k{};
      ecran_window_list_row_key(list_window, 40, i, &k);
      if (!k.null && bd_key_handle(&k) == bd_key_handle(&made)) dlg_list_select(list_window, 40, i, true);
    }
    // Selecting a row by code stands in for the mouse, so the two events are sent by hand in the
    // order of a double-click: first the selection, then the opening.
    WinEvent select = win_event(FM_LISTE_SELECT);
    select.liste.item = 40;
    win_send(list_window, &select);
    WinEvent open = win_event(FM_LISTE_EXEC);
    open.liste.item = 40;
    win_send(list_window, &open);
  });
  EXPECT_EQ(alert_text(), "") << "no error while opening it";
  EXPECT_EQ(ecran_instance_count(), before + 1) << "the relationship's screen is open";
}

// The entity made for a repetitive attribute is drawn beside the entity it
// came from, not over it, and the relationship that links them halfway
// between, so that each arc runs from one symbol to the other.
TEST_F(VerifyDependencies, TheNewEntityIsDrawnBesideItsOriginWithItsRelationshipBetween) {
  Node employee = employee_with_many_skills();
  ASSERT_EQ(win_modal_depth(), 0u);
  BdObjectKey skill = named("Skill");
  ASSERT_TRUE(exp_live(&skill));
  // A symbol does not hold its rectangle itself: le_rep_graphique leads to the graphic
  // representation that does. The kind is the name of the symbol's class, needed to find that
  // link.
  auto surface = [](const BdObjectKey& symbol, const char* kind) {
    GeoRect r{};
    BdObjectKey rep = exp_link(&symbol, bd_class_attr_by_name(bd_class_by_name(kind), "le_rep_graphique"));
    EXPECT_TRUE(exp_live(&rep));
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
    return r;
  };
  // Goes from the entity to its role object, then to the symbols drawn for it, of which there must
  // be exactly one. With none, an empty rectangle is returned, so the test reports the failure and
  // does not index an empty list.
  auto entity_symbol = [&](const BdObjectKey& ea) {
    BdObjectKey part = exp_link(&ea, S().ea.le_role);
    std::vector<BdObjectKey> symbols = exp_related(&part, bd_class_attr_by_name(S().c_entite, "les_rg_entite"));
    EXPECT_EQ(symbols.size(), 1u);
    return symbols.empty() ? GeoRect{} : surface(symbols[0], "rg_entite");
  };
  GeoRect from = entity_symbol(employee.ea), to = entity_symbol(skill);
  GeoRect overlap{};
  EXPECT_FALSE(geo_rect_intersect(&overlap, from, to)) << "Skill is drawn beside Employee";
  BdObjectKey link{};
  link.null = 1;
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
    if (exp_is_relationship(&ea)) link = exp_link(&ea, S().ea.le_role);
  ASSERT_TRUE(exp_live(&link));
  BdObjectKey drawn = exp_link(&link, bd_class_attr_by_name(S().c_association, "le_rg_asso"));
  ASSERT_TRUE(exp_live(&drawn));
  GeoRect between = surface(drawn, "rg_asso");
  EXPECT_FALSE(geo_rect_intersect(&overlap, from, between)) << "the relationship lies between the entities";
  EXPECT_FALSE(geo_rect_intersect(&overlap, to, between)) << "the relationship lies between the entities";
  // The mean of the four x edges is the point halfway between the centres of the two entities,
  // whichever is on the left. With edges 0 to 100 and 300 to 400 it is 200, and the relationship's
  // symbol has to reach across it.
  int32_t mid = (from.x1 + from.x2 + to.x1 + to.x2) / 4;
  EXPECT_LT(between.x1, mid);
  EXPECT_GT(between.x2, mid);
}

TEST_F(VerifyDependencies, TheScopeBoxesChooseTheAttributesAskedAbout) {
  start_model();
  Node employee = entity("Employee");
  attribute(employee, "employee number", true);
  BdObjectKey salary = attribute(employee, "salary");
  // Only the verified attributes are in scope and there are none, so the command ends with no
  // question.
  run(false, true);
  EXPECT_EQ(win_modal_depth(), 0u) << "salary was never verified";
  run();
  ASSERT_TRUE(asking());
  press(EXP_DQ_NO);  // one salary at a time: stable
  // The flag is set by the first No already, even if a second question is still open.
  EXPECT_EQ(flag(&salary, S().att.stable), 1);
  if (asking()) press(EXP_DQ_NO);  // no other attribute determines it
  EXPECT_EQ(win_modal_depth(), 0u);
  run();
  EXPECT_EQ(win_modal_depth(), 0u) << "now it is verified";
  // With the other box ticked the same attribute is asked about again, although it is stable.
  run(false, true);
  EXPECT_TRUE(asking());
  choose_postpone();
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(flag(&salary, S().att.stable), 1) << "a postponed attribute stays as it was";
}

TEST_F(VerifyDependencies, StopInThePassOverRelationshipsEndsTheCommand) {
  start_model();
  Node employee = entity("Employee"), project = entity("Project");
  attribute(employee, "employee number", true);
  BdObjectKey grade = attribute(employee, "grade");
  Node works = relationship("Works");
  arc(employee, works, "0", "N");
  arc(project, works, "0", "N");
  // Both a relationship and an entity now hold an unverified attribute, so the order of the two
  // passes shows: relationships first.
  BdObjectKey hours = attribute(works, "hours");
  run();
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "Is it necessary to know \"Employee\" and \"Project\" to know the value taken by \"hours\"?"))
      << question();
  // Stop ends both passes, not just the current one, and leaves the flag of the attribute in
  // question as it was.
  press(EXP_DQ_STOP);
  EXPECT_EQ(win_modal_depth(), 0u) << "the attributes of entities are not asked about";
  EXPECT_EQ(flag(&hours, S().att.stable), 0);
  EXPECT_EQ(flag(&grade, S().att.stable), 0);
  // Stop left hours unverified, so the second run starts with the same question.
  run();
  // Yes means that all the participants are needed, so hours stays in Works and counts as
  // verified.
  press(EXP_DQ_YES);  // hours depends on the whole relationship
  EXPECT_EQ(flag(&hours, S().att.stable), 1);
  ASSERT_TRUE(asking()) << "then the attributes of entities";
  EXPECT_TRUE(has(question(), "\"grade\"")) << question();
  press(EXP_DQ_STOP);
}

TEST_F(VerifyDependencies, AnAttributeMovesToTheEntityItsValueDependsOn) {
  start_model();
  Node employee = entity("Employee"), department = entity("Department");
  attribute(employee, "employee number", true);
  attribute(department, "department code", true);
  Node in = relationship("In");
  // An employee takes part in "In" at most once, so it leads to a single department, on which the
  // value of floor may depend.
  arc(employee, in, "0", "1");
  arc(department, in, "0", "N");
  attribute(employee, "floor");
  run();
  ASSERT_TRUE(asking());
  press(EXP_DQ_NO);  // one floor per employee
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "For a given \"Employee\", does the value taken by \"floor\" depend on the "
                              "\"Department\" (by the relationship \"In\")?"))
      << question();
  press(EXP_DQ_YES);
  ASSERT_TRUE(asking());
  press(EXP_DQ_NO);  // knowing the employee is not needed: the department is enough
  ASSERT_TRUE(asking()) << "the questions start again in the department";
  EXPECT_TRUE(has(question(), "can a \"Department\" have many values for \"floor\"")) << question();
  // How many questions follow in the department is left open; the loop answers No until the
  // command ends.
  press(EXP_DQ_NO);
  while (asking()) press(EXP_DQ_NO);
  EXPECT_EQ(attributes_of(department.ea), "department code*;floor;");
  EXPECT_EQ(attributes_of(employee.ea), "employee number*;");
  // The attribute is looked up in its new owner by name, which also shows that it arrived there.
  BdObjectKey moved = exp_find_named(&department.ea, S().ea.les_attribut, S().att.nom, "floor");
  EXPECT_EQ(flag(&moved, S().att.stable), 1);
}

TEST_F(VerifyDependencies, AnAttributeDeterminedByAnotherGoesWithItIntoAnEntityOfItsOwn) {
  start_model();
  Node order = entity("Order");
  attribute(order, "order number", true);
  // The name is created before the number, and it is the first one asked about.
  BdObjectKey name = attribute(order, "customer name");
  attribute(order, "customer number");
  run();
  ASSERT_TRUE(asking());
  EXPECT_TRUE(has(question(), "\"customer name\"")) << question();
  press(EXP_DQ_NO);  // one customer name per order
  ASSERT_TRUE(asking() && pl::GetDlgItem(top(), EXP_DQ_LIST)) << "the list of the attributes that may determine it";
  uint32_t rows = 0;
  dlg_list_get_count(top(), EXP_DQ_LIST, &rows);
  // Of the three attributes, the identifier "order number" and the attribute in question are left
  // out, so only "customer number" remains.
  EXPECT_EQ(rows, 1u) << "the order's only identifier is no candidate";
  pl::HWND list = pl::GetDlgItem(top(), EXP_DQ_LIST);
  pl::SendMessage(list, pl::LB_SETCURSEL, 0, 0);
  // The notification makes the dialog take note of the row; without a chosen row Yes would not
  // answer.
  pl::PostMessage(top(), pl::WM_COMMAND, EXP_DQ_LIST, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
  driver->settle();
  press(EXP_DQ_YES);
  EXPECT_EQ(win_modal_depth(), 0u) << "the customer number identifies its entity now: it is not asked about";
  BdObjectKey customer = named("customer");
  ASSERT_TRUE(exp_live(&customer));
  // The chosen attribute becomes the identifier of the new entity and the one it determines
  // follows it; Order keeps only its own identifier and a link to the new entity.
  EXPECT_EQ(attributes_of(customer), "customer number*;customer name;");
  EXPECT_EQ(attributes_of(order.ea), "order number*;");
  EXPECT_FALSE(connectivities(order.ea, customer).empty());
  EXPECT_EQ(flag(&name, S().att.stable), 1);
}

TEST_F(VerifyDependencies, ARepetitiveAttributeOfARelationshipMakesItAnEntityFirst) {
  start_model();
  Node employee = entity("Employee"), project = entity("Project");
  attribute(employee, "employee number", true);
  attribute(project, "project code", true);
  Node works = relationship("Works");
  arc(employee, works, "0", "N");
  arc(project, works, "0", "N");
  BdObjectKey week = attribute(works, "Works Week");
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&week, S().att.repetitive, 1); }), 0);
  // The conversion is called directly, without the command, so no question comes up.
  BdObjectKey target = exp_normalize_repetitive_attribute_in(&model(), &week, 1);
  ASSERT_TRUE(exp_live(&target));
  EXPECT_EQ(exp_text(&target, S().ea.nom), "Week");
  EXPECT_FALSE(exp_is_relationship(&works.ea)) << "Works is an entity now";
  // As an entity, Works needs an identifier of its own; its links to Employee and Project provide
  // it, hence 2.
  EXPECT_EQ(number(&works.ea, S().ea.nb_ident), 2u) << "identified by its former participants";
  EXPECT_EQ(attributes_of(target), "Week*;");
  EXPECT_FALSE(connectivities(works.ea, target).empty());
}

TEST_F(VerifyDependencies, AModelOfIdentifyingAttributesAsksNothing) {
  start_model();
  Node employee = entity("Employee");
  attribute(employee, "employee number", true);
  // The scope is still asked, but Verify finds nothing to ask about and the command ends at once.
  run();
  EXPECT_EQ(win_modal_depth(), 0u);
}

}  // namespace
}  // namespace exp_test
