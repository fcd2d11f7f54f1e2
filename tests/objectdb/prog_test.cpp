#include "objectdb/prog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db_fixture.h"

namespace {

using ProgTest = db_test::DbTest;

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
  bd_op(bd_consulter, bd_tmp(0), "contenu", bd_tmp(1));
  bd_op(bd_eq, bd_tmp(1), bd_arg(0));
  bd_op(bd_dupl, bd_arg(1), bd_tmp(1));
  bd_prog_end();
  EXPECT_EQ(bd_prog_arg_count(named), 2);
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

}  // namespace
