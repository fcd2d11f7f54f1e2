// The alert box: its arguments, the buttons that close it, the title and the
// centred paragraphs, the layout arithmetic and how two alerts look.

#include <gtest/gtest.h>

#include "foundation/arr.h"
#include "platform/dlg.h"
#include "tests/windowing/interact_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace interact_test {
namespace {

// Rectangles read back from the controls are rounded to whole pixels.
constexpr int32_t kPixel = 27;

// Fixture for the modal box. The call to dlg_alert stays on the program thread until the box
// closes, while the test body goes on and drives it with keys and clicks. Each test therefore
// closes what it opened before it reads the final answer.
class Alert : public Screen {
 protected:
  // Opens the alert on the program thread; the answer arrives in result.
  pl::HWND open(const char* title, const char* text, uint16_t icon, uint16_t buttons, uint16_t def = 0) {
    // Cleared first, so that the answer of an earlier alert in the same test can't pass for a new
    // one; 0 then means that no button has answered yet.
    result = 0;
    // The lambda copies the pointers, not the characters. The strings given to open must live
    // until the alert closes, since open returns while the box is still up.
    run([=, this] { result = dlg_alert(title, text, icon, buttons, def); });
    return active();
  }
  // Reads the pointer kept at offset 0 of the alert's window data. The block belongs to the alert,
  // so the tests look at it before the key that closes the box.
  static DlgAlertBlock* block(pl::HWND alert) {
    DlgAlertBlock* b = nullptr;
    win_get_data(alert, 0, sizeof b, &b);
    return b;
  }
  // The result is in layout units, not pixels, so comparisons of these rectangles allow a slack of
  // kPixel or more.
  static GeoRect item_rect(pl::HWND alert, uint16_t id) {
    GeoRect r;
    dlg_get_item_rect(alert, id, &r);
    return r;
  }
  uint16_t result = 0;
};

TEST_F(Alert, BadArgumentsRaiseBeforeAnythingIsShown) {
  start();
  struct Case {
    uint16_t icon, buttons, def;
  };
  // The first four put the icon (0, 4) or the button set (0, 5) just outside its range. The last
  // four keep both in range and pair the set with a default button that it refuses.
  const Case cases[] = {{0, 1, 0}, {4, 1, 0}, {1, 0, 0}, {1, 5, 0}, {1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {3, 4, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(err_catch([&] { dlg_alert(nullptr, "x", c.icon, c.buttons, c.def); }), DLG_E_ALERT_ARGS)
        << c.icon << " " << c.buttons << " " << c.def;
  }
  EXPECT_EQ(active(), frame);
}

TEST_F(Alert, AnOkAlertClosesOnEscapeWithOk) {
  start();
  pl::HWND alert = open(nullptr, "Saved.", DLG_ICON_NONE, DLG_BUTTONS_OK);
  // Had no alert opened, active() would give the frame, and the checks below would look at the
  // wrong window.
  ASSERT_NE(alert, frame);
  EXPECT_TRUE(pl::IsWindowVisible(pl::GetDlgItem(alert, DLG_OK)));
  EXPECT_FALSE(pl::IsWindowVisible(pl::GetDlgItem(alert, DLG_CANCEL)));
  driver->key(pl::VK_ESCAPE);
  EXPECT_FALSE(pl::IsWindow(alert));
  EXPECT_EQ(result, DLG_OK);
  // A modal box disables its owner while it is up; the frame must take input again afterwards.
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
}

TEST_F(Alert, AYesNoAlertIgnoresEscapeAndEnter) {
  start();
  pl::HWND alert = open(nullptr, "Replace it?", DLG_ICON_WARNING, DLG_BUTTONS_YES_NO);
  // The set has no Cancel for Escape to press, and def is left at 0, so Enter has no button
  // either. Only then is a click needed to answer.
  driver->key(pl::VK_ESCAPE);
  driver->key(pl::VK_RETURN);
  ASSERT_TRUE(pl::IsWindow(alert));
  EXPECT_EQ(result, 0);
  pl::POINT no = middle_of(alert, DLG_NO);
  driver->click(no.x, no.y);
  EXPECT_FALSE(pl::IsWindow(alert));
  EXPECT_EQ(result, DLG_NO);
}

TEST_F(Alert, EnterPressesTheDefaultButton) {
  start();
  // The default is what differs from the alert that ignored Enter: DLG_YES is named here, so the
  // key has a button to press.
  pl::HWND alert = open(nullptr, "Save the changes?", DLG_ICON_WARNING, DLG_BUTTONS_CANCEL_YES_NO, DLG_YES);
  driver->key(pl::VK_RETURN);
  EXPECT_FALSE(pl::IsWindow(alert));
  EXPECT_EQ(result, DLG_YES);
}

TEST_F(Alert, ButtonsArePlacedFromTheRightInTheirOrder) {
  start();
  pl::HWND alert = open(nullptr, "Save the changes?", DLG_ICON_NONE, DLG_BUTTONS_CANCEL_YES_NO);
  GeoRect cancel = item_rect(alert, DLG_CANCEL), no = item_rect(alert, DLG_NO), yes = item_rect(alert, DLG_YES);
  EXPECT_GT(cancel.x1, no.x2);
  EXPECT_GT(no.x1, yes.x2);
  // The two gaps are equal in the layout, but each edge is rounded to a pixel on its own, so they
  // may differ by one when read back.
  EXPECT_NEAR(cancel.x1 - no.x2, no.x1 - yes.x2, kPixel);
  EXPECT_FALSE(pl::IsWindowVisible(pl::GetDlgItem(alert, DLG_OK)));
  driver->key(pl::VK_ESCAPE);
  EXPECT_EQ(result, DLG_CANCEL) << "the set holds Cancel";
}

// The title goes in the caption bar, never among the text; without one the
// caption names the program, so that no alert has an empty caption.
TEST_F(Alert, TheTitleIsTheCaptionAndATitleOfBlanksIsNoTitle) {
  start();
  // The text height of each of the three alerts, compared after the loop: a title put among the
  // text would make the third one taller.
  int32_t heights[3];
  const char* titles[] = {nullptr, "    ", "Warning"};
  const char* captions[] = {"QUILLSTAR-DQM", "QUILLSTAR-DQM", "Warning"};
  for (int i = 0; i < 3; ++i) {
    pl::HWND alert = open(titles[i], "One line.", DLG_ICON_NONE, DLG_BUTTONS_OK);
    GeoRect text = item_rect(alert, DLG_ALERT_TEXT);
    heights[i] = text.y2 - text.y1;
    // A title of blanks is turned into no title at all, so the block holds null for it as for the
    // missing one.
    EXPECT_EQ(block(alert)->title == nullptr, i < 2) << i;
    EXPECT_TRUE(pl::GetWindowLong(alert, pl::GWL_STYLE) & pl::WS_CAPTION) << i;
    char caption[64];
    pl::GetWindowText(alert, caption, sizeof caption);
    EXPECT_STREQ(caption, captions[i]) << i;
    // Each alert is closed before the next pass, so that active() finds the new one and not a
    // stack of them.
    driver->key(pl::VK_ESCAPE);
  }
  EXPECT_EQ(heights[0], heights[1]);
  EXPECT_EQ(heights[2], heights[0]) << "the title takes no line of the text";
}

// An alert opens in the middle of the frame, wherever the frame is.
TEST_F(Alert, OpensCentredOnTheFrame) {
  start();
  // The second place is off the origin and of another size: its centre is (550, 425), from (200 +
  // 900) / 2 and (150 + 700) / 2. MoveWindow wants a width and a height, here 700 and 550, not the
  // far corner.
  for (pl::RECT place : {pl::make_rect(0, 0, 768, 576), pl::make_rect(200, 150, 900, 700)}) {
    pl::MoveWindow(frame, place.left, place.top, pl::rect_width(place), pl::rect_height(place), 1);
    pl::HWND alert = open("Checking the model", "The entity CLIENT has no identifier.", DLG_ICON_STOP, DLG_BUTTONS_OK);
    pl::RECT f, a;
    pl::GetWindowRect(frame, &f);
    pl::GetWindowRect(alert, &a);
    // One pixel is allowed because halving an odd size drops the half.
    EXPECT_NEAR((a.left + a.right) / 2, (f.left + f.right) / 2, 1) << place.left;
    EXPECT_NEAR((a.top + a.bottom) / 2, (f.top + f.bottom) / 2, 1) << place.left;
    driver->key(pl::VK_ESCAPE);
  }
}

TEST_F(Alert, ATabLedParagraphIsCentred) {
  start();
  pl::HWND alert = open(nullptr, "The model is locked.\r\n\tAsk its owner.", DLG_ICON_NONE, DLG_BUTTONS_OK);
  DlgAlertBlock* b = block(alert);
  // Must stop the test on failure, as two lines are copied out below.
  ASSERT_EQ(arr_count(b->lines), 2u);
  DlgAlertLine lines[2];
  arr_get(b->lines, 0, lines, 2);
  EXPECT_EQ(lines[0].offset, 0);
  EXPECT_EQ(lines[0].length, 20);
  EXPECT_EQ(lines[1].offset, 23) << "the tab is dropped";
  // A negative length marks a centred line: "Ask its owner." has 14 characters. Its offset is 23
  // because the first line takes 20, the line break 2 and the tab 1.
  EXPECT_EQ(lines[1].length, -14);
  driver->key(pl::VK_ESCAPE);
}

TEST_F(Alert, ALongTextWrapsAtWordsWithinHalfTheScreen) {
  start();
  std::string text;
  // 300 characters without a line break, so each new line comes from wrapping alone. The string
  // also has to outlive the alert, which was given its pointer.
  for (int i = 0; i < 60; ++i) text += "word ";
  pl::HWND alert = open(nullptr, text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK);
  DlgAlertBlock* b = block(alert);
  EXPECT_GT(arr_count(b->lines), 2u);
  for (uint32_t i = 1; i < arr_count(b->lines); ++i) {
    DlgAlertLine line;
    arr_get(b->lines, i, &line, 1);
    EXPECT_NE(text[line.offset], ' ') << "the blanks after a break are skipped";
  }
  pl::RECT r;
  pl::GetWindowRect(alert, &r);
  // The half screen limits the text; margins and borders come on top, hence the 64 pixels.
  EXPECT_LT(r.right - r.left, pl::GetSystemMetrics(pl::SM_CXSCREEN) / 2 + 64);
  driver->key(pl::VK_ESCAPE);
}

TEST_F(Alert, ABesideAnIconShortTextGetsALineAboveAndBelow) {
  start();
  pl::HWND alert = open(nullptr, "Stop.", DLG_ICON_STOP, DLG_BUTTONS_OK);
  EXPECT_TRUE(pl::IsWindowVisible(pl::GetDlgItem(alert, DLG_ALERT_STOP)));
  EXPECT_FALSE(pl::IsWindowVisible(pl::GetDlgItem(alert, DLG_ALERT_WARNING)));
  GeoRect text = item_rect(alert, DLG_ALERT_TEXT), ok = item_rect(alert, DLG_OK);
  int32_t lh = text.y2 - text.y1;
  int32_t hh = ok.y1;  // the buttons stand half an icon above the bottom
  // Heights count upwards from the bottom: half an icon, the button, half an icon again, then one
  // blank line. That blank line appears twice in the client height below, once under the text and
  // once over it.
  EXPECT_NEAR(text.y1, 2 * hh + (ok.y2 - ok.y1) + lh, 2 * kPixel);
  int32_t width, height;
  win_get_client_size(alert, &width, &height);
  EXPECT_NEAR(height, lh + 3 * hh + (ok.y2 - ok.y1) + 2 * lh, 2 * kPixel);
  driver->key(pl::VK_ESCAPE);
}

TEST(AlertLayout, Arithmetic) {
  struct Case {
    bool icon;
    int32_t lines;
    // Expected values are written as sums to show their parts. The width is the text (3000 + 54)
    // between its left start, 400 or 1600 beside an icon, and a right margin of 400: 3854 or 5054.
    int32_t client_width, client_height, text_x1, text_y1, extra, icon_y2;
  };
  // hw 400, hh 400, bw 1000, bh 500, line height 300, W 3000.
  const Case cases[] = {
      {false, 1, 3000 + 54 + 400 + 400, 300 + 1200 + 500, 400, 800 + 500, 0, 0},
      {true, 1, 3000 + 54 + 1600 + 400, 300 + 1200 + 500 + 600, 1600, 800 + 500 + 300, 300, 2600 - 450},
      {true, 2, 3000 + 54 + 1600 + 400, 600 + 1200 + 500 + 300, 1600, 800 + 500 + 150, 150, 2600 - 450},
      {true, 3, 3000 + 54 + 1600 + 400, 900 + 1200 + 500, 1600, 800 + 500, 0, 2600 - 450},
  };
  for (const Case& c : cases) {
    // Filled by position, so the order of the fields in DlgAlertMetrics matters here.
    DlgAlertMetrics m{400, 400, 1000, 500, 300, 3000, c.lines, c.icon};
    DlgAlertLayout l;
    dlg_alert_layout(m, &l);
    EXPECT_EQ(l.client_width, c.client_width) << c.icon << c.lines;
    EXPECT_EQ(l.client_height, c.client_height) << c.icon << c.lines;
    EXPECT_EQ(l.text.x1, c.text_x1);
    EXPECT_EQ(l.text.x2, c.text_x1 + 3054);
    EXPECT_EQ(l.text.y1, c.text_y1);
    EXPECT_EQ(l.text.y2, c.text_y1 + c.lines * 300);
    // Beside an icon, text shorter than three lines is padded to three, half above and half below:
    // one line gives (3 - 1) * 300 / 2 = 300, two give 150, three give 0. The client height is
    // thus 2600 in all three icon cases.
    EXPECT_EQ(l.extra, c.extra);
    // The row of buttons ends where the text ends, for example at 400 + 3054 = 3454 without an
    // icon.
    EXPECT_EQ(l.button_right, c.text_x1 + 3054);
    if (c.icon) {
      EXPECT_EQ(l.icon.y2, l.client_height - 450);
      EXPECT_EQ(l.icon.x1, 400);
      EXPECT_EQ(l.icon.x2, 1200);
    }
  }
  // The least text width that lets the buttons fit. They may run under the icon, so the text's
  // left start is taken off: 2 * (1000 + 400) - 400 = 2400, and with three buttons and an icon 3 *
  // 1400 - 1600 = 2600.
  EXPECT_EQ(dlg_alert_button_width(400, 1000, 1, false), 2800 - 400) << "room for two buttons at least";
  EXPECT_EQ(dlg_alert_button_width(400, 1000, 3, true), 4200 - 1600);
}

TEST_F(Alert, TwoAlertsLookAsReviewed) {
  start();
  // Between them the two pictures cover a title and none, both icons, a centred and a wrapped
  // text, and two and three buttons. Both sets hold Cancel, so Escape closes each before the next
  // opens.
  open("Checking the model", "The entity CLIENT has no identifier.\r\n\tIt cannot be saved.", DLG_ICON_STOP,
       DLG_BUTTONS_OK_CANCEL, DLG_OK);
  expect_golden("alert_stop");
  driver->key(pl::VK_ESCAPE);
  open(nullptr, "Replace the existing file MODEL.DQM? Its previous version will be lost.", DLG_ICON_WARNING,
       DLG_BUTTONS_CANCEL_YES_NO, DLG_NO);
  expect_golden("alert_question");
  driver->key(pl::VK_ESCAPE);
}

}  // namespace
}  // namespace interact_test
