// The Import-Export window on the headless desktop: one window however
// often Util > Import-Export is chosen, its menu, the ratio edits that keep
// their last good text, the question before a modified record is left, and
// the token editor.
#include <gtest/gtest.h>

#include <string>

#include "foundation/res.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/transfer/trf_fixture.h"
#include "transfer/trf_token.h"
#include "transfer/trf_window.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace trf_test {
namespace {

class Window : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    file_alert_hook = saved_alert_;  // questions are answered on the screen here
    base_.reset();
    command(1795);
    ASSERT_TRUE(trf_window());
  }
  std::string control_text(uint16_t id) {
    char text[256] = "";
    pl::GetDlgItemText(trf_window(), id, text, sizeof text);
    return text;
  }
};

TEST_F(Window, ChoosingImportExportAgainActivatesTheOneWindow) {
  pl::HWND first = trf_window();
  EXPECT_EQ(text_of(first), "Transfer Parameters");
  command(1795);
  EXPECT_EQ(trf_window(), first);
  EXPECT_EQ(trf_window_exists(), 1);
  EXPECT_EQ(control_text(TRF_C_RATIO_X), "30");
  command(TRF_CMD_CLOSE);
  EXPECT_FALSE(trf_window());
}

TEST_F(Window, ARatioEditRefusingATextShowsItsLastGoodTextAgain) {
  pl::SetDlgItemText(trf_window(), TRF_C_RATIO_X, "12.5");
  driver->settle();
  EXPECT_EQ(trf_window_record(trf_window())->ratio_x, 12.5);
  pl::SetDlgItemText(trf_window(), TRF_C_RATIO_X, "1e");
  driver->settle();
  EXPECT_EQ(control_text(TRF_C_RATIO_X), "12.5");
  EXPECT_EQ(trf_window_record(trf_window())->ratio_x, 12.5);
  EXPECT_EQ(trf_window_record(trf_window())->modified, 1);
}

TEST_F(Window, DefaultParametersOnAModifiedRecordAsksAndCancelKeepsIt) {
  TrfParameters* r = trf_window_record(trf_window());
  r->modified = 1;
  r->field_separator = "<US>";
  command(TRF_CMD_DEFAULTS);
  pl::HWND question = pl::GetActiveWindow();
  ASSERT_NE(question, trf_window());
  press(DLG_CANCEL);
  EXPECT_EQ(trf_window_record(trf_window()), r);
  EXPECT_EQ(r->field_separator, "<US>");
  // No: the defaults replace the record without saving.
  win_activate(trf_window());
  driver->settle();
  command(TRF_CMD_DEFAULTS);
  ASSERT_NE(pl::GetActiveWindow(), trf_window());
  press(DLG_NO);
  EXPECT_EQ(trf_window_record(trf_window())->field_separator, "<Tab>");
  EXPECT_EQ(trf_window_record(trf_window())->modified, 0);
}

TEST_F(Window, TheTokenEditorAppendsTheSelectedNameAtTheCaret) {
  pl::PostMessage(trf_window(), pl::WM_COMMAND, TRF_C_FIELD_SEP, 0);
  driver->settle();
  pl::HWND editor = pl::GetActiveWindow();
  ASSERT_NE(editor, trf_window());
  char caption[64] = "";
  pl::GetDlgItemText(editor, 8, caption, sizeof caption);
  EXPECT_STREQ(caption, "Field Separator");
  EXPECT_FALSE(dlg_item_is_enabled(editor, 3));
  dlg_list_select(editor, 6, 31, true);
  pl::PostMessage(editor, pl::WM_COMMAND, 3, 0);
  driver->settle();
  char text[64] = "";
  pl::GetDlgItemText(editor, 5, text, sizeof text);
  EXPECT_STREQ(text, "<Tab><US>");
  press(DLG_OK);
  EXPECT_EQ(trf_window_record(trf_window())->field_separator, "<Tab><US>");
  EXPECT_EQ(trf_window_record(trf_window())->modified, 1);
}

}  // namespace
}  // namespace trf_test
