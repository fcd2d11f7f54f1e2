// Dragging the selection onto an object, through the merge's tests: the
// dragged objects must share the link of a listed kind and the target must be
// an unselected object of that kind with the same value; the default action
// hands each dragged object to the function and deletes its representation,
// in one undo step. Presses reach the merge in place of the pointer tool.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "diagram/diag.h"
#include "objectdb/trans.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "screens/ecran_tables.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_merged;  // (target kind, dragged kind)
DiagDragKind g_kinds[2];
uint16_t g_kind_count = 0;

void record_merge(const BdObjectKey* target, const BdObjectKey* dragged) {
  g_merged.emplace_back(bd_key_handle(target), bd_key_handle(dragged));
}

void merge_tool(MdocView* view, GeoPoint point, uint16_t etat) {
  diag_drag_merge(view, point, etat, g_kinds, g_kind_count);
}

class Merge : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start_active();
    g_merged.clear();
  }
  StandIn<DiagToolRoutine> pointer_{diag_pointer_tool_hook, merge_tool};
  // Figures of one model share their le_repres_quills: the link of the table.
  void kinds(const char* first_class) {
    g_kinds[0] = DiagDragKind{bd_class_by_name(first_class),
                              bd_class_attr_by_name(bd_class_by_name(first_class), "le_repres_quills"),
                              record_merge, nullptr};
    g_kind_count = 1;
  }
};

constexpr GeoRect kA{6000, -4000, 9000, -1000}, kB{10000, -4000, 13000, -1000}, kT{14000, -8000, 18000, -5000};

TEST_F(Merge, TwoDraggedObjectsMergeIntoAnUnselectedOneOfTheirKind) {
  kinds("rg_figure");
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), b = add_figure(RG_FIGURE_RECTANGLE, kB),
              t = add_figure(RG_FIGURE_RECTANGLE, kT);
  BdObjectKey ka = kind_of(a), kb = kind_of(b), kt = kind_of(t);
  set_selected({a, b}, true);
  set_selected({t}, false);
  unsigned beeps = driver->beeps();
  drag_world(GeoPoint{kA.x1, -2500}, GeoPoint{kT.x1, -6500});
  EXPECT_EQ(driver->beeps(), beeps);
  ASSERT_EQ(g_merged.size(), 2u);
  for (const auto& [target, dragged] : g_merged) {
    EXPECT_EQ(target, bd_key_handle(&kt));
    EXPECT_TRUE(dragged == bd_key_handle(&ka) || dragged == bd_key_handle(&kb));
  }
  std::vector<BdObjectKey> left = reps();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(bd_key_handle(&left[0]), bd_key_handle(&t));
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(reps().size(), 3u) << "the merge is one step";
}

TEST_F(Merge, ASelectedTargetOrAKindNotListedBeeps) {
  kinds("rg_figure");
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA), t = add_figure(RG_FIGURE_RECTANGLE, kT);
  set_selected({a, t}, true);
  unsigned beeps = driver->beeps();
  drag_world(GeoPoint{kA.x1, -2500}, GeoPoint{kT.x1, -6500});
  EXPECT_EQ(driver->beeps(), beeps + 1) << "selected objects are never targets";
  EXPECT_EQ(reps().size(), 2u);
  kinds("rg_entite");
  drag_world(GeoPoint{kA.x1, -2500}, GeoPoint{kT.x1, -6500});
  EXPECT_EQ(driver->beeps(), beeps + 2) << "the start test refuses the press";
  EXPECT_TRUE(g_merged.empty());
  EXPECT_TRUE(geo_rect_equal(surface(a), kA));
}

TEST_F(Merge, AShiftPressOnTheOnlySelectedObjectDeselectsItAndStartsNoDrag) {
  kinds("rg_figure");
  BdObjectKey a = add_figure(RG_FIGURE_RECTANGLE, kA);
  add_figure(RG_FIGURE_RECTANGLE, kT);
  set_selected({a}, true);
  unsigned beeps = driver->beeps();
  drag_world(GeoPoint{kA.x1, -2500}, GeoPoint{kT.x1, -6500}, pl::kShift);
  EXPECT_FALSE(selected(a));
  EXPECT_EQ(driver->beeps(), beeps);
  EXPECT_EQ(reps().size(), 2u);
}

TEST(DragOutline, AFlatSelectionIsOutlinedTwoHundredUnitsTall) {
  GeoRect line = diag_drag_visible_outline(GeoRect{1000, -500, 5000, -500});
  EXPECT_EQ(line.y2 - line.y1, 200);
  EXPECT_EQ(line.x2 - line.x1, 4000);
  GeoRect point = diag_drag_visible_outline(GeoRect{1000, -500, 1000, -500});
  EXPECT_EQ(point.x2 - point.x1, 200);
}


// The comment tool's screen opens on the comment page of the block it is
// given, owned by the diagram's window; nothing opens for no object.
TEST_F(Editor, TheCommentPageOpensOnTheBlocksCommentPage) {
  start_active();
  EcranScreen* screen = ecran_screen_by_name("e53modele");
  ASSERT_NE(screen, nullptr);
  EcranBlock* block = ecran_block_by_name(screen, "t53repres_quills");
  ASSERT_NE(block, nullptr);
  BdObjectKey none{};
  none.null = 1;
  pl::HWND before = pl::GetActiveWindow();
  diag_open_comment_page(view(), &none, block);
  driver->settle();
  EXPECT_EQ(pl::GetActiveWindow(), before);
  {
    ShellBaseScope scope(view()->base);
    diag_open_comment_page(view(), &view()->repres_key, block);
  }
  driver->settle();
  EcranPage* page = ecran_window_page(pl::GetActiveWindow());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->dialog(), 6002);
  EXPECT_EQ(page->screen(), screen);
}

}  // namespace
}  // namespace shell_test
