#include "objectdb/integrity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "foundation/arr.h"
#include "objectdb/key.h"

namespace {

// The cases of the table below reach the helpers through the fixture.
class IntegrityTest : public db_test::ModelTest {
 public:
  using BdTest::attr;
  using DbTest::make;
  using DbTest::write_link;
  using DbTest::write_text;
};

// One field of every entry of the list, in order.
template <class F>
auto listed(F field) {
  std::vector<decltype(field(BdViolation{}))> out;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    out.push_back(field(v));
  }
  return out;
}
std::vector<uint16_t> codes() {
  return listed([](const BdViolation& v) { return v.code; });
}

TEST_F(IntegrityTest, EachRuleIsRecordedAndTheCommitRollsBackWith272) {
  struct Case {
    const char* what;
    void (*work)(IntegrityTest* t);
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {"a null value that may not be null",
       [](IntegrityTest* t) {
         MetaAttributeRecord* contenu = t->attr("texte", "contenu");
         contenu->field[meta_field<META_T_ATTRIBUTE, 12>()].number = BD_ATTR_NOT_NULL;
         t->make("texte");
       },
       {BD_VIOL_NULL}},
      {"a mandatory link never set", [](IntegrityTest* t) { t->make("mot"); }, {BD_VIOL_MIN}},
      {"more related objects than the maximum",
       [](IntegrityTest* t) {
         BdObjectKey p = t->make("projet");
         t->write_text(p, "projet", "nom", "Q");
         BdObjectKey m = t->make("modele");
         t->write_link(m, "modele", "le_projet", p);
         for (int i = 0; i < 2; ++i) t->write_link(t->make("note"), "note", "le_modele", m);
       },
       {BD_VIOL_MAX}},
      {"a duplicate identifier",
       [](IntegrityTest* t) {
         t->write_text(t->make("projet"), "projet", "nom", "X");
         t->write_text(t->make("projet"), "projet", "nom", "x");
       },
       {BD_VIOL_DUPLICATE}},
  };
  for (const Case& c : cases) {
    const std::string before = dump();
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      c.work(this);
      bd_trans_end();
    });
    EXPECT_EQ(code, BD_ERR_VIOLATIONS) << c.what;
    EXPECT_EQ(codes(), c.codes) << c.what;
    EXPECT_EQ(bd_work.depth, 0) << c.what;
    EXPECT_EQ(dump(), before) << c.what;  // rolled back
  }
  attr("texte", "contenu")->field[meta_field<META_T_ATTRIBUTE, 12>()].number = 0;
  make("vide");  // the next outermost begin frees the list
  EXPECT_EQ(bd_violation_count(), 0u);
}

int g_repairs = 0;

void repair(uint32_t) {
  ++g_repairs;
  while (bd_violation_count()) {
    BdViolation v;
    bd_violation_get(0, &v);
    if (v.code == BD_VIOL_DUPLICATE) {
      BdValueRoom name{};
      MmHandle h = val_text_new("y");
      bd_value_set(&name, VAL_NOCASE, &h);
      bd_op(bd_modifier, &v.object, bd_class_attr_by_name(v.cls, "nom"), &name);
    }
    bd_violation_remove(v.sequence);
  }
}

TEST_F(IntegrityTest, AnArmedRepairActionRunsFirstAndTheCommitGoesThrough) {
  g_repairs = 0;
  bd_trans_begin();
  write_text(make("projet"), "projet", "nom", "X");
  write_text(make("projet"), "projet", "nom", "x");
  bd_deferred_action = repair;
  bd_deferred_arg = 7;
  bd_trans_end();
  EXPECT_EQ(g_repairs, 1);
  EXPECT_EQ(bd_violation_count(), 0u);
  EXPECT_EQ(extent("projet"), 2u);
  EXPECT_EQ(bd_deferred_action, nullptr);
}

void raise_999(BdTriggerEvent*) { err_raise(999); }

// A commit refused for a duplicate among the new objects a long index list
// gathers takes them all out of the list again, which keeps its order.
TEST_F(IntegrityTest, ARefusedCommitTakesGatheredInsertionsOutOfALongList) {
  const MetaKeyRecord* id = bd_class_identifier(cls("projet"));
  auto index = [&] {
    bool list = false;
    MmHandle content = bd_slot_content(0, cls("projet"), id->slot_offset(), &list);
    std::vector<MmHandle> out(content && list ? arr_count(content) : 0);
    if (!out.empty()) arr_get(content, 0, out.data(), static_cast<uint32_t>(out.size()));
    return out;
  };
  auto projects = [&](const char* prefix, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      write_text(make("projet"), "projet", "nom", (prefix + std::to_string(i)).c_str());
  };
  ASSERT_EQ(err_catch([&] {
              bd_trans_begin();
              projects("p", 1100);
              bd_trans_end();
            }),
            0);
  std::vector<MmHandle> before = index();
  ASSERT_EQ(before.size(), 1100u);
  const std::string dumped = dump();
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    projects("q", 40);
    write_text(make("projet"), "projet", "nom", "p7");
    bd_trans_end();
  });
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  EXPECT_EQ(bd_key_pending_lists, 0u);
  EXPECT_EQ(index(), before);
  EXPECT_EQ(dump(), dumped);
}

TEST_F(IntegrityTest, ATriggerThatRaisesRollsTheWholeTransactionBack) {
  db_test::Model m = build();
  const std::string before = dump();
  BdTriggerLists lists;
  const MetaClassRecord* texte = cls("texte");
  lists.classes = &texte;
  lists.class_count = 1;
  bd_trigger_add(BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_FIRST_PASS, raise_999, lists);
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    write_text(m.e[0], "entite", "nom", "changed");
    make("texte");
    bd_trans_end();
  });
  EXPECT_EQ(code, 999);
  EXPECT_EQ(bd_work.depth, 0);
  EXPECT_EQ(bd_in_commit, 0);
  EXPECT_EQ(dump(), before);
}

}  // namespace

namespace {

// Many entities of one name in one model: every one after the first is a
// duplicate of the identifier, whose parts name the model, and the model
// they all name stays as it was.
TEST_F(IntegrityTest, EveryDuplicateUnderOneOwnerIsRecordedAndTheOwnerHeldByNone) {
  constexpr uint32_t kDuplicates = 300;
  bd_trans_begin();
  BdObjectKey p = make("projet");
  write_text(p, "projet", "nom", "P");
  BdObjectKey owner = make("modele");
  write_text(owner, "modele", "nom", "M");
  write_link(owner, "modele", "le_projet", p);
  bd_trans_end();
  const uint16_t refs = mm_ref_count(bd_key_handle(&owner));
  const std::string before = dump();
  std::vector<MmHandle> entities;
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    for (uint32_t i = 0; i <= kDuplicates; ++i) {
      BdObjectKey e = make("entite");
      write_text(e, "entite", "nom", "E");
      write_link(e, "entite", "le_modele", owner);
      write_link(make("arc"), "arc", "l_entite", e);
      entities.push_back(bd_key_handle(&e));
    }
    bd_trans_end();
  });
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  ASSERT_EQ(bd_violation_count(), kDuplicates);
  std::vector<MmHandle> named;
  for (uint32_t i = 0; i < kDuplicates; ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    EXPECT_EQ(v.code, BD_VIOL_DUPLICATE);
    EXPECT_EQ(v.key, bd_class_identifier(cls("entite")));
    EXPECT_NE(bd_key_handle(&v.object), bd_key_handle(&v.other));
    EXPECT_NE(v.object_values, 0u);
    EXPECT_NE(v.other_values, 0u);
    EXPECT_NE(v.key_values, 0u);
    named.push_back(bd_key_handle(&v.object));
  }
  // Each entity but one is named once as the duplicate.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end());
  for (MmHandle h : named) EXPECT_NE(std::find(entities.begin(), entities.end(), h), entities.end());
  EXPECT_EQ(dump(), before);
  // Rolled back out of the owner's index as well.
  BdValueRoom name = text_value("E");
  BdObjectKey found{};
  EXPECT_EQ(bd_find_by_key(&owner, bd_class_identifier(cls("entite")), &found, &name), 0);
  bd_value_release(&name);
  EXPECT_EQ(mm_ref_count(bd_key_handle(&owner)), refs);
  make("vide");  // frees the list
  EXPECT_EQ(mm_ref_count(bd_key_handle(&owner)), refs);
}

}  // namespace

namespace {

std::vector<uint32_t> values_listed() {
  return listed([](const BdViolation& v) { return v.value; });
}

// Entries removed one by one, from the middle, the front and the end, in
// any order: the list keeps the others in order, sequences go on from the
// last entry, and the list goes when its last entry does.
TEST_F(IntegrityTest, ViolationsRemovedOneByOneLeaveTheOthersInOrder) {
  constexpr uint32_t kEntries = 3000;
  BdObjectKey p = make("projet");
  write_text(p, "projet", "nom", "P");
  bd_trans_begin();
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < kEntries; ++i) {
    EXPECT_EQ(bd_violation_add(8020, &p, cls("projet"), nullptr, nullptr, nullptr, i, nullptr), i);
    expected.push_back(i);
  }
  BdViolation first;
  bd_violation_get(0, &first);
  const uint32_t base_sequence = first.sequence;
  auto remove_value = [&](uint32_t value) {
    bd_violation_remove(base_sequence + value);
    expected.erase(std::find(expected.begin(), expected.end(), value));
  };
  for (uint32_t i = 1; i < kEntries; i += 2) remove_value(i);  // every other one
  EXPECT_EQ(values_listed(), expected);
  remove_value(kEntries - 2);                                  // the last one
  bd_violation_remove(base_sequence + 1);                      // already gone: nothing
  EXPECT_EQ(values_listed(), expected);
  // The next sequence follows the last entry's.
  bd_violation_add(8020, &p, cls("projet"), nullptr, nullptr, nullptr, 7777, nullptr);
  expected.push_back(7777);
  BdViolation last;
  bd_violation_get(bd_violation_count() - 1, &last);
  EXPECT_EQ(last.sequence, base_sequence + kEntries - 3);
  for (uint32_t i = 0; i < 500; ++i) {                         // from the front
    BdViolation v;
    bd_violation_get(0, &v);
    bd_violation_remove(v.sequence);
    expected.erase(expected.begin());
  }
  EXPECT_EQ(values_listed(), expected);
  EXPECT_EQ(bd_violation_count(), expected.size());
  while (bd_violation_count()) {
    BdViolation v;
    bd_violation_get(bd_violation_count() / 2, &v);
    bd_violation_remove(v.sequence);
  }
  EXPECT_EQ(bd_work.violations, 0u);
  bd_trans_end();
}

// A base closed after a commit that left violations takes its list and the
// blocks of identifier values with it.
TEST_F(IntegrityTest, ClosingABaseFreesItsViolationList) {
  MmHandle first = bd_base_current();
  MmHandle other = bd_base_open(0);
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    write_text(make("projet"), "projet", "nom", "X");
    write_text(make("projet"), "projet", "nom", "x");
    bd_trans_end();
  });
  ASSERT_EQ(code, BD_ERR_VIOLATIONS);
  ASSERT_EQ(bd_violation_count(), 1u);
  BdViolation v;
  bd_violation_get(0, &v);
  const MmHandle held[] = {bd_work.violations, v.object_values, v.other_values, v.key_values};
  bd_base_close(other);
  EXPECT_EQ(bd_base_current(), first);
  for (MmHandle h : held) EXPECT_EQ(err_catch([&] { mm_size(h); }), MM_ERR_BAD_HANDLE);
}

}  // namespace
