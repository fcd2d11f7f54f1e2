// Zoom, pages and scrolling: the zoom ladder and the fit ratio as tables,
// the port kept inside the drawing, pages added when the page shrinks and
// held within the largest drawing; in the program, the new model's window
// showing its drawing, the zoom commands with their menu state and undo,
// and the scroll bars.

#include <gtest/gtest.h>

#include <limits>

#include "diagram/diag.h"
#include "objectdb/trans.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

// Checks the view's geometry in two layers. The first tests call the pure functions for zoom, fit
// ratio, port and page count with hand-worked numbers and need no program. The Zoom tests then
// drive a running program through menu commands, scroll events and transactions, and compare the
// port stored in the diagram with the view's fields and its graphics port. World y is 0 at the top
// of the drawing and negative below it, so y2 is a port's upper edge. After each action they let
// the driver settle before reading any result.
struct ZoomCase {
  const char* name;
  uint16_t command;
  // A ratio of world units to window units, so a larger value shows more of the drawing: 2/1
  // covers twice the width of 1/1.
  int32_t zoom[2];
  int32_t fit[2];
  // 1 when the command changes the zoom, 0 when it is refused; the menu greying tested further
  // down follows the same limits.
  uint16_t taken;
  // Compared only when the command is taken; in refused rows it merely repeats the current zoom.
  int32_t next[2];
};

// Reduce doubles the ratio but stops at the fit, so from 4 with a fit of 6 it gives 6 and not 8.
// Enlarge from a fit that is no power of two drops to the next lower power, 6 to 4, and then
// halves down to 1.
TEST(ZoomLadder, EachCommandClimbsOrRefusesAtItsLimit) {
  const ZoomCase cases[] = {
      {"reduce from normal", DIAG_ZOOM_REDUCE, {1, 1}, {6, 1}, 1, {2, 1}},
      {"reduce again", DIAG_ZOOM_REDUCE, {2, 1}, {6, 1}, 1, {4, 1}},
      {"reduce reaches the fit exactly", DIAG_ZOOM_REDUCE, {4, 1}, {6, 1}, 1, {6, 1}},
      {"reduce at fit", DIAG_ZOOM_REDUCE, {6, 1}, {6, 1}, 0, {6, 1}},
      {"enlarge from fit goes through the power of two", DIAG_ZOOM_ENLARGE, {6, 1}, {6, 1}, 1, {4, 1}},
      {"enlarge", DIAG_ZOOM_ENLARGE, {4, 1}, {6, 1}, 1, {2, 1}},
      {"enlarge to normal", DIAG_ZOOM_ENLARGE, {2, 1}, {6, 1}, 1, {1, 1}},
      {"enlarge at normal", DIAG_ZOOM_ENLARGE, {1, 1}, {6, 1}, 0, {1, 1}},
      {"normal size", DIAG_ZOOM_NORMAL, {4, 1}, {6, 1}, 1, {1, 1}},
      {"normal size at normal", DIAG_ZOOM_NORMAL, {1, 1}, {6, 1}, 0, {1, 1}},
      {"reduce to fit", DIAG_ZOOM_FIT, {2, 1}, {6, 1}, 1, {6, 1}},
      {"reduce to fit at fit", DIAG_ZOOM_FIT, {6, 1}, {6, 1}, 0, {6, 1}},
      {"a small drawing: fit is normal, reduce refused", DIAG_ZOOM_REDUCE, {1, 1}, {1, 1}, 0, {1, 1}},
      {"a small drawing: enlarge refused", DIAG_ZOOM_ENLARGE, {1, 1}, {1, 1}, 0, {1, 1}},
      {"a zero denominator counts as 1", DIAG_ZOOM_REDUCE, {1, 0}, {6, 1}, 1, {2, 1}},
  };
  for (const ZoomCase& c : cases) {
    int32_t out[2] = {-1, -1};
    EXPECT_EQ(diag_zoom_next(c.command, c.zoom, c.fit, out), c.taken) << c.name;
    // A refused command promises nothing about out, so its contents are not examined.
    if (!c.taken) continue;
    EXPECT_EQ(out[0], c.next[0]) << c.name;
    EXPECT_EQ(out[1], c.next[1]) << c.name;
  }
}

struct FitCase {
  const char* name;
  // Index 0 is across and 1 is down. Lengths are in hundredths of a millimetre, so 10000 is 10 cm;
  // pages is a count.
  int32_t page[2], pages[2], visible[2];
  int32_t fit;
};

// Each axis divides the drawing's length by the visible length and rounds up, and the larger
// result wins. Two letter pages across make 43180, which over 10000 gives 5, while 27940 over
// 10000 gives only 3. A visible width of 0 divides as 1, hence 21590. With 1000 x 1000 pages the
// largest drawing size caps the length first, giving 682 where the plain product would give 21590.
TEST(FitRatio, TheLargerCeilingOfTheTwoAxesAtLeastOne) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const FitCase cases[] = {
      {"letter page in a 10 cm window", {21590, 27940}, {1, 1}, {10000, 10000}, 3},
      {"two pages across", {21590, 27940}, {2, 1}, {10000, 10000}, 5},
      {"smaller than the window", {21590, 27940}, {1, 1}, {30000, 30000}, 1},
      {"exact fit", {20000, 10000}, {1, 1}, {10000, 10000}, 2},
      {"a minimised window (no width)", {21590, 27940}, {1, 1}, {0, 1000}, 21590},
      {"a zero page", {0, 0}, {1, 1}, {1000, 1000}, 1},
      {"pages x page worked without overflow", {kMax, kMax}, {kMax, kMax}, {1000, 1000}, 2147484},
      {"many pages held within the largest drawing", {21590, 27940}, {1000, 1000}, {1000, 1000}, 682},
  };
  for (const FitCase& c : cases) {
    int32_t fit[2] = {};
    diag_fit_ratio(fit, c.page, c.pages, c.visible);
    EXPECT_EQ(fit[0], c.fit) << c.name;
    EXPECT_EQ(fit[1], 1) << c.name;
  }
  // The common divisor is 6, and the sign stays on the numerator.
  int32_t pair[2] = {-12, 18};
  diag_reduce_fraction(pair);
  EXPECT_EQ(pair[0], -2);
  EXPECT_EQ(pair[1], 3);
}

TEST(Port, NeverShowsLeftOfOrAboveTheDrawing) {
  const int32_t page[2] = {21590, 27940}, pages[2] = {2, 1}, normal[2] = {1, 1};
  // At normal size the port is exactly this large; the drawing of 2 x 1 pages is 43180 x 27940.
  const int32_t visible[2] = {10000, 8000};
  struct Case {
    const char* name;
    GeoRect centre;
    GeoRect expected;
  };
  // The port is first laid evenly round the centre and then pushed back inside. Round (0, 0) it
  // would start at x -5000 and reach up to y 4000, so it moves to x1 = 0 and y2 = 0. At the far
  // corner its right and bottom edges stop at 43180 and -27940.
  const Case cases[] = {
      {"centred near the top-left corner", {0, 0, 0, 0}, {0, -8000, 10000, 0}},
      {"centred beyond the bottom-right corner", {90000, -90000, 90000, -90000}, {33180, -27940, 43180, -19940}},
      {"centred inside", {20000, -14000, 20000, -14000}, {15000, -18000, 25000, -10000}},
  };
  for (const Case& c : cases) {
    GeoRect r = diag_port_for(&c.centre, GeoRect{}, page, pages, visible, normal);
    EXPECT_TRUE(geo_rect_equal(r, c.expected)) << c.name << ": " << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
  }
  // Reduced 8 times the drawing is narrower than the window: the whole width shows.
  const int32_t reduced[2] = {8, 1};
  GeoRect centre{40000, -10000, 40000, -10000};
  // The port is 8 x 10000 = 80000 wide against a drawing of 43180. Both edges cannot be kept
  // inside, so the left and top edges take precedence and the port runs past the right.
  GeoRect r = diag_port_for(&centre, GeoRect{}, page, pages, visible, reduced);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.y2, 0);
  EXPECT_EQ(r.x2, 80000);
  // Without a centre the top-left corner stays.
  GeoRect kept = diag_port_for(nullptr, GeoRect{5000, -9000, 15000, -1000}, page, pages, visible, normal);
  EXPECT_TRUE(geo_rect_equal(kept, GeoRect{5000, -9000, 15000, -1000}));
}

// Pages are added only when the page shrinks and the objects no longer fit. The count then covers
// the whole old drawing, not just the objects: at the largest size, objects 680000 wide need 680
// pages of 1000, yet 682 are expected. In the first row the old page is wider than the new one,
// but the objects fit, so nothing changes.
TEST(Pages, AShrunkPageAddsPagesAndTheDrawingStaysWithinItsLargestSize) {
  struct Case {
    const char* name;
    GeoRect objects;
    int32_t old_page[2], new_page[2], pages[2];
    uint16_t changed;
    int32_t expected[2];
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {"objects still fit", {0, -10000, 10000, 0}, {21590, 27940}, {20000, 20000}, {1, 1}, 0, {1, 1}},
      {"objects beyond the smaller page", {0, -27000, 21000, 0}, {21590, 27940}, {10000, 10000}, {1, 1}, 1, {3, 3}},
      {"2 x 1 pages keep their width", {0, -5000, 40000, 0}, {21590, 27940}, {15000, 27940}, {2, 1}, 1, {3, 1}},
      {"held at the largest drawing", {0, -500000, 680000, 0}, {kMax, kMax}, {1000, 1000}, {1, 1}, 1, {682, 516}},
      {"a zero new page counts as 1", {0, -10, 10, 0}, {1, 1}, {0, 0}, {1, 1}, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    int32_t pages[2] = {c.pages[0], c.pages[1]};
    EXPECT_EQ(diag_fit_pages(c.objects, 1, c.old_page, c.new_page, pages), c.changed) << c.name;
    EXPECT_EQ(pages[0], c.expected[0]) << c.name;
    EXPECT_EQ(pages[1], c.expected[1]) << c.name;
  }
  // The product is capped at the largest drawing, but a single page longer than that is kept
  // whole, as the next line shows. A zero page length and a negative count both act as 1.
  EXPECT_EQ(diag_drawing_length(21590, 100, RG_MAX_DRAWING_X), RG_MAX_DRAWING_X);
  EXPECT_EQ(diag_drawing_length(kMax, kMax, RG_MAX_DRAWING_X), kMax);
  EXPECT_EQ(diag_drawing_length(0, -5, RG_MAX_DRAWING_X), 1);
}

class Zoom : public Editor {
 protected:
  int32_t zoom_num() { return view()->zoom[0]; }
  // Reads the port stored in the diagram object, which undo and saving work on, as distinct from
  // the live window rectangle of the graphics port.
  GeoRect port_attr() {
    GeoRect r{};
    shell_read_rect(&view()->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "port"), &r);
    return r;
  }
};

TEST_F(Zoom, TheNewModelsWindowShowsItsDrawingFromTheTopLeftCorner) {
  start();
  MdocView* v = view();
  EXPECT_EQ(v->geometry_pending, 0);
  EXPECT_EQ(v->pages[0], 1);
  EXPECT_EQ(v->pages[1], 1);
  EXPECT_TRUE(geo_rect_equal(v->extent, GeoRect{0, -v->page_size[1], v->page_size[0], 0}));
  GeoRect port = port_attr();
  EXPECT_EQ(port.x1, 0);
  EXPECT_EQ(port.y2, 0);
  EXPECT_EQ(port.x2 - port.x1, v->visible_size[0]);
  EXPECT_TRUE(geo_rect_equal(gp_get_window_rect(v->port), port));
  // The hit tolerance is in world units, so it grows with the zoom ratio: 67 here becomes 134 at
  // 2/1 in the next test.
  EXPECT_EQ(v->hit_tol[0], 67);
}

TEST_F(Zoom, TheCommandsClimbTheLadderWithTheirMenuStateAndUndo) {
  start();
  MdocView* v = view();
  win_activate(v->window);
  driver->settle();
  int32_t fit = v->fit_ratio[0];
  // With a fit of 2 the first Reduce would already land on the fit, and Reduce to Fit would then
  // be refused.
  ASSERT_GT(fit, 2);
  pl::HMENU bar = updated_bar();
  EXPECT_TRUE(greyed(bar, 3841));
  EXPECT_TRUE(greyed(bar, 3842));
  EXPECT_FALSE(greyed(bar, 3843));
  EXPECT_FALSE(greyed(bar, 3844));
  command(3843);  // Reduce
  EXPECT_EQ(zoom_num(), 2);
  EXPECT_EQ(v->hit_tol[0], 134);
  EXPECT_EQ(port_attr().x2 - port_attr().x1, 2 * v->visible_size[0]);
  EXPECT_TRUE(geo_rect_equal(gp_get_window_rect(v->port), port_attr()));
  command(3844);  // Reduce to Fit
  EXPECT_EQ(zoom_num(), fit);
  EXPECT_EQ(v->at_fit, 1);
  bar = updated_bar();
  EXPECT_FALSE(greyed(bar, 3841));
  EXPECT_FALSE(greyed(bar, 3842));
  EXPECT_TRUE(greyed(bar, 3843));
  EXPECT_TRUE(greyed(bar, 3844));
  // Takes back only Reduce to Fit, so the zoom returns to 2 and not to 1.
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(zoom_num(), 2);
  EXPECT_EQ(port_attr().x1, 0);
  EXPECT_EQ(port_attr().y2, 0);
}

TEST_F(Zoom, ScrollingMovesThePortButNeverLeftOfOrAboveTheDrawing) {
  start();
  MdocView* v = view();
  auto scroll = [&](uint16_t bar, uint16_t cmd, int32_t pos = 0) {
    WinEvent e = win_event(FM_SCROLL);
    e.scroll.item = bar;
    e.scroll.cmd = cmd;
    e.scroll.pos = pos;
    win_send(v->window, &e);
    driver->settle();
  };
  scroll(WIN_BAR_VERT, WIN_SCROLL_LINE_UP);
  EXPECT_EQ(port_attr().y2, 0);
  scroll(WIN_BAR_HORZ, WIN_SCROLL_LINE_UP);
  EXPECT_EQ(port_attr().x1, 0);
  scroll(WIN_BAR_VERT, WIN_SCROLL_LINE_DOWN);
  GeoRect down = port_attr();
  // One line step is about 2000 units; the margin of 100 either way allows for rounding to pixels.
  EXPECT_LE(down.y2, -1900);
  EXPECT_GE(down.y2, -2100);
  WinScrollRange range{};
  win_get_scroll_range(v->window, WIN_BAR_VERT, &range);
  // The scroll bar counts downwards from 0 while world y falls below 0, hence the change of sign.
  EXPECT_EQ(range.position, -down.y2);
  scroll(WIN_BAR_VERT, WIN_SCROLL_PAGE_DOWN);
  scroll(WIN_BAR_VERT, WIN_SCROLL_PAGE_DOWN);
  scroll(WIN_BAR_VERT, WIN_SCROLL_PAGE_DOWN);
  // Repeated page steps must stop with the port's lower edge no further down than the drawing's.
  EXPECT_GE(port_attr().y1, v->extent.y1);
  // Back to the top by the thumb: the offset is snapped to whole pixels.
  scroll(WIN_BAR_VERT, WIN_SCROLL_THUMB_DONE, 0);
  EXPECT_LE(port_attr().y2, 0);
  EXPECT_GT(port_attr().y2, -RG_PIXEL);
}

TEST_F(Zoom, AnOpenedModelShowsItsDiagramWhereItWasLeftAndStaysUnchanged) {
  start();
  win_activate(view()->window);
  driver->settle();
  command(3843);  // Reduce
  WinEvent e = win_event(FM_SCROLL);
  e.scroll.item = WIN_BAR_VERT;
  e.scroll.cmd = WIN_SCROLL_LINE_DOWN;
  win_send(view()->window, &e);
  driver->settle();
  GeoRect left = port_attr();
  // Without a real scroll offset, reopening at the top-left corner would pass as a restored
  // position.
  ASSERT_LT(left.y2, 0);
  command(SHELL_CMD_SAVE);
  answer_file_dialog("zoomed.dqm");
  // The lock must go before the model closes. It also clears the cached pointer, so the later
  // view() call fetches the reopened model's view.
  forget_view();
  command(SHELL_CMD_CLOSE);
  ASSERT_TRUE(model_windows().empty());
  command(SHELL_CMD_OPEN);
  answer_file_dialog("zoomed.dqm");
  ASSERT_EQ(model_windows().size(), 1u);
  MdocView* v = view();
  EXPECT_EQ(v->geometry_pending, 0);
  EXPECT_EQ(v->zoom[0], 2);
  EXPECT_TRUE(geo_rect_equal(port_attr(), left)) << port_attr().x1 << " " << port_attr().y1 << " " << port_attr().x2 << " " << port_attr().y2 << " was " << left.x1 << " " << left.y1 << " " << left.x2 << " " << left.y2;
  EXPECT_TRUE(geo_rect_equal(gp_get_window_rect(v->port), left));
  EXPECT_TRUE(greyed(updated_bar(), SHELL_CMD_SAVE)) << "showing it changed nothing";
}

// A press that stores a new place for its window (on the program's thread,
// where window changes belong).
GeoRect g_moved{};
// The tool routine's parameters have no room for a target rectangle, so it comes from g_moved,
// which must be set before the click. The single transaction makes the move one step for Undo.
void store_place(MdocView* view, GeoPoint, uint16_t) {
  ShellBaseScope scope(view->base);
  bd_trans_begin();
  shell_write_rect(&view->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_POS), g_moved);
  bd_trans_end();
}

TEST_F(Zoom, TheWindowFollowsItsStoredPlaceThroughUndoAndRedo) {
  start_active();
  MdocView* v = view();
  auto place = [&] {
    GeoRect r{};
    uint16_t s = 0;
    win_get_rect(v->window, WIN_RECT_FRAME_RELATIVE, &r, &s);
    return r;
  };
  GeoRect before = place();
  g_moved = before;
  geo_rect_inset(&g_moved, 2000, 2000);
  {
    // Lives only for this block, so just this one click reaches store_place.
    StandIn<DiagToolRoutine> pointer(diag_pointer_tool_hook, store_place);
    click_at(GeoPoint{15000, -8000});
  }
  EXPECT_NEAR(place().x1, g_moved.x1, RG_PIXEL);
  EXPECT_NEAR(place().y2, g_moved.y2, RG_PIXEL);
  // Each edge may be rounded by a pixel, so a width may be off by two.
  EXPECT_NEAR(place().x2 - place().x1, g_moved.x2 - g_moved.x1, 2 * RG_PIXEL);
  command(SHELL_CMD_UNDO);
  EXPECT_NEAR(place().x1, before.x1, RG_PIXEL);
  EXPECT_NEAR(place().x2 - place().x1, before.x2 - before.x1, 2 * RG_PIXEL);
  GeoRect port = port_attr();
  // Converts the port's world width back to window units. Undoing the resize must leave the port
  // and the visible size in agreement at the current zoom.
  EXPECT_EQ(v->visible_size[0], (port.x2 - port.x1) * v->zoom[1] / v->zoom[0]);
}

TEST_F(Zoom, ShowingAnObjectSelectsItAloneUnhidesItAndCentresTheWindowOnIt) {
  start_active();
  MdocView* v = view();
  BdObjectKey near = add_figure(RG_FIGURE_RECTANGLE, GeoRect{6000, -4000, 9000, -1000});
  BdObjectKey far = add_figure(RG_FIGURE_ELLIPSE, GeoRect{15000, -26000, 19000, -23000});
  set_selected({near}, true);
  {
    ShellBaseScope scope(v->base);
    bd_trans_begin();
    // Puts the far figure in the opposite state to the one expected, hidden and unselected, while
    // the near one is selected; all three changes must then come from diag_show_object.
    shell_write_bool(&far, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
    shell_write_bool(&far, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
    BdObjectKey kind{};
    // diag_show_object is given the object that the figure's role link leads to, not the figure
    // itself.
    shell_read_link(&far, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
    diag_show_object(&kind, nullptr);
  }
  driver->settle();
  EXPECT_TRUE(selected(far));
  EXPECT_FALSE(hidden(far));
  EXPECT_FALSE(selected(near));
  GeoRect port = port_attr();
  // Tests that the whole figure is visible rather than exactly centred, because near the drawing's
  // edge the port is held back.
  EXPECT_LE(port.y1, -26000);
  EXPECT_GE(port.y2, -23000);
  EXPECT_LE(port.x1, 15000);
  EXPECT_GE(port.x2, 19000);
}

TEST_F(Zoom, ShrinkingThePageAddsPagesForTheObjectsBeyondIt) {
  start();
  MdocView* v = view();
  add_figure(RG_FIGURE_RECTANGLE, GeoRect{15000, -20000, 20000, -15000});
  {
    ShellBaseScope scope(v->base);
    bd_trans_begin();
    shell_write_point(&v->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "page"), 10000, 10000);
    ASSERT_EQ(err_catch(bd_trans_end), 0);
  }
  driver->settle();
  EXPECT_EQ(v->page_size[0], 10000);
  // The figure ends at 20000 both ways, so two pages of 10000 would hold it. The old letter page
  // must stay covered as well, which takes at least three each way.
  EXPECT_GE(v->pages[0] * 10000, 21590);
  EXPECT_GE(v->pages[1] * 10000, 27940);
  EXPECT_TRUE(geo_rect_equal(v->extent, GeoRect{0, -v->pages[1] * 10000, v->pages[0] * 10000, 0}));
}

}  // namespace
}  // namespace shell_test
