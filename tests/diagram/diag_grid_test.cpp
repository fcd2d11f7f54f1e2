// The Grid and Drawing Size dialogs: their arithmetic as tables, then each
// dialog shown and answered on the headless desktop.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagram/diag_grid.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"

namespace shell_test {
namespace {

// Runs each dialog's own handler without a modal loop: show() returns while the dialog is still
// open, so a test can send it events and read its items between them. The frame that owns the
// dialogs exists only after start().
class GridDialogs : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    start();
  }
  // Shows a dialog modeless on the frame, as the modal call would show it.
  template <class V>
  pl::HWND show(uint16_t id, WinHandler handler, V* values) {
    // What is handed over is the pointer and its size, not the struct, so the handler writes its
    // answer straight into the caller's values. They must outlive the dialog, and the tests read
    // them after it has closed.
    V* p = values;
    pl::HWND dialog = 0;
    win_open_dialog(&dialog, win_frame(), id, WIN_DLG_MODELESS, handler, sizeof p, &p);
    return dialog;
  }
  static std::string item_text(pl::HWND dialog, uint16_t id) {
    char text[256] = {};
    dlg_get_item_text(dialog, id, text, sizeof text);
    return text;
  }
  // The user types a text into an edit: the text, then the edit's change.
  static void type(pl::HWND dialog, uint16_t id, const char* text) {
    dlg_set_item_text(dialog, id, text);
    act(dialog, id);
  }
  // An edit's change, OK and Cancel all arrive as the same event and differ only in the item id it
  // carries.
  static void act(pl::HWND dialog, uint16_t id) {
    WinEvent e = win_event(FM_ACTION);
    e.action.action = id;
    win_send(dialog, &e);
  }
};

TEST_F(GridDialogs, ASpacingIsKeptWithinItsLimitsInTheUnit) {
  // Spacings are in thousandths of a centimetre, so an inch is 2540, and they are held to
  // 500..60000. For example, 24 inches make 60960, which is cut to 60000 and shown as 60000 / 2540
  // = 23.622. Exactly 60 cm is not over the limit, and an empty text gives the smallest spacing.
  struct {
    const char* text;
    uint16_t unit;
    int32_t accepted;
    const char* over;  // the text that replaces it while typing, or null
  } cases[] = {
      {"0.2", DIAG_UNIT_CM, 500, nullptr},     {"1", DIAG_UNIT_INCH, 2540, nullptr},
      {"70", DIAG_UNIT_CM, 60000, "60"},       {"2.5", DIAG_UNIT_CM, 2500, nullptr},
      {"60", DIAG_UNIT_CM, 60000, nullptr},    {"24", DIAG_UNIT_INCH, 60000, "23.622"},
      {"", DIAG_UNIT_CM, 500, nullptr},        {"1e300", DIAG_UNIT_CM, 60000, "60"},
      {"0.05", DIAG_UNIT_CM, 500, nullptr},
  };
  for (auto& c : cases) {
    EXPECT_EQ(diag_grid_accepted(c.text, c.unit), c.accepted) << c.text;
    char limit[64] = {};
    // Only a spacing that is too large gets a replacement text. "0.05" is raised to 500 when
    // accepted, yet nothing is reported for it here.
    EXPECT_EQ(diag_grid_over_limit(c.text, c.unit, limit, sizeof limit), c.over != nullptr) << c.text;
    if (c.over) {
      EXPECT_STREQ(limit, c.over) << c.text;
    }
  }
}

TEST_F(GridDialogs, TheDrawingKeepsEveryObjectAndStaysWithinTheLargest) {
  // Pages are counted from the drawing's top-left corner at (0, 0), rounded up and at least one
  // each way: 30000 / 21590 needs 2 across, and 60000 / 27940 needs 3 down. The largest drawing is
  // a whole number of pages within 682000 x 516000, such as 31 x 21590 = 669290, but never less
  // than one page.
  struct {
    const char* what;
    int32_t page[2];
    GeoRect extent;
    int32_t minimum[2], largest[2];
  } cases[] = {
      {"objects to x = 30000 on Letter pages", {21590, 27940}, {0, -1000, 30000, 0}, {2, 1}, {669290, 502920}},
      {"no objects", {21590, 27940}, {0, 0, 0, 0}, {1, 1}, {669290, 502920}},
      {"objects down to y = -60000", {21590, 27940}, {100, -60000, 200, -100}, {1, 3}, {669290, 502920}},
      {"a page larger than the largest drawing", {700000, 600000}, {0, 0, 0, 0}, {1, 1}, {700000, 600000}},
      {"a page of no size counts as 1", {0, -5}, {0, -10, 10, 0}, {10, 10}, {682000, 516000}},
  };
  for (auto& c : cases) {
    int32_t minimum[2], largest[2];
    diag_minimum_pages(c.page, c.extent, minimum);
    diag_largest_drawing(c.page, largest);
    EXPECT_EQ(minimum[0], c.minimum[0]) << c.what;
    EXPECT_EQ(minimum[1], c.minimum[1]) << c.what;
    EXPECT_EQ(largest[0], c.largest[0]) << c.what;
    EXPECT_EQ(largest[1], c.largest[1]) << c.what;
  }
  const int32_t letter[2] = {21590, 27940};
  int32_t largest[2];
  diag_largest_drawing(letter, largest);
  EXPECT_EQ(largest[0] / letter[0], 31);
  EXPECT_EQ(largest[1] / letter[1], 18);
}

TEST_F(GridDialogs, TheGridDialogShowsTheUnitAndKeepsWhatTheUserTyped) {
  DiagGridValues v{{1000, 2000}, 1, 0, DIAG_UNIT_CM, 0};
  pl::HWND dialog = show(DIAG_GRID_DIALOG, diag_grid_event, &v);
  driver->settle();
  EXPECT_EQ(item_text(dialog, DIAG_GRID_X_ID), "1");
  EXPECT_EQ(item_text(dialog, DIAG_GRID_Y_ID), "2");
  EXPECT_EQ(item_text(dialog, DIAG_GRID_UNIT_ID), "Unit (CM)");
  uint16_t check = 0;
  dlg_get_check(dialog, DIAG_GRID_SHOWN_ID, &check);
  EXPECT_EQ(check, 1);
  // A minus sign is refused, digits and the parts of a real number pass.
  for (uint8_t car : {'-', '5', '.', 'e', 'E', '+', 'x'}) {
    WinEvent e = win_event(FM_VALIDCAR);
    e.validcar.item = DIAG_GRID_X_ID;
    e.validcar.car = car;
    bool refused = car == '-' || car == 'x';
    // An answer of 1 refuses the character. Since 'e' and '+' pass but '-' does not, an exponent
    // can be typed but not a negative one.
    EXPECT_EQ(win_send(dialog, &e), refused ? 1 : 0) << car;
  }
  type(dialog, DIAG_GRID_X_ID, "70");
  EXPECT_EQ(item_text(dialog, DIAG_GRID_X_ID), "60") << "replaced while typing";
  type(dialog, DIAG_GRID_Y_ID, "0.2");
  EXPECT_EQ(item_text(dialog, DIAG_GRID_Y_ID), "0.2") << "a small value waits for OK";
  dlg_set_check(dialog, DIAG_GRID_ACTIVE_ID, 1);
  act(dialog, DLG_OK);
  driver->settle();
  EXPECT_EQ(v.confirmed, 1);
  // The 60000 comes from the "60" that replaced the typed text. The 500 below comes from "0.2",
  // which is 200 and was raised only on OK.
  EXPECT_EQ(v.spacing[0], 60000);
  EXPECT_EQ(v.spacing[1], 500);
  EXPECT_EQ(v.shown, 1);
  EXPECT_EQ(v.active, 1);
  EXPECT_FALSE(win_exists(dialog));
}

TEST_F(GridDialogs, CancelLeavesTheGridAsItWas) {
  DiagGridValues v{{2540, 5080}, 0, 1, DIAG_UNIT_INCH, 0};
  pl::HWND dialog = show(DIAG_GRID_DIALOG, diag_grid_event, &v);
  EXPECT_EQ(item_text(dialog, DIAG_GRID_X_ID), "1");
  EXPECT_EQ(item_text(dialog, DIAG_GRID_UNIT_ID), "Unit (Inch)");
  // Three inches would be 7620, so a spacing still at 2540 shows that the typed text never reached
  // v.
  type(dialog, DIAG_GRID_X_ID, "3");
  act(dialog, DLG_CANCEL);
  driver->settle();
  EXPECT_EQ(v.confirmed, 0);
  EXPECT_EQ(v.spacing[0], 2540);
  EXPECT_FALSE(win_exists(dialog));
}

TEST_F(GridDialogs, TheDrawingSizeDialogOffersThePagesThatHoldTheObjects) {
  // The values start at 1 x 1 pages, but objects reaching x = 30000 need two pages of 21590, so
  // the dialog opens on 2 x 1, a width of 43.18 cm.
  DiagDrawingSizeValues v{{21590, 27940}, 1, {1, 1}, {0, -1000, 30000, 0}, DIAG_UNIT_CM, 0};
  pl::HWND dialog = show(DIAG_DRAWING_SIZE_DIALOG, diag_drawing_size_event, &v);
  driver->settle();
  EXPECT_EQ(item_text(dialog, DIAG_SIZE_PAGES_ID), "2 x 1") << "at least the pages the objects need";
  EXPECT_EQ(item_text(dialog, DIAG_SIZE_SIZE_ID), "43.18 x 27.94");
  EXPECT_EQ(item_text(dialog, DIAG_SIZE_UNIT_ID), "Unit (CM)");
  GeoPoint minimum{};
  ctl_surface_get(dialog, DIAG_SIZE_SURFACE_ID, CTL_SURFACE_MINIMUM, &minimum);
  EXPECT_EQ(minimum.x, 2);
  EXPECT_EQ(minimum.y, 1);
  // The user drags out 3 x 2 pages.
  WinEvent e = win_event(FM_SURFACE);
  e.surface.item = DIAG_SIZE_SURFACE_ID;
  GeoPoint chosen{3, 2};
  // The page counts travel as the bytes of a GeoPoint, x across and y down, so nb_page must have
  // that layout.
  std::memcpy(&e.surface.nb_page, &chosen, sizeof chosen);
  EXPECT_EQ(win_send(dialog, &e), 0) << "the choice is accepted";
  EXPECT_EQ(item_text(dialog, DIAG_SIZE_PAGES_ID), "3 x 2");
  EXPECT_EQ(item_text(dialog, DIAG_SIZE_SIZE_ID), "64.77 x 55.88");
  // The event above came from the test and not from a drag in the control, so the control's
  // current choice is set to match before OK.
  ctl_surface_set(dialog, DIAG_SIZE_SURFACE_ID, CTL_SURFACE_CURRENT, chosen);
  dlg_set_check(dialog, DIAG_SIZE_SHOWN_ID, 0);
  act(dialog, DLG_OK);
  driver->settle();
  EXPECT_EQ(v.confirmed, 1);
  EXPECT_EQ(v.pages[0], 3);
  EXPECT_EQ(v.pages[1], 2);
  EXPECT_EQ(v.pages_shown, 0);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

// Presentation > Grid and > Drawing Size of a diagram window: the dialogs
// open on the diagram's values and what they confirm is one undoable step.
class GridCommands : public Editor {
 protected:
  // Reads the stored attribute anew on each call, with the view's base made current for the read,
  // so it shows what a command or an undo has just written.
  int32_t number(const char* attr) {
    ShellBaseScope scope(view()->base);
    return static_cast<int32_t>(
        shell_read_number(&view()->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, attr), nullptr));
  }
  // The model window is activated first so that the command applies to its diagram. Posting
  // returns at once, where sending would wait for the command to finish; once settled, the dialog
  // is the active window.
  void menu(uint16_t id) {
    win_activate(view()->window);
    driver->settle();
    pl::PostMessage(win_frame(), pl::WM_COMMAND, id, 0);
    driver->settle();
  }
};

TEST_F(GridCommands, TheGridDialogWritesTheSpacingInOneStep) {
  start();
  const int32_t before = number("grille_x");
  menu(1041);
  pl::HWND dialog = pl::GetActiveWindow();
  ASSERT_EQ(text_of(pl::GetDlgItem(dialog, 7)).empty(), false) << "the Grid dialog";
  // Centimetres or inches: a spacing far below 5 mm is taken as the smallest.
  pl::SetDlgItemText(dialog, 5, "0.01");
  pl::SetDlgItemText(dialog, 6, "0.01");
  press(1);
  // 0.01 is 10 in centimetres and about 25 in inches, both below 500, so the result is the same in
  // either unit.
  EXPECT_EQ(number("grille_x"), 500);
  EXPECT_EQ(number("grille_y"), 500);
  command(SHELL_CMD_UNDO);
  // Were the two spacings written as separate steps, x first, this undo would take back only
  // grille_y and leave grille_x at 500.
  EXPECT_EQ(number("grille_x"), before) << "one undo takes the dialog's change back";

  menu(1041);
  // The same text that OK turned into 500 is typed again, this time to be dropped by button 2.
  pl::SetDlgItemText(pl::GetActiveWindow(), 5, "0.01");
  press(2);
  EXPECT_EQ(number("grille_x"), before) << "Cancel writes nothing";
}

TEST_F(GridCommands, TheDrawingSizeDialogOpensOnTheDiagramsPages) {
  start();
  // The count is read before the dialog opens, so the test does not depend on how many pages a new
  // diagram has.
  const int32_t across = number("nb_page_x");
  menu(1040);
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_NE(dialog, win_frame()) << "the Drawing Size dialog";
  press(1);
  EXPECT_EQ(number("nb_page_x"), across) << "OK without a change keeps the pages";
}

}  // namespace
}  // namespace shell_test
