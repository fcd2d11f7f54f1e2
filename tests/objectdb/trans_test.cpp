#include "objectdb/trans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "objectdb/key.h"
#include "objectdb/object_record.h"
#include "objectdb/op.h"

namespace {

using TransTest = db_test::ModelTest;

TEST_F(TransTest, OnlyTheOutermostEndCommits) {
  uint32_t steps = bd_work.step_count;
  bd_trans_begin();
  bd_trans_begin();
  BdObjectKey t = make("texte");
  bd_trans_end();
  EXPECT_EQ(bd_work.step_count, steps);  // nothing committed yet
  EXPECT_EQ(bd_work.depth, 1);
  bd_trans_end();
  EXPECT_EQ(bd_work.step_count, steps + 1);
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(bd_can_undo(), 1);
  EXPECT_EQ(bd_obj_is_live(&t), 1);
  // A transaction that changes nothing still counts a step.
  bd_trans_begin();
  bd_trans_end();
  EXPECT_EQ(bd_work.step_count, steps + 2);
}

TEST_F(TransTest, UndoRedoUndoGiveBackExactlyTheEarlierStates) {
  db_test::Model m = build();
  const std::string before = dump();
  bd_trans_begin();
  write_text(m.e[1], "entite", "nom", "renamed");
  write_text(m.e[1], "entite", "nom", "twice");
  BdObjectKey t = make("texte");
  write_text(t, "texte", "contenu", "new");
  write_text(m.texte, "texte", "contenu", "old");
  bd_op(bd_detruire, &m.arc[2]);
  BdObjectKey arc = make("arc");
  write_link(arc, "arc", "l_entite", m.e[1]);  // e3 went with its last arc
  write_link(m.arc[0], "arc", "l_entite", m.e[1]);
  BdObjectKey moved = make("arc");
  write_link(moved, "arc", "l_entite", m.e[0]);
  bd_trans_end();
  const std::string after = dump();
  ASSERT_NE(before, after);

  ASSERT_EQ(bd_can_undo(), 1);
  bd_undo_step();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(bd_can_undo(), 0);  // the limit is one step
  ASSERT_EQ(bd_can_redo(), 1);
  bd_redo_step();
  EXPECT_EQ(dump(), after);
  EXPECT_EQ(bd_can_redo(), 0);
  bd_undo_step();
  EXPECT_EQ(dump(), before);
  // A new transaction forgets the undone step.
  make("vide");
  EXPECT_EQ(bd_can_redo(), 0);
  EXPECT_EQ(bd_can_undo(), 1);
}

// Undo and redo take many objects in and out of a long key index at once:
// each step gives back the list exactly as it was, and leaves nothing waiting.
TEST_F(TransTest, UndoAndRedoGiveBackALongKeyIndexInItsOrder) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  auto index = [&] { return bd_slot_members(0, cls("projet"), id->slot_offset()); };
  std::vector<BdObjectKey> first;
  bd_trans_begin();
  for (uint32_t i = 0; i < 1100; ++i) {
    first.push_back(make("projet"));
    write_text(first.back(), "projet", "nom", ("p" + std::to_string(i * 7 % 1100)).c_str());
  }
  bd_trans_end();
  const std::vector<MmHandle> before = index();
  ASSERT_EQ(before.size(), 1100u);
  bd_trans_begin();
  for (uint32_t i = 0; i < 200; ++i) write_text(make("projet"), "projet", "nom", ("q" + std::to_string(i)).c_str());
  for (uint32_t i = 0; i < 1100; i += 7) bd_op(bd_detruire, &first[i]);
  bd_trans_end();
  const std::vector<MmHandle> after = index();
  ASSERT_EQ(after.size(), 1100u + 200u - 158u);
  for (int round = 0; round < 2; ++round) {
    bd_undo_step();
    EXPECT_EQ(bd_key_pending_lists, 0u);
    EXPECT_EQ(index(), before);
    bd_redo_step();
    EXPECT_EQ(bd_key_pending_lists, 0u);
    EXPECT_EQ(index(), after);
  }
}

// Many objects of one class leave its extent together when a step is undone
// or redone: those that stay keep their order, those that come back follow
// them, and every later round gives back the same extents.
TEST_F(TransTest, UndoAndRedoKeepTheOrderOfALongExtent) {
  const MetaClassRecord* projet = cls("projet");
  auto extent = [&] { return bd_slot_members(0, projet, 0); };
  std::vector<BdObjectKey> first;
  bd_trans_begin();
  for (int i = 0; i < 10; ++i) {
    first.push_back(make("projet"));
    write_text(first.back(), "projet", "nom", ("a" + std::to_string(i)).c_str());
  }
  bd_trans_end();
  bd_trans_begin();
  for (int i = 1; i < 10; i += 2) bd_op(bd_detruire, &first[i]);
  for (int i = 0; i < 40; ++i) write_text(make("projet"), "projet", "nom", ("b" + std::to_string(i)).c_str());
  bd_trans_end();
  const std::vector<MmHandle> after = extent();
  ASSERT_EQ(after.size(), 45u);
  std::vector<MmHandle> stay;
  for (int i = 0; i < 10; i += 2) stay.push_back(bd_key_handle(&first[i]));
  EXPECT_TRUE(std::equal(stay.begin(), stay.end(), after.begin()));
  std::vector<MmHandle> undone, redone;
  for (int round = 0; round < 3; ++round) {
    bd_undo_step();
    std::vector<MmHandle> u = extent();
    ASSERT_EQ(u.size(), 10u);
    EXPECT_TRUE(std::equal(stay.begin(), stay.end(), u.begin()));
    for (const BdObjectKey& k : first) EXPECT_NE(std::find(u.begin(), u.end(), bd_key_handle(&k)), u.end());
    bd_redo_step();
    std::vector<MmHandle> r = extent();
    EXPECT_TRUE(std::is_permutation(r.begin(), r.end(), after.begin(), after.end()));
    EXPECT_TRUE(std::equal(stay.begin(), stay.end(), r.begin()));
    if (round == 0) {
      undone = u;
      redone = r;
    } else {
      EXPECT_EQ(u, undone);
      EXPECT_EQ(r, redone);
    }
  }
}

// Many objects leave one owner's lists through the inverses of their links
// when a step is undone, and come back when it is redone: an undo gives back
// each list exactly, in order, as it stood before the step; a redo gives
// back its members, those from before first, and every round the same.
TEST_F(TransTest, UndoAndRedoKeepTheOrderOfAnOwnersLongLists) {
  db_test::Model m = build();
  const MetaClassRecord* modele = cls("modele");
  const MetaClassRecord* entite = cls("entite");
  MmHandle owner = bd_key_handle(&m.modele);
  MmHandle e1 = bd_key_handle(&m.e[0]);
  struct List {
    MmHandle owner;
    const MetaClassRecord* cls;
    const char* attr;
  };
  const List lists[] = {{owner, modele, "les_entite"}, {owner, modele, "les_relation"}, {e1, entite, "les_arc"}};
  auto members = [&] {
    std::vector<std::vector<MmHandle>> out;
    for (const List& l : lists) out.push_back(bd_slot_members(l.owner, l.cls, attr(l.cls->name(), l.attr)->offset()));
    return out;
  };
  const auto before = members();
  bd_trans_begin();
  for (int i = 0; i < 60; ++i) {
    BdObjectKey e = make("entite");
    write_text(e, "entite", "nom", ("n" + std::to_string(i)).c_str());
    write_link(e, "entite", "le_modele", m.modele);
    write_link(make("relation"), "relation", "le_modele", m.modele);
    write_link(make("arc"), "arc", "l_entite", e);  // an entity holds one arc at least
    write_link(make("arc"), "arc", "l_entite", m.e[0]);
  }
  // One that was elsewhere joins the long list, and its old owner's short one.
  write_link(m.arc[1], "arc", "l_entite", m.e[0]);
  write_link(make("arc"), "arc", "l_entite", m.e[1]);
  bd_trans_end();
  const auto after = members();
  for (size_t k = 0; k < after.size(); ++k) ASSERT_GE(after[k].size(), before[k].size() + 60) << lists[k].attr;
  std::vector<std::vector<MmHandle>> redone;
  for (int round = 0; round < 3; ++round) {
    bd_undo_step();
    EXPECT_EQ(members(), before) << "undo " << round;
    bd_redo_step();
    const auto r = members();
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_TRUE(std::is_permutation(r[k].begin(), r[k].end(), after[k].begin(), after[k].end())) << lists[k].attr;
      std::vector<MmHandle> stay;
      for (MmHandle h : before[k])
        if (std::find(after[k].begin(), after[k].end(), h) != after[k].end()) stay.push_back(h);
      EXPECT_TRUE(std::equal(stay.begin(), stay.end(), r[k].begin())) << lists[k].attr;
    }
    if (round == 0) redone = r;
    else EXPECT_EQ(r, redone) << "redo " << round;
  }
}

TEST_F(TransTest, EachBaseHasItsOwnUndoStep) {
  BdObjectKey a = make("vide");
  MmHandle first = bd_base_current();
  MmHandle second = bd_base_open(0);
  EXPECT_EQ(bd_can_undo(), 0);
  BdObjectKey b = make("vide");
  bd_base_select(first);
  bd_undo_step();
  EXPECT_EQ(bd_obj_is_live(&a), 0);
  bd_base_select(second);
  EXPECT_EQ(bd_obj_is_live(&b), 1);
  EXPECT_EQ(bd_can_undo(), 1);
  bd_base_close(second);
}

TEST_F(TransTest, AnErrorCaughtInsideATransactionRestoresItsDepth) {
  uint32_t steps = bd_work.step_count;
  bd_trans_begin();
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    make("vide");
    err_raise(4242);
  });
  EXPECT_EQ(code, 4242);
  EXPECT_EQ(bd_work.depth, 1);
  bd_trans_end();
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(bd_work.step_count, steps + 1);  // the base still commits
  EXPECT_EQ(extent("vide"), 1u);
  // An error that leaves the outermost level rolls everything back.
  code = err_catch([&] {
    bd_trans_begin();
    make("vide");
    make("vide");
    err_raise(4243);
  });
  EXPECT_EQ(code, 4243);
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(extent("vide"), 1u);
  make("vide");
  EXPECT_EQ(extent("vide"), 2u);
}

TEST_F(TransTest, ResetAbandonsTheTransaction) {
  make("vide");
  bd_trans_begin();
  bd_trans_begin();
  make("vide");
  bd_trans_reset();
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(extent("vide"), 1u);
  EXPECT_EQ(bd_log_is_empty(), 1);
}

}  // namespace

namespace {

// What a transaction deleted comes back whole when it is abandoned, by a
// reset or by an error that leaves it: a later delete and commit work on it.
TEST_F(TransTest, AnAbandonedDeleteLeavesTheObjectWhole) {
  for (bool by_reset : {true, false}) {
    SCOPED_TRACE(by_reset ? "reset" : "error");
    db_test::Model m = build();
    auto abandon = [&](const std::function<void()>& work) {
      if (by_reset) {
        bd_trans_begin();
        work();
        bd_trans_reset();
      } else {
        EXPECT_NE(err_catch([&] {
                    bd_trans_begin();
                    work();
                    err_raise(256);
                  }),
                  0);
      }
    };
    // The entity's delete takes its arc with it.
    abandon([&] { bd_op(bd_detruire, static_cast<const BdValue*>(&m.e[1])); });
    EXPECT_EQ(bd_obj_is_live(&m.e[1]), 1);
    EXPECT_EQ(name_of(m.e[1], "entite"), "e2");
    EXPECT_EQ(extent("entite"), 3u);
    EXPECT_EQ(bd_obj_is_live(&m.arc[1]), 1);
    bd_trans_begin();
    bd_op(bd_detruire, static_cast<const BdValue*>(&m.e[1]));
    EXPECT_EQ(err_catch(bd_trans_end), 0);
    EXPECT_EQ(extent("entite"), 2u);
    bd_trans_begin();
    for (const BdObjectKey* o : {&m.e[0], &m.e[2], &m.modele, &m.projet})
      bd_op(bd_detruire, static_cast<const BdValue*>(o));
    EXPECT_EQ(err_catch(bd_trans_end), 0);
  }
}

}  // namespace
