/*
 * Compiles small query programs and checks the rows they give. The opcodes called between
 * bd_prog_begin and bd_prog_end build the program, which then runs through bd_prog_count,
 * bd_prog_first or a cursor that is opened, fetched until it answers 0, and closed. Addresses
 * passed to a run are bound by position to bd_arg(0), bd_arg(1) and so on, as inputs or outputs,
 * while bd_tmp values stay inside the program. Further tests cover failed compiles, schema
 * changes, transactions and the selected base.
 */
#include "objectdb/prog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"

namespace {

using ProgTest = db_test::ModelTest;

TEST_F(ProgTest, AScanReturnsEveryObjectOfTheClassAndAConditionFiltersThem) {
  for (const char* name : {"b", "a", "c", "a"}) write_text(make("texte"), "texte", "contenu", name);
  MmHandle all = 0, named = 0;
  bd_prog_begin(&all);
  bd_op(bd_table, cls("texte"), bd_tmp(0));
  EXPECT_EQ(bd_prog_end(), nullptr);
  EXPECT_EQ(bd_prog_count(all), 4u);

  BdValueRoom a = text_value("a");
  BdValueRoom out{};
  bd_prog_begin(&named);
  bd_op(bd_table, cls("texte"), bd_tmp(0));
  // Inside a program the attribute may be given as a text name, which direct mode refuses.
  bd_op(bd_consulter, bd_tmp(0), "contenu", bd_tmp(1));
  bd_op(bd_eq, bd_tmp(1), bd_arg(0));
  // The destination comes first: the text that passed the condition is copied out to argument 1.
  bd_op(bd_dupl, bd_arg(1), bd_tmp(1));
  bd_prog_end();
  EXPECT_EQ(bd_prog_arg_count(named), 2);
  // a is bound to argument 0, the text to look for, and out to argument 1, which a successful
  // fetch fills. Two of the four objects hold "a", hence two rows.
  BdCursor c = bd_cursor_open(named, &a, &out);
  int rows = 0;
  while (bd_cursor_fetch(c)) {
    ++rows;
    EXPECT_EQ(bd_op(bd_eq, &out, &a), 1);
  }
  EXPECT_EQ(bd_cursor_fetch(c), 0);  // exhausted stays exhausted
  bd_cursor_close(c);
  EXPECT_EQ(rows, 2);
  bd_value_release(&a);
}

TEST_F(ProgTest, JoinsOuterAndReverseJoinsAndBacktrackingGiveTheRightRows) {
  db_test::Model m = build();
  struct Case {
    const char* what;
    bool reverse, outer;
    std::vector<std::string> rows;  // entity name and whether it has a text
  };
  // The model has three entities and e1 alone has a text. The plain join drops e2 and e3; the
  // outer one keeps them with a null text, shown as a minus sign.
  const Case cases[] = {
      {"join", false, false, {"e1+"}},
      {"outer", false, true, {"e1+", "e2-", "e3-"}},
      {"reverse outer", true, true, {"e3-", "e2-", "e1+"}},
  };
  for (const Case& k : cases) {
    MmHandle p = 0;
    BdObjectKey entity{}, text{};
    bd_prog_begin(&p);
    bd_op(bd_join, bd_arg(0), attr("modele", "les_entite"), bd_arg(1));
    // bd_reverse and bd_outer act on the join just before them, so this one must come before the
    // second join is added. It turns the entity order into e3, e2, e1.
    if (k.reverse) bd_op(bd_reverse);
    bd_op(bd_join, bd_arg(1), attr("entite", "le_texte"), bd_arg(2));
    if (k.outer) bd_op(bd_outer);
    bd_prog_end();
    std::vector<std::string> rows;
    BdCursor c = bd_cursor_open(p, &m.modele, &entity, &text);
    while (bd_cursor_fetch(c)) rows.push_back(name_of(entity, "entite") + (text.null ? "-" : "+"));
    bd_cursor_close(c);
    EXPECT_EQ(rows, k.rows) << k.what;
    bd_prog_free(p);
  }
}

TEST_F(ProgTest, AProgramWithoutIteratorsGivesOneRowAndAFalseScanNone) {
  db_test::Model m = build();
  BdValueRoom e2 = text_value("e2"), nobody = text_value("zz");
  BdValueRoom name{};
  MmHandle p = 0;
  bd_prog_begin(&p);
  bd_op(bd_consulter, bd_arg(0), attr("entite", "nom"), bd_tmp(0));
  // With nothing to iterate over, the comparison alone decides between one row and none: e[1] is
  // named e2 and passes, e[0] does not.
  bd_op(bd_eq, bd_tmp(0), bd_arg(1));
  bd_prog_end();
  EXPECT_EQ(bd_prog_first(p, &m.e[1], &e2), 1);
  EXPECT_EQ(bd_prog_first(p, &m.e[0], &e2), 0);
  // bd_continue cuts the branch as soon as the condition fails.
  MmHandle scan = 0;
  bd_prog_begin(&scan);
  bd_op(bd_table, cls("entite"), bd_tmp(0));
  bd_op(bd_consulter, bd_tmp(0), "nom", bd_tmp(1));
  bd_op(bd_eq, bd_tmp(1), bd_arg(0));
  bd_op(bd_continue);
  bd_op(bd_dupl, bd_arg(1), bd_tmp(1));
  bd_prog_end();
  BdCursor c = bd_cursor_open(scan, &nobody, &name);
  EXPECT_EQ(bd_cursor_fetch(c), 0);
  EXPECT_EQ(bd_cursor_fetch(c), 0);
  bd_cursor_close(c);
  EXPECT_EQ(bd_prog_first(scan, &e2, &name), 1);
  EXPECT_EQ(bd_op(bd_eq, &name, &e2), 1);
  bd_value_release(&e2);
  bd_value_release(&nobody);
}

TEST_F(ProgTest, AnOpenProgramIsClonedSoNestedLoopsOverItWork) {
  db_test::Model m = build();
  MmHandle p = 0;
  bd_prog_begin(&p);
  bd_op(bd_join, bd_arg(0), attr("modele", "les_entite"), bd_arg(1));
  bd_prog_end();
  BdObjectKey outer{}, inner{};
  int pairs = 0;
  BdCursor a = bd_cursor_open(p, &m.modele, &outer);
  while (bd_cursor_fetch(a)) {
    BdCursor b = bd_cursor_open(p, &m.modele, &inner);
    // The program is already running for a, so b gets a handle of its own. Sharing the run state
    // would let the inner loop disturb the outer one; kept apart, they give 3 times 3 pairs.
    EXPECT_NE(b, a);
    while (bd_cursor_fetch(b)) ++pairs;
    bd_cursor_close(b);  // frees the clone
  }
  bd_cursor_close(a);
  EXPECT_EQ(pairs, 9);
  // A run without the arguments the program reads is refused, not run on garbage.
  EXPECT_EQ(err_catch([&] { bd_prog_count(p); }), BD_ERR_PROGRAM);
  EXPECT_EQ(bd_prog_first(p, &m.modele, &inner), 1);  // and the program is still good
}

TEST_F(ProgTest, AFailedCompileLeavesNoProgramAndAnUnbalancedOneRaises256) {
  static MmHandle p = 0;
  ErrCode code = err_catch([&] {
    bd_prog_begin(&p);
    bd_op(bd_table, cls("entite"), bd_tmp(0));
    bd_op(bd_consulter, bd_tmp(7), "nom", bd_tmp(1));  // temporary 7 was never an output
  });
  EXPECT_EQ(code, BD_ERR_PROGRAM);
  EXPECT_EQ(p, 0u);
  // A handle of 0 counts as stale, so a caller that tests for staleness before a run also learns
  // that the compile failed.
  EXPECT_EQ(bd_prog_stale(p), 1);
  EXPECT_EQ(bd_prog_building(), 0);
  code = err_catch([&] {
    bd_prog_begin(&p);
    // One comparison may end a program, as in the name test above; two in a row with nothing
    // between them are refused.
    bd_op(bd_eq, bd_arg(0), bd_arg(1));
    bd_op(bd_eq, bd_arg(0), bd_arg(1));
    bd_prog_end();
  });
  EXPECT_EQ(code, BD_ERR_PROGRAM);
  EXPECT_EQ(p, 0u);
  // An error raised by the caller's own code between begin and end drops it too.
  code = err_catch([&] {
    bd_prog_begin(&p);
    bd_op(bd_table, cls("entite"), bd_tmp(0));
    err_raise(1234);
  });
  EXPECT_EQ(code, 1234);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(bd_prog_building(), 0);
}

TEST_F(ProgTest, AProgramCompiledUnderAnotherSchemaIsStale) {
  MmHandle p = 0;
  EXPECT_EQ(bd_prog_stale(p), 1);
  bd_prog_begin(&p);
  bd_op(bd_table, cls("entite"), bd_tmp(0));
  bd_prog_end();
  EXPECT_EQ(bd_prog_stale(p), 0);
  MmHandle other = res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  EXPECT_EQ(bd_prog_stale(p), 1);  // and freed
  EXPECT_NE(bd_test::handle_gone(p), 0);
  // The fixture's schema is selected again before the other is unloaded, so the current schema is
  // never the one being removed.
  res_image_select(schema_);
  res_image_unload(other);
}

TEST_F(ProgTest, AWritingOneShotProgramRunsInOneTransactionAtItsEnd) {
  for (int i = 0; i < 3; ++i) make("vide");
  uint32_t steps = bd_work.step_count;
  // With no address for a handle, the program is run by bd_prog_end itself. The three deletions
  // share one transaction and so add one step, not three.
  bd_prog_begin(nullptr);
  bd_op(bd_table, cls("vide"), bd_tmp(0));
  bd_op(bd_detruire, bd_tmp(0));
  EXPECT_EQ(bd_prog_end(), nullptr);
  EXPECT_EQ(extent("vide"), 0u);
  EXPECT_EQ(bd_work.step_count, steps + 1);
  EXPECT_EQ(bd_work.depth, 0);
}

TEST_F(ProgTest, AFetchSelectsTheBaseItsCursorOpenedOn) {
  make("vide");
  MmHandle first = bd_base_current();
  BdObjectKey o{};
  // The ready-made scan takes the class as argument 0 and returns the object in argument 1.
  BdCursor c = bd_cursor_open(bd_generic_table, static_cast<const MetaClassRecord*>(cls("vide")), &o);
  MmHandle second = bd_base_open(0);
  EXPECT_EQ(bd_base_current(), second);
  EXPECT_EQ(bd_cursor_fetch(c), 1);
  EXPECT_EQ(bd_base_current(), first);
  bd_cursor_close(c);
  bd_base_close(second);
}

}  // namespace
