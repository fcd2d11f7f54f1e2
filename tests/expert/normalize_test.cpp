// Normalize Model on the desktop: a model whose attribute names hide an
// entity, normalised to a reviewed dump; Stop during Find Entities; the
// hidden step choice; Verify Relationships answered as a user would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_analyze.h"
#include "expert/exp_normalize.h"
#include "expert/exp_verify_rel.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/menu.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Returns a reference, so each call sees exp_schema as it stands at that moment rather than a copy
// taken earlier.
const ExpSchema& S() { return exp_schema; }

// Binary mode keeps the bytes as stored, so line ends take part in the comparison. A file that
// cannot be opened reads as "", which then differs from any dump that has text.
std::string golden_text(const std::string& name) {
  std::ifstream in(std::string(QUILL_TEST_DATA) + "/golden/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives the normaliser through its dialogs. A test starts the command with run, finds it waiting
// at a dialog, answers with press, and examines the model once no modal dialog is left.
class Normalize : public ExpertProgram {
 protected:
  pl::HWND top() { return pl::GetActiveWindow(); }
  bool asks_relationships() {
    // The dialog is recognised by two of its controls. The confirmation of a merge lacks them, so
    // this is false while that confirmation lies on top, and continue_questions would stop there.
    return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_VR_ACTIONS) && pl::GetDlgItem(top(), EXP_VR_HEADER);
  }
  bool asks_steps() { return win_modal_depth() > 0 && pl::GetDlgItem(top(), EXP_STEPS_NORMALIZE); }

  // Order with three attributes that name a customer and two of its own,
  // their names analysed.
  Node order_with_customer() {
    Node order = entity("Order");
    for (const char* name : {"Customer Name", "Customer Address", "Customer Number", "Order Date", "Order Number"}) {
      BdObjectKey a = attribute(order, name);
      // Each name is flagged before analyse_names runs. The checks here are EXPECT because gtest's
      // fatal ASSERT macros need a function returning void.
      EXPECT_EQ(in_transaction([&] { exp_write_bool(&a, S().att.nom_signif, 1); }), 0);
    }
    analyse_names();
    EXPECT_EQ(win_modal_depth(), 0u);
    return order;
  }
  void run() {
    run_on_program([this] { exp_normalize_model(view()); });
  }
  // Runs the command with the hidden step choice on; the choice is asked.
  void open_step_choice() {
    // The flag is needed only until the command has put up its choice, so it is cleared at once
    // and a later run in the same test gets the ordinary warning. A failed ASSERT here leaves this
    // helper, not the test that called it.
    exp_show_normalize_steps = 1;
    run();
    exp_show_normalize_steps = 0;
    ASSERT_TRUE(asks_steps());
  }
  // A relationship with one arc, to Order.
  void lone_on(const Node& order) {
    // With a single arc this relationship is one the Cleanup removes, so whether "Lone" survives
    // tells a test whether the Cleanup ran.
    Node lone = relationship("Lone");
    arc(order, lone, "0", "N");
  }
  // Answers every question of Verify Relationships with Continue.
  void continue_questions() {
    while (asks_relationships()) press(EXP_VR_CONTINUE);
  }
  // Looks through entities and relationships alike. When the name is not found the result is a
  // value-initialised key, which callers must test before following its links.
  BdObjectKey named(const char* name) {
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (exp_text(&ea, S().ea.nom) == name) return ea;
    return BdObjectKey{};
  }
  bool exists(const char* name) {
    BdObjectKey k = named(name);
    // The handle is tested beside the null flag because of the empty key that named returns, and
    // exp_live then rules out an object that has been deleted.
    return !k.null && bd_key_handle(&k) && exp_live(&k);
  }
  // An absent owner and an owner without attributes both give an empty list; use exists where the
  // difference matters. Sorting makes the result independent of the order in which attributes were
  // made or moved.
  std::vector<std::string> attributes_of(const char* owner) {
    std::vector<std::string> out;
    BdObjectKey o = named(owner);
    if (o.null || !bd_key_handle(&o)) return out;
    for (const BdObjectKey& a : exp_related(&o, S().ea.les_attribut)) out.push_back(exp_text(&a, S().att.nom));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The model as people read it: entities with their attributes, then
  // relationships with their arcs, each in name order.
  std::string dump() {
    std::vector<std::string> lines;
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass)) {
      std::string name = exp_text(&ea, S().ea.nom);
      if (!exp_is_relationship(&ea)) {
        std::string line = "entity " + name + ":";
        // The attributes are looked up again through the entity's name, so the dump relies on
        // names being unique within the model.
        for (const std::string& a : attributes_of(name.c_str())) line += " [" + a + "]";
        lines.push_back(line);
        continue;
      }
      std::string line = "relationship " + std::string(exp_bool(&ea, S().ea.nom_calcule) ? "(computed) " : "") + name + ":";
      // Arcs hang on the role of a relationship, not on the object that bears its name, and their
      // entity end is a role too. The names therefore take one step down through le_role and one
      // back through exp_ent_ass_of_role.
      BdObjectKey role = exp_link(&ea, S().ea.le_role);
      std::vector<std::string> arcs;
      for (const BdObjectKey& arc : exp_related(&role, S().ass.les_arc)) {
        BdObjectKey part = exp_link(&arc, S().arc.le_entite);
        BdObjectKey e = exp_ent_ass_of_role(&part);
        arcs.push_back(" " + exp_text(&e, S().ea.nom) + " (" + exp_text(&arc, S().arc.conn_min) + "," +
                       exp_text(&arc, S().arc.conn_max) + ")");
      }
      // Sorted so that two models differing only in the order their arcs were made give the same
      // line.
      std::sort(arcs.begin(), arcs.end());
      for (const std::string& a : arcs) line += a;
      for (const std::string& a : attributes_of(name.c_str())) line += " [" + a + "]";
      lines.push_back(line);
    }
    // A plain text sort is enough to put entities first, since "entity" comes before
    // "relationship".
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  void expect_golden(const std::string& name) {
    std::string text = dump();
    // With the variable set, the dump is written as the new expected text and nothing is compared,
    // so such a run proves nothing about the result.
    if (std::getenv("QUILL_UPDATE_GOLDEN")) {
      std::ofstream(std::string(QUILL_TEST_DATA) + "/golden/" + name, std::ios::binary) << text;
      return;
    }
    EXPECT_EQ(text, golden_text(name));
  }
  // A relationship between two entities with the given connectivities.
  Node join(const char* name, const Node& a, const Node& b, const char* max_a = "N", const char* max_b = "N") {
    // Each maximum belongs to the entity at the same position: join("Orders", customer, product,
    // "N", "1") gives customer (0,N) and product (0,1). The order of a and b is also the order in
    // which the arcs are made.
    Node r = relationship(name);
    arc(a, r, "0", max_a);
    arc(b, r, "0", max_b);
    return r;
  }
};

TEST_F(Normalize, AnOrderWithCustomerNamesGainsTheCustomer) {
  start_model();
  order_with_customer();
  run();
  ASSERT_EQ(alert_text(),
            "Normalization deletes every entity that has no attribute and no mandatory (1,1) arc, merges or transforms "
            "others, and cannot be undone. Normalization can significantly alter the model. It is recommended to save "
            "the model before normalizing it. Do you wish to normalize?");
  // The warning is the program's alert: its title in its caption bar, in the middle of the frame.
  pl::HWND warning = pl::GetActiveWindow();
  EXPECT_EQ(pl::window_text(warning), "Warning");
  // WS_CAPTION is made of two style bits, so the masked value is compared with the whole constant;
  // a test for non-zero would accept a window that has only a border.
  EXPECT_EQ(static_cast<pl::DWORD>(pl::GetWindowLong(warning, pl::GWL_STYLE)) & pl::WS_CAPTION, pl::WS_CAPTION);
  pl::RECT w, f;
  pl::GetWindowRect(warning, &w);
  pl::GetWindowRect(win_frame(), &f);
  // Halving integer coordinates can round the two centres differently, hence the tolerance of one
  // pixel.
  EXPECT_NEAR((w.left + w.right) / 2, (f.left + f.right) / 2, 1);
  EXPECT_NEAR((w.top + w.bottom) / 2, (f.top + f.bottom) / 2, 1);
  press(DLG_YES);
  continue_questions();
  // Two outcomes are told apart by the modal depth: a completed run leaves no dialog, while an
  // interrupted one ends with an alert still waiting for OK.
  EXPECT_EQ(win_modal_depth(), 0u) << "no alert that the run was not completed";
  EXPECT_TRUE(exists("Customer"));
  expect_golden("normalized_order.txt");
  BdObjectKey customer = named("Customer");
  BdObjectKey word = exp_link(&customer, S().ea.le_mot);
  EXPECT_TRUE(exp_bool(&word, S().mot.dev_entite)) << "the word became an entity";
  EXPECT_FALSE(bd_can_undo()) << "a normalisation is not an undoable step";
  EXPECT_EQ(exp_batch_running, 0);
  // The validator's report goes to the named file, and its text is printed when a fault is
  // counted.
  EXPECT_EQ(validator_faults("normalized.out"), 0u) << read("normalized.out");
}

// The run ends its batch whatever state it found; the warnings of the
// derived fields follow the user's Expert Mode again, on or off, rather than
// being forced on as the bare text says.
TEST_F(Normalize, TheRunEndsItsBatchAndGivesBackTheUsersExpertMode) {
  start_model();
  order_with_customer();
  // The second pass normalises what the first one left, so the batch flag and the mode are checked
  // on a fresh model and on one already normalised.
  for (uint16_t mode : {0, 1}) {
    exp_active_flag = mode;
    run();
    press(DLG_YES);
    continue_questions();
    EXPECT_EQ(win_modal_depth(), 0u) << mode;
    EXPECT_EQ(exp_batch_running, 0) << mode;
    EXPECT_EQ(exp_active_flag, mode) << "the Expert Mode the user had";
  }
  // The mode is a global, and the loop leaves it at 1; it is put back to 0 so that nothing after
  // this test inherits it.
  exp_active_flag = 0;
}

TEST_F(Normalize, UnanalysedNamesAreAnalysedFirstOrTheCommandEnds) {
  start_model();
  Node order = entity("Order");
  // Neither nom_signif nor analyse_names is applied here, unlike in order_with_customer, so the
  // command meets a name that has not been analysed.
  attribute(order, "Customer Name");
  run();
  EXPECT_EQ(alert_text(), "Before you proceed, you must analyze names. Do you want to analyze names?");
  press(DLG_NO);
  EXPECT_EQ(win_modal_depth(), 0u) << "No ends the command";
  EXPECT_EQ(attributes_of("Order"), (std::vector<std::string>{"Customer Name"}));
}

// Stops the run as a user would, from inside Find Entities: when the first
// entity is made, Stop is pressed on the progress dialog and one arc of a
// relationship disappears, so that only a later Cleanup can remove it.
bool g_stop_armed = false;
// The trigger callback receives only its event, so the test and the callback share these globals.
// Visibility is recorded inside the callback, while the progress dialog is the active window.
bool g_stop_seen = false;
BdObjectKey g_pending_arc{};
// Disarms itself before anything else, so only the first entity made after arming presses Stop.
// The test later reads the cleared flag as proof that an entity was made.
void press_stop_when_made(BdTriggerEvent*) {
  if (!g_stop_armed) return;
  g_stop_armed = false;
  pl::HWND progress = pl::GetActiveWindow();
  g_stop_seen = pl::IsWindowVisible(pl::GetDlgItem(progress, EXP_NORM_STOP));
  // The command is posted, not sent, so the dialog handles it when messages are next taken and not
  // in the middle of the creation. The caption control is looked up first so that the command
  // reaches only the progress dialog.
  if (pl::GetDlgItem(progress, EXP_NORM_CAPTION)) pl::PostMessage(progress, pl::WM_COMMAND, EXP_NORM_STOP, 0);
  // Takes "Pending" from two arcs to one in the middle of the run. Its removal at the end can then
  // be put down to the Cleanup.
  if (exp_live(&g_pending_arc)) bd_op(bd_detruire, &g_pending_arc);
}

TEST_F(Normalize, StopDuringFindEntitiesSkipsTheLaterStepsButCleansUp) {
  start_model();
  Node order = order_with_customer();
  Node product = entity("Product");
  Node pending = join("Pending", order, product);
  // Either arc would serve, as losing one leaves the relationship with a single arc.
  g_pending_arc = exp_related(&pending.role, S().ass.les_arc)[0];
  // A virtual entity that Treat Virtual Entities would delete.
  Node ghost = entity("Ghost");
  BdObjectKey ghost_word = exp_link(&ghost.ea, S().ea.le_mot);
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&ghost_word, S().mot.lie_ent_ass, 1); }), 0);
  // The trigger lists hold a pointer to this array, so it must stay in scope while the trigger
  // exists.
  const MetaClassRecord* classes[] = {S().c_ent_ass};
  BdTriggerLists lists;
  lists.classes = classes;
  lists.class_count = 1;
  MmHandle trigger = bd_trigger_add(BD_TRG_CLASS_LIST | BD_TRG_ON_CLASSES | BD_TRG_FIRST_PASS | BD_TRG_CREATED,
                                    press_stop_when_made, lists);
  // The trigger is added and armed only after Order, Product and Ghost exist; otherwise the setup
  // itself would use up the single press.
  g_stop_armed = true;
  run();
  press(DLG_YES);
  // Removed before any check, so that the callback is gone whatever the checks find.
  bd_trigger_remove(trigger);
  EXPECT_FALSE(g_stop_armed) << "Find Entities made an entity";
  EXPECT_TRUE(g_stop_seen) << "the progress and its Stop were on the screen";
  EXPECT_EQ(alert_text(), "Model normalisation has not been completed. ");
  press(DLG_OK);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_TRUE(exists("Customer"));
  // Customer exists, yet its three attributes are still with Order: the entity was found, and the
  // step that would move them was skipped.
  EXPECT_EQ(attributes_of("Order"), (std::vector<std::string>{"Customer Address", "Customer Name", "Customer Number",
                                                              "Order Date", "Order Number"}))
      << "Find Relationships did not run";
  EXPECT_TRUE(exists("Ghost")) << "Treat Virtual Entities did not run";
  EXPECT_FALSE(exists("Pending")) << "the Cleanup ran after the stop";
  // The request stays set after the run has ended, so the flag still tells that this run was
  // stopped.
  EXPECT_EQ(exp_stop_requested, 1);
  EXPECT_FALSE(bd_can_undo());
}

TEST_F(Normalize, TheHiddenStepChoiceWithNothingCheckedOnlyCleansUp) {
  start_model();
  Node order = order_with_customer();
  Node product = entity("Product");
  join("Kept", order, product);
  lone_on(order);
  open_step_choice();
  // The check boxes have the identifiers 1 to EXP_STEP_COUNT. Each is first seen checked, which
  // shows that the dialog proposes the full run, and is then cleared.
  for (int box = 1; box <= EXP_STEP_COUNT; ++box) {
    EXPECT_EQ(pl::IsDlgButtonChecked(top(), box), 1u) << "box " << box;
    pl::CheckDlgButton(top(), box, 0);
  }
  press(EXP_STEPS_NORMALIZE);
  EXPECT_EQ(win_modal_depth(), 0u) << "nothing stopped";
  EXPECT_FALSE(exists("Customer")) << "Find Entities did not run";
  EXPECT_FALSE(exists("Lone")) << "a relationship of one arc goes";
  EXPECT_TRUE(exists("Kept")) << "one of two arcs stays";
  EXPECT_FALSE(bd_can_undo());
}

TEST_F(Normalize, CancelInTheStepChoiceChangesNothing) {
  start_model();
  Node order = order_with_customer();
  lone_on(order);
  open_step_choice();
  press(EXP_STEPS_CANCEL);
  EXPECT_EQ(win_modal_depth(), 0u);
  // "Lone" would go in any run that reached the Cleanup, as in the test with nothing checked. Its
  // survival shows that Cancel skips even that.
  EXPECT_TRUE(exists("Lone"));
}

TEST_F(Normalize, AGeneratedModelOfAThousandEntitiesIsNormalised) {
  start_model();
  generated_model(1000);
  analyse_names();
  ASSERT_EQ(win_modal_depth(), 0u);
  run();
  press(DLG_YES);
  continue_questions();
  EXPECT_EQ(win_modal_depth(), 0u) << "the run was completed";
  uint32_t entities = 0, relationships = 0;
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
    ++(exp_is_relationship(&ea) ? relationships : entities);
  // Half of the thousand entities are even, and each yields a customer: 1000 + 500 = 1500. One
  // relationship joins each such pair, hence the 500 below.
  EXPECT_EQ(entities, 1500u) << "a customer for each even entity";
  EXPECT_EQ(relationships, 500u);
  // 998 is the last even number below 1000, so the names checked here belong to the far end of the
  // model.
  std::string customer = generated_name("Cus", 998), order = generated_name("Ord", 998);
  // The three customer attributes have moved, and the order keeps just its date.
  EXPECT_EQ(attributes_of(customer.c_str()).size(), 3u);
  EXPECT_EQ(attributes_of(order.c_str()), (std::vector<std::string>{order + " Date"}));
}

// Models of a thousand entities, normalised with every question answered
// Continue, to reviewed dumps: the same model must come out however the
// normaliser finds its names, words and arcs. The related model has 1.4
// relationships and 2.8 arcs an entity, some of them (1,1).
struct GeneratedCase {
  const char* golden;
  bool related;
};
const GeneratedCase kGeneratedCases[] = {
    {"normalized_generated_1000.txt", false},
    {"normalized_related_1000.txt", true},
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the raw
// bytes of the struct would be shown, pointer included.
void PrintTo(const GeneratedCase& c, std::ostream* out) { *out << c.golden; }

// Takes gtest's parameter interface alone, since Normalize already brings the test base.
// testing::TestWithParam would add that base a second time.
class GeneratedNormalize : public Normalize, public testing::WithParamInterface<GeneratedCase> {};

TEST_P(GeneratedNormalize, TheModelNormalisesToItsReviewedDump) {
  const GeneratedCase& c = GetParam();
  start_model();
  if (c.related) related_model(1000);
  else generated_model(1000);
  analyse_names();
  ASSERT_EQ(win_modal_depth(), 0u);
  run();
  press(DLG_YES);
  continue_questions();
  // Fatal, so that a run still waiting at a dialog is neither compared nor, in update mode,
  // written as the expected text.
  ASSERT_EQ(win_modal_depth(), 0u) << "the run was completed";
  std::string text = model_dump(), path = std::string(QUILL_TEST_DATA) + "/golden/" + c.golden;
  if (std::getenv("QUILL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
  else EXPECT_EQ(text, golden_text(c.golden));
  EXPECT_EQ(validator_faults("generated.out"), 0u) << read("generated.out");
}

INSTANTIATE_TEST_SUITE_P(Models, GeneratedNormalize, testing::ValuesIn(kGeneratedCases),
                         [](const testing::TestParamInfo<GeneratedCase>& i) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the golden file's name, with its dot, cannot be used.
                           return std::string(i.param.related ? "Related" : "Generated");
                         });

// The diagram editor is bound: the model's objects are drawn as they are
// made, and what the normaliser deletes must leave the diagram with them.
class DrawnNormalize : public Normalize {
 protected:
  // The diagram is bound after the program is up and before a test calls start_model, so objects
  // are drawn from the first one made.
  void SetUp() override {
    Normalize::SetUp();
    bind_diagram();
  }
  // The symbols of one kind (a link of the model) that draw nothing live.
  uint32_t symbols_drawing_nothing(const char* kinds, const char* kind, const char* drawn) {
    const MetaClassRecord* cls = bd_class_by_name(kind);
    uint32_t n = 0;
    // kinds is the model's link to the symbols, kind the class of one symbol, and drawn the link
    // from that symbol to its object. A symbol counts when the object at the end of that link is
    // not live.
    for (const BdObjectKey& symbol : exp_related(&model(), exp_attr(S().c_repres_quills, kinds))) {
      BdObjectKey object = exp_link(&symbol, exp_attr(cls, drawn));
      if (!exp_live(&object)) ++n;
    }
    return n;
  }
  uint32_t symbols(const char* kinds) { return exp_count(&model(), exp_attr(S().c_repres_quills, kinds)); }
};

TEST_F(DrawnNormalize, WhatTheNormaliserDeletesLeavesTheDiagramWithIt) {
  // Two entities without attributes joined (1,1) and (0,N): Order is a
  // virtual entity, and Places keeps one arc, so the Cleanup removes it.
  start_model();
  Node customer = entity("Customer");
  Node order = entity("Order");
  Node places = relationship("Places");
  // The (1,1) arc is what keeps Customer: it has no attribute either, but the warning spares an
  // entity with a mandatory arc. Order has neither and goes.
  arc(customer, places, "1", "1");
  arc(order, places, "0", "N");
  ASSERT_EQ(symbols("les_rg_entite"), 2u);
  ASSERT_EQ(symbols("les_rg_asso"), 1u);
  ASSERT_EQ(symbols("les_rg_arc"), 2u);
  run();
  press(DLG_YES);
  continue_questions();
  ASSERT_EQ(win_modal_depth(), 0u);
  EXPECT_EQ(dump(), "entity Customer:\n");
  EXPECT_EQ(symbols("les_rg_entite"), 1u);
  EXPECT_EQ(symbols("les_rg_asso"), 0u);
  EXPECT_EQ(symbols("les_rg_arc"), 0u);
  // The counts alone could be right with the wrong symbol left, so each kind is also checked for
  // symbols whose object is gone.
  EXPECT_EQ(symbols_drawing_nothing("les_rg_entite", "rg_entite", "le_entite"), 0u);
  EXPECT_EQ(symbols_drawing_nothing("les_rg_asso", "rg_asso", "le_association"), 0u);
  EXPECT_EQ(symbols_drawing_nothing("les_rg_arc", "rg_arc", "le_arc"), 0u);
  EXPECT_EQ(validator_faults("drawn.out"), 0u) << read("drawn.out");
}

// Verify Relationships alone, through the hidden step choice.
class VerifyRelationships : public Normalize {
 protected:
  void run_verify() {
    open_step_choice();
    // Box 9 is Verify Relationships, and the loop clears the others. The Cleanup still follows, as
    // it does with nothing checked.
    for (int box = 1; box <= EXP_STEP_COUNT; ++box) pl::CheckDlgButton(top(), box, box == 9);
    press(EXP_STEPS_NORMALIZE);
  }
  void select_rows(std::initializer_list<int> rows) {
    pl::HWND list = pl::GetDlgItem(top(), EXP_VR_LIST);
    // Index -1 addresses every row, so the old selection is cleared before the new rows are set.
    // LB_SETSEL sends no notification to the dialog, so the selection change is posted by hand,
    // and settle lets it be handled.
    pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
    for (int r : rows) pl::SendMessage(list, pl::LB_SETSEL, 1, r);
    pl::PostMessage(top(), pl::WM_COMMAND, EXP_VR_LIST, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
    driver->settle();
  }
  // True only when both merge directions are available; one greyed item is enough for false.
  bool merge_enabled() {
    pl::HMENU menu = 0;
    ctl_popup_get_menu(top(), EXP_VR_ACTIONS, &menu);
    return !(menu_get_item_state(menu, EXP_VR_MERGE_FIRST) & MENU_STATE_GREYED) &&
           !(menu_get_item_state(menu, EXP_VR_MERGE_SECOND) & MENU_STATE_GREYED);
  }
  void choose(uint16_t command) {
    // The command goes to the popup control, which owns the menu, and not to the dialog. Posting
    // it also bypasses a greyed item, which lets a test choose a merge that the menu would refuse.
    pl::PostMessage(pl::GetDlgItem(top(), EXP_VR_ACTIONS), pl::WM_COMMAND, command, 0);
    driver->settle();
  }
  uint32_t rows() {
    return static_cast<uint32_t>(pl::SendMessage(pl::GetDlgItem(top(), EXP_VR_LIST), pl::LB_GETCOUNT, 0, 0));
  }
};

TEST_F(VerifyRelationships, TwoRelationshipsBetweenTheSameEntitiesAreMergedAsTheUserConfirms) {
  start_model();
  Node customer = entity("Customer");
  Node product = entity("Product");
  join("Orders", customer, product, "N", "1");
  // The entities are given in the opposite order, but customer still has N and product 1, as in
  // "Orders". The relationship must be recognised as joining the same pair whichever entity comes
  // first.
  Node computed = join("R-3", product, customer, "1", "N");
  // The attribute marks what belongs to R-3, so that its arrival in "Returns" shows the merge
  // carried the contents over.
  BdObjectKey quantity = attribute(computed, "quantity");
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&quantity, S().att.analyse, 1); }), 0);
  Node third = join("Returns", customer, product, "N", "1");
  run_verify();
  ASSERT_TRUE(asks_relationships());
  std::string text = control_text(top(), EXP_VR_TEXT);
  EXPECT_NE(text.find("You have two or more relationships between \"Customer\" and \"Product\"."), std::string::npos)
      << text;
  EXPECT_NE(text.find("Merge relationships or give them a meaningful name."), std::string::npos) << "three rows";
  EXPECT_EQ(rows(), 3u);
  EXPECT_EQ(control_text(top(), EXP_VR_NAME), "Orders") << "row 0 is selected";
  EXPECT_EQ(control_text(top(), EXP_VR_HEADER), "Relationship List");
  struct Case {
    std::initializer_list<int> rows;
    bool enabled;
  };
  // A merge needs exactly two rows: one or three leave it greyed, while the pairs 0 and 2, or 1
  // and 2, enable it.
  for (const Case& c : {Case{{0}, false}, Case{{0, 1, 2}, false}, Case{{0, 2}, true}, Case{{1, 2}, true}}) {
    select_rows(c.rows);
    EXPECT_EQ(merge_enabled(), c.enabled) << c.rows.size() << " rows";
  }
  select_rows({0});
  // With one row selected the item is greyed, but the posted command arrives all the same, so the
  // dialog itself has to ignore it.
  choose(EXP_VR_MERGE_FIRST);
  EXPECT_TRUE(asks_relationships()) << "one row merges nothing";
  EXPECT_EQ(rows(), 3u);
  select_rows({1, 2});  // R-3 into Returns
  choose(EXP_VR_MERGE_FIRST);
  ASSERT_FALSE(asks_relationships()) << "the merge asks for confirmation";
  EXPECT_NE(control_text(top(), 1).find("The relationship \"R-3\" will be merged into the relationship \"Returns\"."),
            std::string::npos);
  // Confirms the merge. The list then shows two rows instead of three, although the step has not
  // ended yet.
  press(3);
  ASSERT_TRUE(asks_relationships());
  EXPECT_EQ(rows(), 2u);
  EXPECT_FALSE(merge_enabled());
  press(EXP_VR_STOP);
  EXPECT_EQ(win_modal_depth(), 0u) << "Stop ends the step, the last of the run";
  EXPECT_FALSE(exists("R-3")) << "a confirmed merge is carried out though the step stopped";
  EXPECT_TRUE(exists("Orders"));
  EXPECT_EQ(attributes_of("Returns"), (std::vector<std::string>{"quantity"}));
  (void)third;
}

TEST_F(VerifyRelationships, TheSuggestionFollowsTheComputedNames) {
  struct Case {
    const char* second;
    const char* suggestion;
  };
  const Case cases[] = {
      {"R-3", "Merge relationship \"R-3\" into the relationship \"Orders\" or give to \"R-3\" a meaningful name."},
      {"Returns", "Since all relationships have a meaningful name, you must determine if two or more contribute the "
                  "same information. If so then merge them."},
  };
  for (const Case& c : cases) {
    // The question is filled in by hand and only its text is asked for, so no dialog or run is
    // involved. Participants are given as roles, the relationships shown as their own objects.
    ExpRelationshipQuestion q;
    start_model();
    Node customer = entity("Customer");
    Node product = entity("Product");
    Node orders = join("Orders", customer, product);
    Node second = join(c.second, customer, product);
    q.model = model();
    q.participants = {customer.role, product.role};
    q.shown = {orders.ea, second.ea};
    std::string text = exp_verify_relationships_text(q);
    EXPECT_NE(text.find(c.suggestion), std::string::npos) << text;
    // Each case needs an empty model. Calling the pair in this order leaves the fixture set up at
    // the end of the loop, as gtest's own TearDown expects.
    TearDown();
    SetUp();
  }
}

TEST_F(VerifyRelationships, RecursiveRelationshipsAreAskedAsAGroupAndThenOneByOne) {
  start_model();
  Node employee = entity("Employee");
  Node manages = relationship("Manages");
  // Both arcs lead to the same entity, which makes the relationship recursive. "Manages" is not
  // many to many and has a meaningful name, so it appears in the group question but is not asked
  // about alone.
  arc(employee, manages, "0", "1");
  arc(employee, manages, "0", "N");
  Node computed = relationship("R-5");
  arc(employee, computed, "0", "N");
  arc(employee, computed, "0", "N");
  run_verify();
  ASSERT_TRUE(asks_relationships());
  std::string text = control_text(top(), EXP_VR_TEXT);
  EXPECT_NE(text.find("You have two or more recursive relationships on \"Employee\"."), std::string::npos) << text;
  EXPECT_NE(text.find("Merge relationship \"R-5\" into the relationship \"Manages\" or give to \"R-5\" a meaningful "
                      "name."),
            std::string::npos)
      << text;
  // R-5 is asked about three times, each for a different reason: as one of a group, as many to
  // many, and as recursive. Answering one question must not suppress the next.
  press(EXP_VR_CONTINUE);
  ASSERT_TRUE(asks_relationships()) << "R-5 is many to many";
  EXPECT_NE(control_text(top(), EXP_VR_TEXT).find("many to many relationship between \"Employee\" and \"Employee\""),
            std::string::npos);
  choose(EXP_VR_POSTPONE);
  ASSERT_TRUE(asks_relationships()) << "and recursive";
  text = control_text(top(), EXP_VR_TEXT);
  EXPECT_NE(text.find("You have a recursive relationship on \"Employee\"."), std::string::npos) << text;
  EXPECT_NE(text.find("Give a meaningful name to the relationship."), std::string::npos);
  press(EXP_VR_CONTINUE);
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_TRUE(exists("R-5")) << "postponed, not merged";
}

TEST_F(VerifyRelationships, AComputedManyToManyRelationshipIsAskedOnceAndARenameIsMadeUnique) {
  start_model();
  Node customer = entity("Customer");
  Node product = entity("Product");
  join("Buys", customer, product);  // a meaningful name asks nothing
  // Computed name, but a maximum of 1 on the product side, so it is not many to many. "Buys" is
  // many to many but has a meaningful name. Only R-2 meets both conditions and is asked about
  // after the group.
  join("R-1", customer, product, "N", "1");
  Node many = join("R-2", product, customer);
  run_verify();
  ASSERT_TRUE(asks_relationships()) << "Buys and R-1 and R-2 join the same entities";
  press(EXP_VR_CONTINUE);
  ASSERT_TRUE(asks_relationships());
  // Product is named first because R-2 was joined in that order, unlike the other two.
  EXPECT_NE(control_text(top(), EXP_VR_TEXT).find("You have a many to many relationship between \"Product\" and "
                                                  "\"Customer\"."),
            std::string::npos);
  // The new name is deliberately that of an entity, since entities and relationships share one set
  // of names. Setting the text also has to enable Modify.
  pl::SetDlgItemText(top(), EXP_VR_NAME, "Customer");
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(top(), EXP_VR_MODIFY)));
  press(EXP_VR_MODIFY);
  EXPECT_EQ(alert_text(),
            "A relationship or an entity with the same name already exists, an extension will be added to the name or "
            "a new name will be calculated.");
  press(DLG_OK);
  ASSERT_TRUE(asks_relationships());
  EXPECT_NE(exp_text(&many.ea, S().ea.nom), "Customer");
  // rfind from position 0 tests for a prefix: the name begins with "Customer", and the check above
  // shows that it is not just that, so an extension was added.
  EXPECT_EQ(exp_text(&many.ea, S().ea.nom).rfind("Customer", 0), 0u) << exp_text(&many.ea, S().ea.nom);
  // The rename brought the same question back; after Continue it is not put again, although R-2 is
  // still many to many.
  press(EXP_VR_CONTINUE);
  EXPECT_EQ(win_modal_depth(), 0u) << "asked once";
}

}  // namespace
}  // namespace exp_test
