// The window procedures: events carry world coordinates, dialogs report
// their controls, keys become scroll and control events.

#include <gtest/gtest.h>

#include "foundation/err.h"
#include "graphics/gp.h"
#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/windowing/win_fixture.h"
#include "windowing/dlg.h"

namespace win_test {
namespace {

using Strings = std::vector<std::string>;

// Searches from the newest entry back. The result points into g_log, so it must not be used after
// the log is cleared or another event is added.
const Logged* last_of(uint16_t code) {
  for (auto it = g_log.rbegin(); it != g_log.rend(); ++it)
    if (it->event.code == code) return &*it;
  return nullptr;
}

TEST_F(Desktop, ClicksReachTheDocumentInWorldCoordinates) {
  start();
  pl::HWND doc = open_document("doc");
  clear_log();
  // The driver clicks at screen positions; client_point turns the client point (10, 20) into one.
  driver->click(pl::HeadlessDriver::client_point(doc, 10, 20).x, pl::HeadlessDriver::client_point(doc, 10, 20).y);
  const Logged* click = last_of(FM_CLICK);
  ASSERT_TRUE(click);
  MmHandle port;
  win_get_port(doc, &port);
  GeoPoint expected;
  // Converted through the document's own port, so the test holds whatever the port's scale and
  // origin are.
  gp_device_to_world_point(port, pl::POINT{10, 20}, &expected);
  GeoPoint got = click->event.click.point;
  EXPECT_EQ(got.x, expected.x);
  EXPECT_EQ(got.y, expected.y);
  EXPECT_GT(got.y, 0) << "y grows upward from the bottom of the client area";
  EXPECT_EQ(+click->event.click.etat, 0);
}

TEST_F(Desktop, PaintingSendsTheUpdateRectangleInWorldCoordinates) {
  start();
  pl::HWND doc = open_document("doc");
  clear_log();
  pl::RECT r = pl::make_rect(0, 0, 40, 30);
  pl::InvalidateRect(doc, &r, 1);
  driver->settle();
  const Logged* paint = last_of(FM_DESSINE);
  ASSERT_TRUE(paint);
  GeoRect w = paint->event.dessine.rect;
  // Device y grows downward and world y upward, so top and bottom change places in the conversion;
  // the rectangle must still arrive with its corners in order.
  EXPECT_LE(w.x1, w.x2);
  EXPECT_LE(w.y1, w.y2);
  EXPECT_EQ(w.x1, 0);
}

// A resizable palette lays its controls out again when the user resizes it,
// so dialogs of every mode hear of their new client size as windows do.
TEST_F(Desktop, AResizedDialogIsToldItsNewClientSizeInWorldUnits) {
  const WinDialogMode kModes[] = {WIN_DLG_MODELESS, WIN_DLG_FLOATING};
  start();
  for (WinDialogMode mode : kModes) {
    SCOPED_TRACE(mode);
    pl::HWND dialog = open_modeless("dialog", 101, mode);
    clear_log();
    // 300 by 200 is the size of the whole window, borders included, so the client size is measured
    // afterwards rather than assumed.
    pl::SetWindowPos(dialog, 0, 0, 0, 300, 200, pl::SWP_NOMOVE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
    driver->settle();
    const Logged* size = last_of(FM_TAILLE);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->window, "dialog");
    pl::RECT client{};
    pl::GetClientRect(dialog, &client);
    GeoPoint got = size->event.taille.taille;
    EXPECT_EQ(got.x, gp_fixmul(pl::rect_width(client), gp_screen.hu_per_px_x));
    EXPECT_EQ(got.y, gp_fixmul(pl::rect_height(client), gp_screen.hu_per_px_y));
    EXPECT_EQ(+size->event.taille.etat, 0);
    MmHandle port;
    win_get_port(dialog, &port);
    EXPECT_EQ(gp_port_data(port)->device_width, got.x) << "the port was sized before the event";
    win_close(dialog);
    driver->settle();
  }
}

// One key press and the event it must cause. The fields item and cmd are compared only for
// FM_SCROLL.
struct KeyCase {
  uint8_t vk;
  unsigned modifiers;
  uint16_t code;  // FM_SCROLL, FM_CTRL, or FM_NULL for nothing
  uint16_t item;
  uint16_t cmd;
};

TEST_F(Desktop, NavigationKeysScrollOrBecomeControlEvents) {
  // Ctrl turns vertical paging into horizontal, and Shift turns a scrolling key into a control
  // event. A plain letter causes neither, as it is no navigation key.
  const KeyCase kCases[] = {
      {pl::VK_UP, 0, FM_SCROLL, WIN_BAR_VERT, WIN_SCROLL_LINE_UP},
      {pl::VK_RIGHT, 0, FM_SCROLL, WIN_BAR_HORZ, WIN_SCROLL_LINE_DOWN},
      {pl::VK_NEXT, 0, FM_SCROLL, WIN_BAR_VERT, WIN_SCROLL_PAGE_DOWN},
      {pl::VK_NEXT, pl::kCtrl, FM_SCROLL, WIN_BAR_HORZ, WIN_SCROLL_PAGE_DOWN},
      {pl::VK_NEXT, pl::kShift, FM_CTRL, 0, 0},
      {pl::VK_UP, pl::kShift, FM_CTRL, 0, 0},
      {pl::VK_DELETE, 0, FM_CTRL, 0, 0},
      {'A', 0, FM_NULL, 0, 0},
  };
  start();
  pl::HWND doc = open_document("doc");
  // Keys go to the window that has the focus.
  pl::SetFocus(doc);
  for (const KeyCase& k : kCases) {
    clear_log();
    driver->key(k.vk, k.modifiers);
    const Logged* scroll = last_of(FM_SCROLL);
    const Logged* ctrl = last_of(FM_CTRL);
    if (k.code == FM_SCROLL) {
      ASSERT_TRUE(scroll) << int{k.vk};
      EXPECT_EQ(+scroll->event.scroll.item, k.item) << int{k.vk};
      EXPECT_EQ(+scroll->event.scroll.cmd, k.cmd) << int{k.vk};
      // -1 stands for no position, since a key gives a direction but no thumb place.
      EXPECT_EQ(+scroll->event.scroll.pos, -1);
      EXPECT_FALSE(ctrl);
    } else if (k.code == FM_CTRL) {
      ASSERT_TRUE(ctrl) << int{k.vk};
      EXPECT_EQ(+ctrl->event.car.car, k.vk);
      EXPECT_EQ(+ctrl->event.car.compte, 1);
      EXPECT_FALSE(scroll);
    } else {
      EXPECT_FALSE(scroll);
      EXPECT_FALSE(ctrl);
    }
  }
}

TEST_F(Desktop, TheThumbGivesAPositionOfTheRange) {
  start();
  pl::HWND doc = open_document("doc");
  WinScrollRange range{0, 20000, 0, 0};
  win_set_scroll_range(doc, WIN_BAR_HORZ, range);
  clear_log();
  // The thumb runs from 0 to 1000 whatever the range: 500 of 1000 over 0 to 20000 gives 10000.
  pl::SendMessage(doc, pl::WM_HSCROLL, pl::SB_THUMBTRACK, 500);
  const Logged* scroll = last_of(FM_SCROLL);
  ASSERT_TRUE(scroll);
  EXPECT_EQ(+scroll->event.scroll.cmd, WIN_SCROLL_THUMB_TRACK);
  EXPECT_EQ(+scroll->event.scroll.pos, 10000);
  // A range of 40 metres would overflow 32 bits in the product.
  WinScrollRange wide{-2000000, 2000000, 1000000, 0};
  win_set_scroll_range(doc, WIN_BAR_VERT, wide);
  // The value 1000000 lies 3000000 above the minimum in a span of 4000000, and 3000000 * 1000 /
  // 4000000 = 750.
  EXPECT_EQ(pl::GetScrollPos(doc, pl::SB_VERT), 750);
  // Here the product is 1000 * 4000000 = 4000000000, too large for a signed 32-bit integer. Added
  // to the minimum of -2000000 after the division, it gives the maximum, 2000000.
  pl::SendMessage(doc, pl::WM_VSCROLL, pl::SB_THUMBPOSITION, 1000);
  scroll = last_of(FM_SCROLL);
  EXPECT_EQ(+scroll->event.scroll.cmd, WIN_SCROLL_THUMB_DONE);
  EXPECT_EQ(+scroll->event.scroll.pos, 2000000);
  // A range of one value sets no thumb and divides by nothing.
  win_set_scroll_range(doc, WIN_BAR_VERT, WinScrollRange{5, 5, 5, 0});
  // Both start at -1, so the 0 found in hi was really written by GetScrollRange.
  int lo = -1, hi = -1;
  pl::GetScrollRange(doc, pl::SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 0);
}

TEST_F(Desktop, EscapeSendsTheCancelButtonsActionWhateverItsCase) {
  start();
  pl::HWND dialog = open_modeless("dialog", 100);
  pl::SetActiveWindow(dialog);
  driver->settle();
  // Removes what opening and activating the dialog logged, so that only the key's effect is left.
  clear_log();
  driver->key(pl::VK_ESCAPE);
  const Logged* action = last_of(FM_ACTION);
  ASSERT_TRUE(action);
  EXPECT_EQ(+action->event.action.action, 2);

  pl::HWND plain = open_modeless("plain", 101);
  pl::SetActiveWindow(plain);
  driver->settle();
  clear_log();
  driver->key(pl::VK_ESCAPE);
  EXPECT_TRUE(log_of(FM_ACTION).empty()) << "no cancel button, nothing sent";
}

TEST_F(Desktop, ProgramChangesOfControlsReportNothing) {
  start();
  pl::HWND dialog = open_modeless("dialog", 100);
  clear_log();
  dlg_set_item_text(dialog, 10, "CUSTOMER");
  EXPECT_TRUE(log_of(FM_ACTION).empty());
  // The direct form lets the edit report the change as if the user had typed it, while
  // dlg_set_item_text above stays silent.
  dlg_set_item_text_direct(dialog, 10, "ORDER");
  EXPECT_EQ(log_of(FM_ACTION), Strings{"dialog"});
  // The list needs rows before row 1 can be selected.
  dlg_list_set_count(dialog, 24, 3);
  clear_log();
  dlg_list_select(dialog, 24, 1, true);
  EXPECT_TRUE(log_of(FM_LISTE_SELECT).empty());
  char text[8];
  // A size of 4 yields 2 characters of "ORDER", so a caller must allow two bytes more than the
  // text it expects.
  dlg_get_item_text(dialog, 10, text, 4);
  EXPECT_STREQ(text, "OR") << "size - 2 characters";
  EXPECT_EQ(err_catch([&] { dlg_set_item_text(dialog, 99, "x"); }), DLG_E_NO_CONTROL);
}

TEST_F(Desktop, TypedAndPastedCharactersAreOfferedToTheHandler) {
  start();
  pl::HWND dialog = open_modeless("dialog", 100);
  pl::SetActiveWindow(dialog);
  dlg_focus_item(dialog, 10);
  driver->settle();
  // For FM_VALIDCAR, 0 accepts the character and 1 refuses it.
  answer("dialog", FM_VALIDCAR, 0);
  clear_log();
  driver->type("ab");
  EXPECT_EQ(log_of(FM_VALIDCAR).size(), 2u);
  char text[16];
  dlg_get_item_text(dialog, 10, text, sizeof text);
  EXPECT_STREQ(text, "ab");
  // A refused character refuses the whole paste.
  answer("dialog", FM_VALIDCAR, 1);
  pl::set_clipboard_text("xyz");
  // Sent to the edit itself, and finished on return, so the text can be read at once.
  pl::SendMessage(pl::GetDlgItem(dialog, 10), pl::WM_PASTE, 0, 0);
  dlg_get_item_text(dialog, 10, text, sizeof text);
  EXPECT_STREQ(text, "ab");
}

TEST_F(Desktop, TypeAheadHoldsElevenCharactersAndEmptiesAfterASecond) {
  start();
  pl::HWND dialog = open_modeless("dialog", 100);
  dlg_list_set_count(dialog, 11, 5);
  pl::SetActiveWindow(dialog);
  dlg_focus_item(dialog, 11);
  driver->settle();
  clear_log();
  // Twelve characters, one more than the type-ahead holds, so only the first eleven cause an
  // FM_LISTE_MATCH.
  driver->type("abcdefghijkl");
  std::vector<std::string> texts;
  for (const Logged& l : g_log)
    if (l.event.code == FM_LISTE_MATCH) texts.push_back(l.event.liste_match.string);
  ASSERT_EQ(texts.size(), 11u) << "the twelfth character goes to the list itself";
  // Moves the driver's clock forward by 1000 milliseconds, so the test does not have to wait. The
  // next character then starts a new text, "z", instead of being added to the old one.
  driver->advance(1000);
  clear_log();
  driver->type("z");
  ASSERT_EQ(log_of(FM_LISTE_MATCH).size(), 1u);
  EXPECT_STREQ(last_of(FM_LISTE_MATCH)->event.liste_match.string, "z");
}

}  // namespace
}  // namespace win_test
