/*
 * Registers callbacks on classes and attributes, changes objects, and checks which callbacks ran,
 * in what order and in which log mode. The first test gathers its events as text in the fixture's
 * log; the others use plain functions that find their object and handle in globals, which a test
 * must set before the write that fires them. First-pass callbacks may write, and what they change
 * is dispatched in turn, while a write from the second pass fails the whole transaction.
 */
#include "objectdb/trigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"

namespace {

// The log is static because record is registered as a plain function and gets no pointer to the
// running test.
class TriggerTest : public db_test::ModelTest {
 protected:
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  // An event with an attribute is logged by its name, one without by its kind. "1:obj 3 mode1" is
  // thus a first-pass object event of kind 3, seen while bd_log_mode was 1.
  static void record(BdTriggerEvent* e) {
    std::string pass = (e->event & BD_TRG_FIRST_PASS) ? "1:" : "2:";
    std::string what = e->attribute ? std::string("attr ") + e->attribute->name()
                                    : std::string("obj ") + std::to_string(e->kind);
    log().push_back(pass + what + " mode" + std::to_string(bd_log_mode));
  }
  // The log outlives each test, so it is emptied here, after the base set-up, and entries from an
  // earlier test cannot leak in.
  void SetUp() override {
    ModelTest::SetUp();
    log().clear();
  }
  // A null c or a gives a count of 0, so that list is empty and the trigger watches the other one
  // alone.
  MmHandle watch(uint16_t flags, const MetaClassRecord* c, const MetaAttributeRecord* a) {
    BdTriggerLists lists;
    lists.classes = &c;
    lists.class_count = c ? 1 : 0;
    lists.attributes = &a;
    lists.attr_count = a ? 1 : 0;
    return bd_trigger_add(flags, record, lists);
  }
};

// Neither set holds BD_TRG_FIRST_PASS, so a trigger belongs to the second pass unless the caller
// adds that flag.
constexpr uint16_t kObject = BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED | BD_TRG_MODIFIED;
constexpr uint16_t kAttribute = BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE;

// Modes 1, 2 and 3 stand for commit, undo and redo. Only the commit runs the first-pass trigger;
// undo and redo give second-pass events alone.
TEST_F(TriggerTest, BothPassesSeeCommitUndoAndRedo) {
  // The text is made before any trigger is added, so its creation leaves nothing in the log.
  BdObjectKey t = make("texte");
  watch(kObject | BD_TRG_FIRST_PASS, cls("texte"), nullptr);
  watch(kObject, cls("texte"), nullptr);
  watch(kAttribute, nullptr, attr("texte", "contenu"));
  write_text(t, "texte", "contenu", "x");
  EXPECT_EQ(log(), (std::vector<std::string>{"1:obj 3 mode1", "2:obj 3 mode1", "2:attr contenu mode1"}));
  log().clear();
  bd_undo_step();
  EXPECT_EQ(log(), (std::vector<std::string>{"2:obj 3 mode2", "2:attr contenu mode2"}));
  log().clear();
  bd_redo_step();
  EXPECT_EQ(log(), (std::vector<std::string>{"2:obj 3 mode3", "2:attr contenu mode3"}));
  // Attribute events of a created object need 0x0200.
  log().clear();
  make("texte");
  EXPECT_EQ(log(), (std::vector<std::string>{"1:obj 0 mode1", "2:obj 0 mode1"}));
}

// Two first-pass triggers in a chain: a text's change renames the model,
// whose new name the second one sees in the next cycle.
BdObjectKey g_model{};
const MetaAttributeRecord* g_model_nom = nullptr;
MmHandle g_self = 0;
std::vector<std::string> g_calls;

// The event is not used, which lets the second-pass callback call this with a null pointer. The
// call is noted before the write, so it is counted even if the write is refused.
void rename_model(BdTriggerEvent*) {
  g_calls.push_back("rename");
  BdValueRoom v{};
  MmHandle h = val_text_new("from text");
  bd_value_set(&v, VAL_CHAINE, &h);
  bd_op(bd_modifier, &g_model, g_model_nom, &v);
}
void saw_model(BdTriggerEvent*) { g_calls.push_back("model"); }
void write_from_second_pass(BdTriggerEvent*) { rename_model(nullptr); }
void remove_self(BdTriggerEvent*) {
  g_calls.push_back("self");
  bd_trigger_remove(g_self);
}
void after_self(BdTriggerEvent*) { g_calls.push_back("after"); }

// The change to the text queues rename_model, whose write to the model queues saw_model for the
// next cycle. That one writes nothing, so the cycles end after two calls.
TEST_F(TriggerTest, QueuedTriggersRunInCyclesUntilNothingNewChanges) {
  db_test::Model m = build();
  g_model = m.modele;
  g_model_nom = attr("modele", "nom");
  g_calls.clear();
  BdTriggerLists on_text, on_model;
  const MetaAttributeRecord* contenu = attr("texte", "contenu");
  on_text.attributes = &contenu;
  on_text.attr_count = 1;
  on_model.attributes = &g_model_nom;
  on_model.attr_count = 1;
  bd_trigger_add(kAttribute | BD_TRG_FIRST_PASS, rename_model, on_text);
  bd_trigger_add(kAttribute | BD_TRG_FIRST_PASS, saw_model, on_model);
  write_text(m.texte, "texte", "contenu", "x");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"rename", "model"}));
  EXPECT_EQ(name_of(m.modele, "modele"), "from text");
  bd_undo_step();  // one step holds both
  EXPECT_EQ(name_of(m.modele, "modele"), "M");
}

// The error raised inside the callback comes out of the write that fired it. Both changes are then
// gone: the model keeps its name, and the text is null again as it was when built.
TEST_F(TriggerTest, AWriteFromTheSecondPassIsRefusedAndTheLogStaysWhole) {
  db_test::Model m = build();
  g_model = m.modele;
  g_model_nom = attr("modele", "nom");
  BdTriggerLists on_text;
  const MetaAttributeRecord* contenu = attr("texte", "contenu");
  on_text.attributes = &contenu;
  on_text.attr_count = 1;
  bd_trigger_add(kAttribute, write_from_second_pass, on_text);
  BdValueRoom v = text_value("x");
  ErrCode code = err_catch([&] { bd_op(bd_modifier, &m.texte, contenu, &v); });
  EXPECT_EQ(code, BD_ERR_WRITE_IN_NOTIFY);
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(name_of(m.modele, "modele"), "M");
  BdValueRoom now{};
  bd_op(bd_consulter, &m.texte, contenu, &now);
  EXPECT_EQ(now.null, 1);  // rolled back
  make("vide");            // and the base commits again
  EXPECT_EQ(bd_can_undo(), 1);
}

// The first write runs both callbacks, though the first removes itself while the dispatch is under
// way; the second write finds only the other one. That gives self, after, after.
TEST_F(TriggerTest, ATriggerRemovedInItsOwnCallbackIsDisabledAndTheNextOneStillRuns) {
  BdObjectKey t = make("texte");
  g_calls.clear();
  BdTriggerLists on_text;
  const MetaAttributeRecord* contenu = attr("texte", "contenu");
  on_text.attributes = &contenu;
  on_text.attr_count = 1;
  // Added first so that it runs first, with its handle kept in g_self before any write can call
  // it.
  g_self = bd_trigger_add(kAttribute, remove_self, on_text);
  bd_trigger_add(kAttribute, after_self, on_text);
  write_text(t, "texte", "contenu", "x");
  write_text(t, "texte", "contenu", "y");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"self", "after", "after"}));
  EXPECT_NE(bd_test::handle_gone(g_self), 0);  // let go once the dispatch was done with it
}

}  // namespace
