// The Select dialog: the kinds' rules as a table, selecting by kind with
// an attribute test through a link (adding to the selection, never a hidden
// object, in one undo step), and the dialog itself.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagram/diag.h"
#include "objectdb/meta.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/diagram/diag_fixture.h"
#include "foundation/arr.h"
#include "windowing/dlg.h"

namespace shell_test {
namespace {

TEST(SelectKinds, ARuleNamesAClassAndPerhapsAnAttributeTest) {
  struct Case {
    const char* rule;
    bool ok;
    uint32_t cls, attribute, second;
    int32_t value;
  };
  const Case cases[] = {
      {"74000", true, 74000, 0, 0, 0},
      {"74100 2 7", true, 74100, 2, 0, 7},
      {"74100 2 2 3", true, 74100, 2, 2, 3},
      {"74100 2", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"figure", false, 0, 0, 0, 0},
      {"0", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DiagSelectKind k{};
    EXPECT_EQ(diag_select_parse(c.rule, &k), c.ok) << c.rule;
    if (!c.ok) continue;
    EXPECT_EQ(k.class_code, c.cls) << c.rule;
    EXPECT_EQ(k.attribute, c.attribute) << c.rule;
    EXPECT_EQ(k.second_attribute, c.second) << c.rule;
    EXPECT_EQ(k.value, c.value) << c.rule;
  }
}

class Select : public Editor {};

TEST_F(Select, AKindJoinsTheSelectionButNeverAHiddenObject) {
  start();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  BdObjectKey oval = add_figure(RG_FIGURE_ELLIPSE, GeoRect{10000, -4000, 13000, -1000});
  BdObjectKey oval2 = add_figure(RG_FIGURE_ELLIPSE, GeoRect{14000, -4000, 17000, -1000});
  BdObjectKey hidden_oval = add_figure(RG_FIGURE_ELLIPSE, GeoRect{6000, -9000, 9000, -6000});
  set_selected({oval, oval2, hidden_oval}, false);
  set_selected({rect}, true);
  {
    ShellBaseScope scope(view()->base);
    bd_trans_begin();
    shell_write_bool(&hidden_oval, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  // The figures whose figure is an ellipse: rg_figure, through le_figure, categorie 2.
  const MetaClassRecord* rg = bd_class_by_name("rg_figure");
  const MetaClassRecord* figure = bd_class_by_name("figure");
  DiagSelectKind ellipses{};
  std::string rule = std::to_string(rg->code()) + " " +
                     std::to_string(bd_class_attr_by_name(rg, "le_figure")->code()) + " " +
                     std::to_string(bd_class_attr_by_name(figure, "categorie")->code()) + " 2";
  ASSERT_TRUE(diag_select_parse(rule.c_str(), &ellipses));
  {
    ShellBaseScope scope(view()->base);
    bd_trans_begin();
    diag_select_kind(view(), ellipses);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  EXPECT_TRUE(selected(rect)) << "what was selected stays";
  EXPECT_TRUE(selected(oval));
  EXPECT_TRUE(selected(oval2));
  EXPECT_FALSE(selected(hidden_oval));
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(selected(rect));
  EXPECT_FALSE(selected(oval) || selected(oval2));
}

TEST_F(Select, TheDialogListsTheModulesKindsAndOkWithoutARowChangesNothing) {
  start();
  BdObjectKey rect = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  uint16_t n = 0;
  MmHandle kinds = diag_select_kinds_build(&n);
  ASSERT_EQ(n, 5u);
  DiagSelectKind first{};
  arr_get(kinds, 0, &first, 1);
  EXPECT_STREQ(first.label, "Entities");
  EXPECT_EQ(first.class_code, 74000u);
  arr_destroy(kinds);
  win_activate(view()->window);
  driver->settle();
  pl::PostMessage(win_frame(), pl::WM_COMMAND, 777, 0);
  driver->settle();
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_EQ(text_of(dialog), "Select");
  press(1);
  EXPECT_NE(pl::GetActiveWindow(), dialog);
  EXPECT_TRUE(selected(rect));
}

}  // namespace
}  // namespace shell_test
