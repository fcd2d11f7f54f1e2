// The custom controls: a PALETTE's cells, clicks and selection marks, a
// CASIER's grid, cells and clicks, a SURFACE's clamp and veto, and a POPUP
// made from its placeholder.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bitmap.h"
#include "platform/dlg.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "tests/windowing/interact_fixture.h"
#include "windowing/ctl.h"
#include "windowing/ctl_internal.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace interact_test {
namespace {

// This number and the control ids below must agree with the dialog template, which also fixes the
// tools and grids that the tests expect.
constexpr uint16_t kTemplate = 200;
constexpr uint16_t kPalette = 10, kSmallPalette = 11, kCasier = 20, kPlainCasier = 21, kSurface = 30,
                   kPopup = 40;

// Each test starts with the frame up and the template open as the modeless window "ctl", the name
// under which its events are logged.
class Controls : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    start();
    dialog = open_modeless("ctl", kTemplate);
    // Events sent while the dialog opened would otherwise be counted by the tests.
    clear_log();
  }
  pl::HWND item(uint16_t id) const { return pl::GetDlgItem(dialog, id); }
  // Takes client coordinates of the control and turns them into the driver's, so tests can count
  // in cells.
  void click_at(uint16_t id, int x, int y, bool twice = false) {
    pl::POINT p = pl::HeadlessDriver::client_point(item(id), x, y);
    if (twice) driver->double_click(p.x, p.y);
    else driver->click(p.x, p.y);
  }
  // Gives copies of the dialog's events of one code, oldest first, counted since the last
  // clear_log. Without a clear the counts add up within a test.
  std::vector<WinEvent> events(uint16_t code) const {
    std::vector<WinEvent> out;
    for (const win_test::Logged& l : win_test::g_log)
      if (l.window == "ctl" && l.event.code == code) out.push_back(l.event);
    return out;
  }
  // A point or rectangle out of a byte-packed event.
  template <class T>
  static T unpacked(const void* packed) {
    // Copied bytewise because a member of a packed record may not be aligned for T, and reading it
    // through a T pointer would be undefined.
    T out;
    std::memcpy(&out, packed, sizeof out);
    return out;
  }
  // Takes client coordinates. Painting still pending is not seen, so let the driver settle before
  // the first reading.
  pl::COLORREF pixel(uint16_t id, int x, int y) const {
    pl::HDC dc = pl::GetDC(item(id));
    pl::COLORREF c = pl::GetPixel(dc, x, y);
    pl::ReleaseDC(item(id), dc);
    return c;
  }
  pl::HWND dialog = 0;
};

TEST_F(Controls, APaletteHoldsItsToolsColumnByColumnAndReportsClicks) {
  // A copy taken now: it does not follow later changes of the control.
  const CtlPaletteState s = *ctl_data<CtlPaletteState>(item(kPalette));
  EXPECT_EQ(s.columns, 2);
  EXPECT_EQ(s.rows, 7);
  EXPECT_EQ(s.picture_width, (pl::GetSystemMetrics(pl::SM_CXCURSOR) + 1) / 2);
  // A quarter of the picture is left free on each side. With a cursor 32 wide the picture is 16,
  // the margins 4 and the cell 24.
  EXPECT_EQ(s.cell_width, s.picture_width + 2 * (s.picture_width / 4));
  pl::RECT client;
  pl::GetClientRect(item(kPalette), &client);
  // The extra pixel is the line that closes the grid on the far side.
  EXPECT_EQ(client.right, 2 * s.cell_width + 1) << "sized to the grid";
  EXPECT_EQ(client.bottom, 7 * s.cell_height + 1);
  // Column 1, row 3: cell 10, tool 211.
  click_at(kPalette, s.cell_width + s.cell_width / 2, 3 * s.cell_height + s.cell_height / 2);
  std::vector<WinEvent> chosen = events(FM_PALETTE);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].palette.item, kPalette);
  // Cells are counted down each column, so column 1, row 3 is 1 * 7 + 3 = 10; cell 0 holds tool
  // 201, hence 211.
  EXPECT_EQ(chosen[0].palette.no_curs, 211);
  EXPECT_EQ(chosen[0].palette.action, 0);
  uint16_t tool = 99;
  ctl_palette_get_tool(dialog, kPalette, CTL_PRIMARY, &tool);
  EXPECT_EQ(tool, 0) << "the marks move only when the handler says so";
  click_at(kPalette, 2, 2, true);
  chosen = events(FM_PALETTE);
  // The log was not cleared: one event from the first click, then a plain click and a double click
  // from this one.
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[2].palette.no_curs, 201);
  EXPECT_EQ(chosen[2].palette.action, 1) << "double click";
}

TEST_F(Controls, EmptyAndGreyedToolsSendNothing) {
  // Two rows here, so column 1, row 1 is cell 1 * 2 + 1 = 3, and column 0, row 1 is cell 1.
  const CtlPaletteState s = *ctl_data<CtlPaletteState>(item(kSmallPalette));
  click_at(kSmallPalette, s.cell_width + 2, s.cell_height + 2);  // cell 3: empty
  ctl_palette_enable_tool(dialog, kSmallPalette, 302, false);
  click_at(kSmallPalette, 2, s.cell_height + 2);  // cell 1: tool 302
  EXPECT_TRUE(events(FM_PALETTE).empty());
  // The same spot is clicked again once the tool is enabled, which shows that the silence came
  // from the greying and not from a missed cell.
  ctl_palette_enable_tool(dialog, kSmallPalette, 302, true);
  click_at(kSmallPalette, 2, s.cell_height + 2);
  ASSERT_EQ(events(FM_PALETTE).size(), 1u);
  EXPECT_EQ(events(FM_PALETTE)[0].palette.no_curs, 302);
  // A tool absent from a palette and a control absent from the dialog raise different errors.
  EXPECT_EQ(err_catch([&] { ctl_palette_select(dialog, kSmallPalette, CTL_PRIMARY, 399); }), CTL_E_NO_TOOL);
  EXPECT_EQ(err_catch([&] { ctl_palette_enable_tool(dialog, 99, 301, true); }), DLG_E_NO_CONTROL);
}

TEST_F(Controls, SelectionMarksMoveByInversion) {
  // The palette has to be painted before its pixels can serve as a reference.
  driver->settle();
  const CtlPaletteState s = *ctl_data<CtlPaletteState>(item(kPalette));
  // Cell 0 is tool 201 (with a picture), cell 1 tool 202 (none): look at cell 1.
  int cx = 1 + s.x_margin / 2, cy = s.cell_height + 1 + s.y_margin / 2;  // well inside, off the frame
  int fx = 1, fy = s.cell_height + 1;                                  // the frame just inside the lines
  pl::COLORREF white = pixel(kPalette, cx, cy);
  ctl_palette_select(dialog, kPalette, CTL_SECONDARY, 202);
  EXPECT_EQ(pixel(kPalette, cx, cy), white) << "the secondary mark is a frame";
  // The frame point is one pixel inside the grid lines, while the other point lies half a margin
  // into the cell, where a frame does not reach.
  EXPECT_NE(pixel(kPalette, fx, fy), white);
  ctl_palette_select(dialog, kPalette, CTL_PRIMARY, 202);
  EXPECT_NE(pixel(kPalette, cx, cy), white) << "primary and secondary: shown as primary";
  // With both marks on one tool the frame must not be inverted on top of the filled cell: a second
  // inversion would turn this point white again.
  EXPECT_NE(pixel(kPalette, fx, fy), white);
  ctl_palette_select(dialog, kPalette, CTL_PRIMARY, 203);
  EXPECT_EQ(pixel(kPalette, cx, cy), white) << "back to the secondary frame";
  EXPECT_NE(pixel(kPalette, fx, fy), white);
  uint16_t tool = 0;
  ctl_palette_get_tool(dialog, kPalette, CTL_REMEMBERED, &tool);
  EXPECT_EQ(tool, 202) << "moving the primary remembers where it was";
  // Tool 0 takes the mark away; the primary mark on 203 is not touched by it.
  ctl_palette_select(dialog, kPalette, CTL_SECONDARY, 0);
  EXPECT_EQ(pixel(kPalette, fx, fy), white);
  ctl_palette_get_tool(dialog, kPalette, CTL_PRIMARY, &tool);
  EXPECT_EQ(tool, 203);
}

TEST_F(Controls, ACasierTakesItsGridFromItsNumber) {
  const CtlCasierState lined = *ctl_data<CtlCasierState>(item(kCasier));
  const CtlCasierState plain = *ctl_data<CtlCasierState>(item(kPlainCasier));
  EXPECT_EQ(lined.columns, 4);
  EXPECT_EQ(lined.rows, 3);
  EXPECT_EQ(lined.lines, 1);
  EXPECT_EQ(plain.columns, 4);
  EXPECT_EQ(plain.rows, 3);
  EXPECT_EQ(plain.lines, 0);
  pl::RECT client;
  pl::GetClientRect(item(kCasier), &client);
  EXPECT_EQ(client.right, 4 * lined.cell_width + 1);
  EXPECT_EQ(client.bottom, 3 * lined.cell_height + 1);
  // Every cell is drawn through the dialog.
  clear_log();
  pl::InvalidateRect(item(kCasier), nullptr, 1);
  driver->settle();
  std::vector<WinEvent> drawn = events(FM_CASIER_DESSINE);
  // One event a cell, 4 x 3, in cell order, so that index 5 below is cell 5.
  ASSERT_EQ(drawn.size(), 12u);
  GeoRect r5 = unpacked<GeoRect>(&drawn[5].casier_dessine.rect), expected;
  ctl_casier_cell_rect(dialog, kCasier, 5, &expected);
  EXPECT_EQ(drawn[5].casier_dessine.casier, 5);
  EXPECT_TRUE(geo_rect_equal(r5, expected));
  // Column 2, row 1: cell 1 + 2 x 3 = 7.
  click_at(kCasier, 2 * lined.cell_width + 3, lined.cell_height + 3);
  std::vector<WinEvent> clicks = events(FM_CASIER_ACTION);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].casier_action.casier, 7);
  // The event carries the same rectangle that ctl_casier_cell_rect gives, so a handler can draw
  // with either.
  ctl_casier_cell_rect(dialog, kCasier, 7, &expected);
  EXPECT_TRUE(geo_rect_equal(unpacked<GeoRect>(&clicks[0].casier_action.rect), expected));
  // Resetting the grid: two rows of cells of a given size.
  GeoPoint cell{1000, 500};
  ctl_casier_setup(dialog, kCasier, 2, 0, &cell, false);
  // Read again, since the earlier copy still holds the old grid. The setup passed 0 for the
  // columns and four are still there, so 0 does not mean an empty grid.
  const CtlCasierState after = *ctl_data<CtlCasierState>(item(kCasier));
  EXPECT_EQ(after.rows, 2);
  EXPECT_EQ(after.columns, 4);
  // The cell was given in layout units; it is scaled to pixels, and two more are added to each
  // cell.
  EXPECT_EQ(after.cell_width, gp_fixmul(1000, gp_screen.px_per_hu_x) + 2);
  pl::GetClientRect(item(kCasier), &client);
  EXPECT_EQ(client.right, 4 * after.cell_width + 1);
}

TEST_F(Controls, ASurfaceClampsToItsLimitsAndTheDialogMayRefuse) {
  ctl_surface_setup(dialog, kSurface, GeoPoint{1000, 1000}, GeoPoint{1, 1}, GeoPoint{1, 1}, GeoPoint{4500, 3000});
  const CtlSurfaceState s = *ctl_data<CtlSurfaceState>(item(kSurface));
  // Whole cells within the limit: 4500 / 1000 gives 4 and drops the rest, 3000 / 1000 gives 3.
  EXPECT_EQ(s.max_columns, 4);
  EXPECT_EQ(s.max_rows, 3);
  pl::RECT client;
  pl::GetClientRect(item(kSurface), &client);
  EXPECT_EQ(s.cell_width, (client.right - 1) / 4);
  pl::POINT from = pl::HeadlessDriver::client_point(item(kSurface), 2, 2);
  // Forty pixels outside the control. The drag goes on there because the surface holds the
  // capture, and the choice must stop at 4 by 3.
  pl::POINT beyond = pl::HeadlessDriver::client_point(item(kSurface), client.right + 40, client.bottom + 40);
  driver->drag(from.x, from.y, beyond.x, beyond.y);
  std::vector<WinEvent> asked = events(FM_SURFACE);
  // back() on an empty vector is undefined, so this must stop the test. How many events a drag
  // sends is left open, and the last one is what counts.
  ASSERT_FALSE(asked.empty());
  GeoPoint last = unpacked<GeoPoint>(&asked.back().surface.nb_page);
  EXPECT_EQ(last.x, 4);
  EXPECT_EQ(last.y, 3);
  GeoPoint now;
  ctl_surface_get(dialog, kSurface, CTL_SURFACE_CURRENT, &now);
  EXPECT_EQ(now.x, 4);
  EXPECT_EQ(now.y, 3);
  EXPECT_EQ(pl::GetCapture(), 0) << "released with the button";
  // Refused: the choice stays.
  answer("ctl", FM_SURFACE, 1);
  driver->drag(beyond.x, beyond.y, from.x, from.y);
  ctl_surface_get(dialog, kSurface, CTL_SURFACE_CURRENT, &now);
  EXPECT_EQ(now.x, 4);
  EXPECT_EQ(now.y, 3);
  ctl_surface_get(dialog, kSurface, CTL_SURFACE_MINIMUM, &now);
  EXPECT_EQ(now.x, 1);
}

TEST_F(Controls, APopupPlaceholderBecomesAWorkingPopup) {
  pl::RECT before;
  // Measured before the placeholder is replaced, to show that the popup takes over its exact
  // place.
  pl::GetWindowRect(item(kPopup), &before);
  pl::HMENU menu;
  menu_create(&menu, 0);
  // Position -1 appends, so the items stay in the order of these calls.
  menu_insert_item(menu, -1, 501, MENU_ITEM_COMMAND, 0, "First", nullptr, 0);
  menu_insert_item(menu, -1, 502, MENU_ITEM_COMMAND, 0, "Second", nullptr, 0);
  ctl_popup_set_menu(dialog, kPopup, CTL_POPUP_CHECK, &menu, "Kind", 502);
  // The handle is looked up again by id, because the placeholder's window may not be the one that
  // answers now.
  pl::HWND popup = item(kPopup);
  EXPECT_EQ(pl::window_class_name(popup), "POPUP");
  uint16_t type = 0;
  dlg_get_item_type(dialog, kPopup, &type);
  EXPECT_EQ(type, DLG_TYPE_POPUP);
  pl::RECT after;
  pl::GetWindowRect(popup, &after);
  EXPECT_TRUE(pl::EqualRect(&before, &after));
  EXPECT_EQ(pl::window_text(popup), "Kind");
  pl::HMENU got = 0;
  ctl_popup_get_menu(dialog, kPopup, &got);
  // The control keeps the very menu it was given, which is why the states below can be read from
  // menu itself.
  EXPECT_EQ(got, menu);
  EXPECT_EQ(menu_get_item_state(menu, 502), MENU_STATE_CHECKED);
  ctl_popup_check_item(dialog, kPopup, 501);
  // Checking one item unchecks the other, as for radio buttons.
  EXPECT_EQ(menu_get_item_state(menu, 502), 0);
  EXPECT_EQ(menu_get_item_state(menu, 501), MENU_STATE_CHECKED);
  // The drawn width is read after painting, and has to be known before the clicks can aim inside
  // or beside it.
  driver->settle();
  int drawn = ctl_data<CtlPopupState>(popup)->width;
  ASSERT_GT(drawn, 0);
  ASSERT_LT(drawn, after.right - after.left) << "the label and its arrow take less than the control";
  // The system menu arrow ends half a unit inside the drawn part, its point column black.
  pl::BITMAP arrow;
  ASSERT_TRUE(pl::GetObject(pl::LoadBitmap(0, pl::MAKEINTRESOURCE(pl::OBM_MNARROW)), sizeof arrow, &arrow));
  int u = pl::LOWORD(pl::GetDialogBaseUnits());
  // Counted back from the end of the drawn part. With 60 drawn, a unit of 8 and an arrow 10 wide,
  // the arrow starts at 60 - 4 - 10 = 46 from the left edge.
  int arrow_x = after.left + drawn - u / 2 - arrow.bmWidth;
  int middle = after.top + (after.bottom - after.top - arrow.bmHeight) / 2 + arrow.bmHeight / 2;
  EXPECT_EQ(pl::screen_pixel(arrow_x, middle), pl::RGB(0, 0, 0));
  // The far column of the middle row shows the menu colour, so the arrow's background blends with
  // the control.
  EXPECT_EQ(pl::screen_pixel(arrow_x + arrow.bmWidth - 1, middle), pl::GetSysColor(pl::COLOR_MENU));
  click_at(kPopup, drawn + 2, 3);
  EXPECT_TRUE(events(FM_INITPOPUP).empty()) << "beside the drawn part";
  click_at(kPopup, 3, 3);
  ASSERT_EQ(events(FM_INITPOPUP).size(), 1u);
  // The click left the menu open, so these keys go to the menu and not to the dialog.
  driver->key(pl::VK_DOWN);
  driver->key(pl::VK_RETURN);
  std::vector<WinEvent> chosen = events(FM_POPUP);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].popup.item, kPopup);
  // Either item will do; the test does not depend on where Down lands first.
  EXPECT_TRUE(chosen[0].popup.elem == 501 || chosen[0].popup.elem == 502);
}

}  // namespace
}  // namespace interact_test
