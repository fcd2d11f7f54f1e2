#include "objectdb/integrity.h"

#include <gtest/gtest.h>

#include <vector>

#include "db_fixture.h"

namespace {

// The cases of the table below reach the helpers through the fixture.
class IntegrityTest : public db_test::ModelTest {
 public:
  using BdTest::attr;
  using DbTest::make;
  using DbTest::write_link;
  using DbTest::write_text;
};

std::vector<uint16_t> codes() {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    out.push_back(v.code);
  }
  return out;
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
