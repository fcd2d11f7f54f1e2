// The progress dialog: its layout by the number of bars, bars that advance
// in steps and fill, the greyed menu bar, and Cancel ending the operation
// through its error frame.
#include <gtest/gtest.h>

#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "tests/windowing/print_fixture.h"
#include "windowing/menu.h"
#include "windowing/prog.h"

using win_test::PrintDesktop;

namespace {

constexpr pl::COLORREF kGrey = pl::RGB(192, 192, 192);
constexpr uint16_t kHelpCommand = 900;

// The filled share of a bar: grey columns in its middle row over its width.
double filled(pl::HWND dialog, int id) {
  // Window rectangles and screen_pixel both use screen coordinates. Columns of another colour
  // lower the share, so the tests leave a margin: more than 0.9 for a full bar and less than 0.05
  // for an empty one.
  pl::RECT r{};
  pl::GetWindowRect(pl::GetDlgItem(dialog, id), &r);
  int y = (r.top + r.bottom) / 2, grey = 0;
  for (int x = r.left; x < r.right; ++x) grey += pl::screen_pixel(x, y) == kGrey;
  return static_cast<double>(grey) / (r.right - r.left);
}

bool visible(pl::HWND dialog, int id) { return pl::IsWindowVisible(pl::GetDlgItem(dialog, id)); }

bool help_greyed(pl::HWND frame) {
  pl::HMENU bar = 0;
  menu_get_window_menu(frame, &bar);
  return menu_get_item_state(bar, kHelpCommand) & MENU_STATE_GREYED;
}

class Progress : public PrintDesktop {};

}  // namespace

TEST_F(Progress, BarsAdvanceInStepsAndFill) {
  start();
  run([&] {
    prog_call(PROG_OPEN, 2, 1);
    pl::HWND d = prog_dialog();
    // An assertion that fails in here leaves the lambda, not the test.
    ASSERT_NE(d, 0);
    EXPECT_TRUE(help_greyed(frame));
    prog_call(PROG_CAPTION, "Copying");
    prog_call(PROG_ROW_CAPTION, 0, "Objects");
    char title[32];
    pl::GetWindowText(d, title, sizeof title);
    EXPECT_STREQ(title, "Copying");
    prog_call(PROG_NEXT_BAR, 100, 0);
    // Bar n, counted from 0, is control 3 + 2n: 3 and 5 here, and 15 for the seventh.
    EXPECT_LT(filled(d, 3), 0.05);
    prog_call(PROG_ADVANCE, 50);
    EXPECT_NEAR(filled(d, 3), 0.5, 0.05);
    // Steps add up towards the bar's total: 50 + 0 + 25 of 100 is three quarters, and a step of 0
    // moves nothing.
    prog_call(PROG_ADVANCE, 0);
    prog_call(PROG_ADVANCE, 25);
    EXPECT_NEAR(filled(d, 3), 0.75, 0.05);
    prog_call(PROG_FILL);
    EXPECT_GT(filled(d, 3), 0.9);
    // The second bar starts empty; a total of 0 counts as one step.
    prog_call(PROG_NEXT_BAR, 0, 0);
    EXPECT_LT(filled(d, 5), 0.05);
    prog_call(PROG_FILL);
    EXPECT_GT(filled(d, 5), 0.9);
    EXPECT_GT(filled(d, 3), 0.9) << "the first bar stays full";
    prog_call(PROG_CLOSE);
    EXPECT_EQ(prog_dialog(), 0);
    EXPECT_FALSE(pl::IsWindow(d));
    EXPECT_FALSE(help_greyed(frame));
  });
}

TEST_F(Progress, TheLayoutFollowsTheNumberOfBars) {
  start();
  run([&] {
    // The three sizes are compared with one another, so the dialog is opened with seven bars
    // first, then with two, then with one, and closed before the next opening.
    pl::RECT seven{}, two{}, one{};
    prog_call(PROG_OPEN, 9, 0);
    pl::HWND d = prog_dialog();
    EXPECT_TRUE(visible(d, 15)) << "more than seven bars are cut to seven";
    EXPECT_FALSE(visible(d, 2)) << "Cancel not asked for";
    pl::GetWindowRect(d, &seven);
    prog_call(PROG_CLOSE);

    prog_call(PROG_OPEN, 2, 1);
    d = prog_dialog();
    EXPECT_TRUE(visible(d, 4) && visible(d, 5));
    EXPECT_FALSE(visible(d, 6) || visible(d, 7) || visible(d, 15));
    EXPECT_TRUE(visible(d, 2));
    pl::GetWindowRect(d, &two);
    pl::RECT bar{}, cancel{};
    pl::GetWindowRect(pl::GetDlgItem(d, 5), &bar);
    pl::GetWindowRect(pl::GetDlgItem(d, 2), &cancel);
    EXPECT_LT(two.bottom - two.top, seven.bottom - seven.top);
    EXPECT_GT(cancel.top, bar.bottom) << "Cancel follows the last bar";
    // The small gap shows that Cancel moved up with the shorter layout, instead of staying where
    // seven bars would have put it.
    EXPECT_LT(cancel.top - bar.bottom, 40);
    EXPECT_EQ(two.left, seven.left) << "the dialog opens where the last one closed";
    prog_call(PROG_CLOSE);

    prog_call(PROG_OPEN, 1, 0);
    d = prog_dialog();
    EXPECT_FALSE(visible(d, 1)) << "a single bar hides its caption";
    pl::RECT caption{}, wide{};
    // The caption is hidden but still has a rectangle, which gives the left edge the bar is
    // widened to.
    pl::GetWindowRect(pl::GetDlgItem(d, 1), &caption);
    pl::GetWindowRect(pl::GetDlgItem(d, 3), &wide);
    EXPECT_EQ(wide.left, caption.left);
    prog_call(PROG_NEXT_BAR, 4, 0);
    prog_call(PROG_ADVANCE, 2);
    EXPECT_NEAR(filled(d, 3), 0.5, 0.05) << "the widened bar fills across its new width";
    pl::GetWindowRect(d, &one);
    EXPECT_LT(one.bottom - one.top, two.bottom - two.top);
    prog_call(PROG_CLOSE);
  });
}

TEST_F(Progress, ColoursAreSetPerBar) {
  start();
  run([&] {
    prog_call(PROG_OPEN, 1, 0);
    pl::HWND d = prog_dialog();
    // Colours have 16 bits a channel here, so 0xFFFF comes out as 255 on the screen.
    const GpColour red{0xFFFF, 0, 0};
    prog_call(PROG_COLOUR, 0, &red, PROG_COLOUR_FILLED);
    prog_call(PROG_COLOUR, 6, &red, PROG_COLOUR_FILLED);  // no such bar: nothing
    prog_call(PROG_NEXT_BAR, 2, 0);
    prog_call(PROG_FILL);
    pl::RECT r{};
    pl::GetWindowRect(pl::GetDlgItem(d, 3), &r);
    EXPECT_EQ(pl::screen_pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2), pl::RGB(255, 0, 0));
    prog_call(PROG_CLOSE);
  });
}

// Cancel raises 5122 inside the pump; the operation's frame gets it, the
// tracker releases the dialog and the session, and the forget call ends it.
TEST_F(Progress, CancelEndsTheOperationQuietly) {
  start();
  ErrCode code = 0;
  int done = 0;
  pl::HWND dialog = 0;
  run([&] {
    trk_begin(0, nullptr);
    // An error raised by PROG_ADVANCE jumps out to here, past PROG_CLOSE, so the dialog is still
    // open when code is set and closing it falls to trk_abort.
    code = err_catch([&] {
      prog_call(PROG_OPEN, 1, 1);
      dialog = prog_dialog();
      prog_call(PROG_NEXT_BAR, 1000, 0);
      for (int i = 0; i < 1000; ++i) {
        // The press takes effect when a progress call pumps messages. At i = 100 done is 100, and
        // the bounds below let the error arrive in this step or up to nine steps later.
        if (i == 100) press(dialog, PROG_CANCEL_ID);
        prog_call(PROG_ADVANCE, 1);
        ++done;
      }
      prog_call(PROG_CLOSE);
    });
    if (code) {
      trk_abort();
      prog_call(PROG_FORGET);
    } else {
      // Ends the session opened by trk_begin when no error came; the check on code then fails.
      trk_end();
    }
  });
  EXPECT_EQ(code, PROG_E_CANCELLED);
  EXPECT_GE(done, 100);
  EXPECT_LT(done, 110);
  EXPECT_EQ(prog_dialog(), 0);
  EXPECT_FALSE(pl::IsWindow(dialog));
  EXPECT_FALSE(help_greyed(frame));
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
}
