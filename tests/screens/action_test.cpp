// Action runs on the tests' screens t_actions and t_search: which routines
// run in which phases for a click, what each standard routine stores, in how
// many transactions, and the block search with its offer to add.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "platform/backends/headless/driver.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "screens/choose.h"
#include "screens/ecran_action.h"
#include "screens/ecran_api.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// Every call of the standard routines: routine number and phase.
std::vector<std::pair<uint16_t, uint16_t>> g_calls;
uint32_t g_refused_violations = 0;  // the violations listed when phase 3 ran
// The dummy action's phase 0 sets up per-run state, undone through
// ecran_action_on_end, and, when asked, abandons the run.
bool g_abandon_in_prepare = false;
uint32_t g_undone = 0;
void count_undone(void* n) { ++*static_cast<uint32_t*>(n); }

template <uint16_t N>
uint16_t spy(EcranInstance* inst, WinEvent* event, void* target, uint16_t phase) {
  g_calls.emplace_back(N, phase);
  if (phase == ECRAN_PHASE_REFUSED) g_refused_violations = bd_violation_count();
  if (N == META_ROUTINE_ecran_dummy && phase == ECRAN_PHASE_PREPARE) {
    ecran_action_on_end(count_undone, &g_undone);
    if (g_abandon_in_prepare) err_raise(ECRAN_ERR_ABANDON);
  }
  return reinterpret_cast<EcranActionRoutine>(ecran_action_routine(N))(inst, event, target, phase);
}

ResRoutine spying_resolver(uint16_t number) {
  switch (number) {
    case META_ROUTINE_ecran_ajouter: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_ajouter>);
    case META_ROUTINE_ecran_modifier: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_modifier>);
    case META_ROUTINE_ecran_detruire: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_detruire>);
    case META_ROUTINE_ecran_fermer: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_fermer>);
    case META_ROUTINE_ecran_annuler: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_annuler>);
    case META_ROUTINE_ecran_dummy: return reinterpret_cast<ResRoutine>(spy<META_ROUTINE_ecran_dummy>);
    default: return ecran_routine(number);
  }
}

using Calls = std::vector<std::pair<uint16_t, uint16_t>>;
constexpr uint16_t kAdd = META_ROUTINE_ecran_ajouter, kModify = META_ROUTINE_ecran_modifier,
                   kDelete = META_ROUTINE_ecran_detruire, kOk = META_ROUTINE_ecran_fermer,
                   kCancel = META_ROUTINE_ecran_annuler, kDummy = META_ROUTINE_ecran_dummy;
// The controls of t_actions.
constexpr uint16_t kName = 11, kCode = 12, kOkButton = 1, kCancelButton = 2, kAddButton = 3,
                   kModifyButton = 4, kDeleteButton = 5, kAddAndDummyButton = 6;

class Actions : public ScreenDesktop {
 protected:
  Actions() { resolver_ = spying_resolver; }
  void SetUp() override {
    ScreenDesktop::SetUp();
    g_calls.clear();
  }

  // t_actions on a new representation; its entity block shows nothing.
  MmHandle open_actions() {
    MmHandle h = open("t_actions", "ta_repres", make("repres_quills"));
    g_calls.clear();
    return h;
  }
  EcranBlock* entities() { return block("t_actions", "ta_ent"); }
  // The entity block shows these occurrences.
  void show(MmHandle h, const std::vector<BdObjectKey>& keys) {
    run([&] {
      if (keys.size() == 1) {
        ecran_block_set_occurrences(instance(h), entities(), 1, &keys[0], 1);
        return;
      }
      MmHandle a = 0;
      arr_create(&a, static_cast<uint32_t>(keys.size()), sizeof(BdObjectKey), 16, 4);
      for (uint32_t i = 0; i < keys.size(); ++i) arr_put(a, i, &keys[i], 1);
      ecran_block_set_occurrences(instance(h), entities(), static_cast<uint32_t>(keys.size()), &a, 1);
    });
  }
  void type(pl::HWND w, uint16_t id, const char* text) {
    run([&] { pl::SetWindowText(pl::GetDlgItem(w, id), text); });
  }
  void click(pl::HWND w, uint16_t id) {
    run([&] { pl::SendMessage(pl::GetDlgItem(w, id), pl::BM_CLICK, 0, 0); });
    driver->settle();
  }
  uint32_t steps() {
    uint32_t n = 0;
    run([&] { n = bd_work.step_count; });
    return n;
  }
  uint32_t count(MmHandle h, EcranBlock* b) { return ecran_block_state(instance(h), b)->count; }
  BdObjectKey single(MmHandle h, EcranBlock* b) {
    BdObjectKey k{};
    ecran_block_single(instance(h), b, &k);
    return k;
  }
  bool live(const BdObjectKey& k) {
    uint16_t yes = 0;
    run([&] { yes = bd_obj_is_live(&k); });
    return yes != 0;
  }
};

// ---------------------------------------------------------------- the phases

TEST_F(Actions, AButtonWhoseBindingsAreAllUnavailableRunsNothing) {
  MmHandle h = open_actions();
  pl::HWND w = window_of(h, 0);
  uint32_t before = steps();
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(w, kDeleteButton))) << "the button is disabled";
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(w, kOkButton)));
  click(w, kDeleteButton);  // the block shows nothing: no delete
  click(w, kModifyButton);  // nor a modify
  EXPECT_EQ(g_calls, Calls{});
  EXPECT_EQ(steps(), before) << "no transaction";
  EXPECT_EQ(window_of(h, 0), w);
  show(h, {named("ent_ass", "Shown")});
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(w, kDeleteButton))) << "one entity to delete";
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(w, kModifyButton))) << "nothing changed to modify";
  type(w, kName, "Changed");
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(w, kModifyButton)));
}

// OK and Cancel count no change when nothing changed: phase 4 only, no
// transaction, and the windows close. Cancel stores nothing even when a
// value changed.
TEST_F(Actions, OkUnchangedAndCancelCloseWithoutATransaction) {
  BdObjectKey e = named("ent_ass", "Old");
  struct Case {
    const char* what;
    uint16_t button;
    const char* typed;  // null: nothing typed
    Calls calls;
  } cases[] = {
      {"OK with nothing changed", kOkButton, nullptr, {{kOk, 0}, {kOk, 4}}},
      {"Cancel with nothing changed", kCancelButton, nullptr, {{kCancel, 0}, {kCancel, 4}}},
      {"Cancel after a change", kCancelButton, "New", {{kCancel, 0}, {kCancel, 4}}},
  };
  for (const Case& c : cases) {
    MmHandle h = open_actions();
    show(h, {e});
    pl::HWND w = window_of(h, 0);
    if (c.typed) type(w, kName, c.typed);
    uint32_t before = steps();
    g_calls.clear();
    click(w, c.button);
    EXPECT_EQ(g_calls, c.calls) << c.what;
    EXPECT_EQ(steps(), before) << c.what;
    EXPECT_EQ(ecran_instance_count(), 0u) << c.what << ": the screen closed";
    EXPECT_EQ(read_text(e, "ent_ass", "nom"), "Old") << c.what;
  }
}

TEST_F(Actions, OkStoresAChangedBlockThroughItsOwnActionInOneTransaction) {
  BdObjectKey e = named("ent_ass", "Old");
  MmHandle h = open_actions();
  show(h, {e});
  pl::HWND w = window_of(h, 0);
  type(w, kName, "New");
  uint32_t before = steps();
  click(w, kOkButton);
  EXPECT_EQ(g_calls, (Calls{{kOk, 0}, {kModify, 0}, {kOk, 1}, {kModify, 1}, {kOk, 2}, {kModify, 2}}));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(read_text(e, "ent_ass", "nom"), "New");
  EXPECT_EQ(ecran_instance_count(), 0u);
}

// Add, Modify and Delete typed and clicked on the page: each is one undoable
// step; a second Delete is not offered.
TEST_F(Actions, AddModifyAndDeleteEachMakeOneUndoStep) {
  MmHandle h = open_actions();
  pl::HWND w = window_of(h, 0);
  uint32_t before = steps();
  type(w, kName, "Alpha");
  click(w, kAddButton);
  EXPECT_EQ(g_calls, (Calls{{kAdd, 0}, {kAdd, 1}, {kAdd, 2}}));
  EXPECT_EQ(steps(), before + 1);
  ASSERT_EQ(count(h, entities()), 1u) << "the block shows the new entity";
  BdObjectKey e = single(h, entities());
  EXPECT_EQ(read_text(e, "ent_ass", "nom"), "Alpha");

  type(w, kName, "Beta");
  click(w, kModifyButton);
  EXPECT_EQ(steps(), before + 2);
  EXPECT_EQ(read_text(e, "ent_ass", "nom"), "Beta");
  run([] { ASSERT_TRUE(bd_can_undo()); bd_service<BD_SVC_UNDO>(); });
  EXPECT_EQ(read_text(e, "ent_ass", "nom"), "Alpha") << "one undo takes the whole modify back";
  run([] { bd_service<BD_SVC_REDO>(); });

  g_calls.clear();
  click(w, kDeleteButton);
  EXPECT_EQ(g_calls, (Calls{{kDelete, 0}, {kDelete, 1}, {kDelete, 2}}));
  EXPECT_EQ(steps(), before + 3);
  EXPECT_FALSE(live(e));
  EXPECT_EQ(count(h, entities()), 0u);
  g_calls.clear();
  click(w, kDeleteButton);
  EXPECT_EQ(g_calls, Calls{}) << "nothing left to delete";
  run([] { bd_service<BD_SVC_UNDO>(); });
  EXPECT_TRUE(live(e)) << "one undo brings the entity back";
}

TEST_F(Actions, ModifyOnThreeOccurrencesWritesAllThreeInOneTransaction) {
  std::vector<BdObjectKey> keys{named("ent_ass", "A"), named("ent_ass", "B"), named("ent_ass", "C")};
  MmHandle h = open_actions();
  show(h, keys);
  pl::HWND w = window_of(h, 0);
  type(w, kCode, "SHARED");
  uint32_t before = steps();
  click(w, kModifyButton);
  EXPECT_EQ(g_calls, (Calls{{kModify, 0}, {kModify, 1}, {kModify, 2}}));
  EXPECT_EQ(steps(), before + 1);
  for (const BdObjectKey& k : keys) EXPECT_EQ(read_text(k, "ent_ass", "nom_code"), "SHARED");
  EXPECT_EQ(read_text(keys[1], "ent_ass", "nom"), "B") << "a modify-one field is not written";
  EXPECT_EQ(count(h, entities()), 3u) << "the screen shows the same three";
}

// A commit that the integrity checks refuse: phase 3 once per binding, one
// alert per violation, nothing stored, the page open with what was typed.
TEST_F(Actions, ARefusedCommitRunsPhaseThreeAndShowsOneAlertPerViolation) {
  MmHandle h = open_actions();
  pl::HWND w = window_of(h, 0);
  type(w, kName, "Gamma");
  uint32_t before = steps();
  run([] { bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  run([&] { pl::SendMessage(pl::GetDlgItem(w, kAddAndDummyButton), pl::BM_CLICK, 0, 0); });
  std::vector<std::string> alerts = answer_alerts(w, pl::VK_RETURN);
  run([] { bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  EXPECT_GE(g_refused_violations, 1u);
  EXPECT_EQ(alerts.size(), g_refused_violations);
  EXPECT_EQ(g_calls, (Calls{{kAdd, 0}, {kDummy, 0}, {kAdd, 1}, {kDummy, 1}, {kAdd, 3}, {kDummy, 3}}));
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(count(h, entities()), 0u);
  EXPECT_EQ(text_of(w, kName), "Gamma");
}

// What a routine sets up for its run is undone once when the run ends,
// whether it ends after its last phase or is abandoned in phase 0.
TEST_F(Actions, PerRunStateIsUndoneOnEveryWayOut) {
  MmHandle h = open_actions();
  pl::HWND w = window_of(h, 0);
  struct Case {
    const char* what;
    bool abandon;
    Calls calls;
    uint32_t steps;
  } cases[] = {
      {"a stored run", false, {{kAdd, 0}, {kDummy, 0}, {kAdd, 1}, {kDummy, 1}, {kAdd, 2}, {kDummy, 2}}, 1},
      {"a run abandoned in phase 0", true, {{kAdd, 0}, {kDummy, 0}}, 0},
  };
  for (const Case& c : cases) {
    run([&] { ecran_block_set_occurrences(instance(h), entities(), 0, nullptr, 1); });
    type(w, kName, c.what);
    g_calls.clear();
    g_undone = 0;
    g_abandon_in_prepare = c.abandon;
    uint32_t before = steps();
    click(w, kAddAndDummyButton);
    g_abandon_in_prepare = false;
    EXPECT_EQ(g_calls, c.calls) << c.what;
    EXPECT_EQ(g_undone, 1u) << c.what;
    EXPECT_EQ(steps(), before + c.steps) << c.what;
  }
}

// The modify of a data structure's member runs the member's checks first:
// a refusal stores nothing; what they arm for the store is undone once the
// run ends; otherwise it is the standard modify.
bool g_refuse_member = false;
void member_checks(EcranInstance*, EcranBlock*) {
  ecran_action_on_end(count_undone, &g_undone);
  if (g_refuse_member) err_raise(ECRAN_ERR_ABANDON);
}

TEST_F(Actions, TheMembersModifyRunsItsChecksFirst) {
  constexpr uint16_t kMemberButton = 7;
  MmHandle h = open_actions();
  pl::HWND w = window_of(h, 0);
  BdObjectKey e = named("ent_ass", "Alpha");
  show(h, {e});
  ecran_member_checks = member_checks;
  for (bool refuse : {true, false}) {
    g_refuse_member = refuse;
    g_undone = 0;
    type(w, kName, refuse ? "Refused" : "Beta");
    uint32_t before = steps();
    click(w, kMemberButton);
    EXPECT_EQ(g_undone, 1u) << refuse;
    EXPECT_EQ(steps(), before + (refuse ? 0 : 1)) << refuse;
    EXPECT_EQ(read_text(e, "ent_ass", "nom"), refuse ? "Alpha" : "Beta");
  }
  ecran_member_checks = nullptr;
}

// ---------------------------------------------------------------- the block search

class Search : public Actions {
 protected:
  void SetUp() override {
    Actions::SetUp();
    h_ = open("t_search", "ts_abrev", make("abreviation"));
    w_ = window_of(h_, 0);
    words_ = block("t_search", "ts_mot");
  }
  // The search of the word block, offering to add; answers the error it ended with.
  ErrCode search_word(uint16_t offer) {
    ErrCode code = 0;
    run([&] { code = err_catch([&] { ecran_block_search(instance(h_), words_, offer); }); });
    return code;
  }
  MmHandle h_ = 0;
  pl::HWND w_ = 0;
  EcranBlock* words_ = nullptr;
};

TEST_F(Search, AnIncompleteKeyEmptiesTheBlockAndAFullOneFindsTheOccurrence) {
  BdObjectKey order = named("mot", "order");
  // No attribute of the shipped schema refuses an empty name, so the block
  // is made incomplete as a mandatory field left empty would make it.
  run([&] {
    ecran_block_set_occurrences(instance(h_), words_, 1, &order, 1);
    ecran_block_state(instance(h_), words_)->state &= ~(ECRAN_MASK_ADD << ECRAN_BLOCK_COMPLETE_SHIFT);
  });
  uint32_t before = steps();
  EXPECT_EQ(search_word(1), 0);
  EXPECT_EQ(count(h_, words_), 0u) << "an empty name finds nothing and asks nothing";
  type(w_, kName, "order");
  EXPECT_EQ(search_word(1), 0);
  ASSERT_EQ(count(h_, words_), 1u);
  BdObjectKey found = single(h_, words_);
  EXPECT_EQ(std::memcmp(&found, &order, sizeof found), 0);
  EXPECT_EQ(steps(), before);
}

TEST_F(Search, TheOfferToAddStoresOnOkAndNothingOnCancel) {
  uint32_t before = steps();
  type(w_, kName, "fresh");
  ErrCode code = -1;
  run([&] { code = err_catch([&] { ecran_block_search(instance(h_), words_, 1); }); });
  std::vector<std::string> asked = answer_alerts(w_, pl::VK_RETURN);
  run([] {});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("does not exist. Do you wish to add it?"), std::string::npos) << asked[0];
  EXPECT_EQ(code, 0);
  EXPECT_EQ(steps(), before + 1) << "the add is one transaction";
  ASSERT_EQ(count(h_, words_), 1u);
  EXPECT_EQ(read_text(single(h_, words_), "mot", "nom"), "fresh");

  type(w_, kName, "other");
  run([&] { code = err_catch([&] { ecran_block_search(instance(h_), words_, 1); }); });
  asked = answer_alerts(w_, pl::VK_ESCAPE);
  run([] {});
  EXPECT_EQ(asked.size(), 1u) << "no further message after Cancel";
  EXPECT_EQ(code, ECRAN_ERR_ABANDON);
  EXPECT_EQ(steps(), before + 1) << "Cancel stores nothing";
}

TEST_F(Search, WithoutTheOfferAMissingOccurrenceIsRefusedWithAStop) {
  type(w_, kName, "absent");
  ErrCode code = 0;
  run([&] { code = err_catch([&] { ecran_block_search(instance(h_), words_, 0); }); });
  std::vector<std::string> told = answer_alerts(w_, pl::VK_RETURN);
  run([] {});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("This command cannot be executed. This ", 0), 0u) << told[0];
  EXPECT_EQ(code, ECRAN_ERR_ABANDON);
}

// Attach one: the chosen word is shown by the nested block and becomes the
// nesting field's value, with nothing stored until the next add or modify.
TEST_F(Search, AttachOneShowsTheChosenOccurrenceWithoutStoring) {
  BdObjectKey order = named("mot", "order");
  uint32_t before = steps();
  run([&] { pl::SendMessage(pl::GetDlgItem(w_, 2), pl::BM_CLICK, 0, 0); });
  pl::HWND chooser = pl::GetActiveWindow();
  ASSERT_NE(chooser, w_) << "the chooser is open";
  EXPECT_EQ(text_of(chooser, CHOOSE_ID_LABEL), "Choose one:");
  pl::HWND list = pl::GetDlgItem(chooser, CHOOSE_ID_LIST);
  pl::RECT r{};
  pl::SendMessage(list, pl::LB_GETITEMRECT, 0, reinterpret_cast<pl::LPARAM>(&r));
  pl::POINT p = pl::HeadlessDriver::client_point(list, r.left + 4, (r.top + r.bottom) / 2);
  driver->double_click(p.x, p.y);  // a double click chooses the row
  driver->settle();
  run([] {});
  ASSERT_EQ(count(h_, words_), 1u);
  BdObjectKey shown = single(h_, words_);
  EXPECT_EQ(std::memcmp(&shown, &order, sizeof shown), 0);
  EXPECT_EQ(text_of(w_, kName), "order");
  EXPECT_EQ(steps(), before) << "the choice alone stores nothing";
}

// ---------------------------------------------------------------- attaching several

class Attach : public Actions {
 protected:
  void SetUp() override {
    Actions::SetUp();
    domain_ = named("domaine", "Money");
    other_ = named("domaine", "Date");
    for (const char* n : {"amount", "due", "price"}) attrs_.push_back(named("attribut", n));
    write_link(attrs_[1], "attribut", "le_domaine", other_);
    h_ = open("t_attach", "tt_dom", domain_);
    w_ = window_of(h_, 0);
  }
  // Presses a button of the page; answers the chooser it opened.
  pl::HWND press_for_chooser(uint16_t id) {
    run([&] { pl::SendMessage(pl::GetDlgItem(w_, id), pl::BM_CLICK, 0, 0); });
    return pl::GetActiveWindow();
  }
  std::vector<MmHandle> chooser_rows(pl::HWND chooser) {
    std::vector<MmHandle> out;
    run([&] {
      MmHandle rows = choose_list_rows(chooser, CHOOSE_ID_LIST);
      for (uint32_t i = 0; rows && i < arr_count(rows); ++i) {
        uint32_t h = 0;
        arr_get(rows, i, &h, 1);
        out.push_back(h);
      }
    });
    return out;
  }
  void end_chooser(pl::HWND chooser, const std::vector<int32_t>& rows, uint16_t button) {
    run([&] {
      for (int32_t r : rows) dlg_list_select(chooser, CHOOSE_ID_LIST, r, true);
    });
    click_button(chooser, button);
    run([] {});
  }
  MmHandle domain_of(const BdObjectKey& a) {
    MmHandle out = 0;
    run([&] {
      BdValueRoom v{};
      bd_op(bd_consulter, &a, attr("attribut", "le_domaine"), static_cast<BdValue*>(&v));
      out = v.null ? 0 : bd_key_handle(&v);
    });
    return out;
  }
  BdObjectKey domain_{}, other_{};
  std::vector<BdObjectKey> attrs_;
  MmHandle h_ = 0;
  pl::HWND w_ = 0;
};

// Both buttons offer the attributes that have no domain yet (attributes have
// no class rule, so the filtered one keeps the path query); what is chosen
// is attached in one transaction, and choosing nothing or cancelling stores
// nothing.
TEST_F(Attach, OnlyTheUnattachedAreOfferedAndTheChoiceIsOneStep) {
  const MmHandle amount = bd_key_handle(&attrs_[0]), price = bd_key_handle(&attrs_[2]);
  for (uint16_t button : {3, 4}) {
    pl::HWND chooser = press_for_chooser(button);
    ASSERT_NE(chooser, w_) << button;
    EXPECT_EQ(text_of(chooser, CHOOSE_ID_LABEL), "Choose zero, one or more:");
    EXPECT_EQ(chooser_rows(chooser), (std::vector<MmHandle>{amount, price})) << button;
    uint32_t before = steps();
    end_chooser(chooser, {}, button == 3 ? CHOOSE_ID_OK : CHOOSE_ID_CANCEL);
    EXPECT_EQ(steps(), before) << "nothing chosen, nothing stored: " << button;
    EXPECT_EQ(domain_of(attrs_[0]), 0u);
  }
  pl::HWND chooser = press_for_chooser(3);
  uint32_t before = steps();
  end_chooser(chooser, {0, 1}, CHOOSE_ID_OK);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(domain_of(attrs_[0]), bd_key_handle(&domain_));
  EXPECT_EQ(domain_of(attrs_[2]), bd_key_handle(&domain_));
  EXPECT_EQ(domain_of(attrs_[1]), bd_key_handle(&other_)) << "the other domain's attribute is untouched";
  EXPECT_EQ(ecran_field_state(instance(h_), ecran_find_field(block("t_attach", "tt_attr"), ECRAN_FT_PARENT_LINK,
                                                             attr("attribut", "le_domaine")))
                ->chosen,
            0u)
      << "the choice is dropped with the run";
  chooser = press_for_chooser(3);
  EXPECT_TRUE(chooser_rows(chooser).empty()) << "every attribute is attached now";
  end_chooser(chooser, {}, CHOOSE_ID_CANCEL);
}

}  // namespace
}  // namespace screens_test
