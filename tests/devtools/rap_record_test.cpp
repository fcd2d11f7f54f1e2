// The recorder writes what a user did in a dialog as journal lines, and the
// player puts it back into the dialog through the event send.

#include "devtools/rap_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "devtools/rap_interp.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "tests/devtools/rap_fixture.h"
#include "windowing/dlg.h"
#include "windowing/rap.h"

namespace {

class RapRecordTest : public rap_test::Journals {
 protected:
  std::string path(const char* name) const { return folder.path(name); }
  std::string slurp(const char* name) const { return folder.read(name); }
  // An event the dialog's own loop dispatched, as the window layer hands it over.
  static void dispatched(pl::HWND dialog, uint16_t code, uint16_t item) {
    WinEvent e = win_event(code);
    e.action.action = item;
    rap_record_message_impl(dialog, &e);
  }
};

TEST_F(RapRecordTest, DialogSessionBecomesJournalLines) {
  start();
  pl::HWND dialog = open_modeless("dlg");
  run([&] {
    ASSERT_EQ(rap_record_begin(file_from_path(path("journal.txt").c_str()), 0), 1);
    for (const char* typed : {"a", "ab", "abc"}) {  // typing keeps only the final text
      dlg_set_item_text(dialog, 10, typed);
      dispatched(dialog, FM_ACTION, 10);
    }
    dlg_list_set_count(dialog, 11, 10);
    for (int row : {2, 3, 4, 7}) dlg_list_select(dialog, 11, row, true);
    dispatched(dialog, FM_LISTE_SELECT, 11);
    dlg_list_select(dialog, 11, -1, false);
    dispatched(dialog, FM_LISTE_SELECT, 11);
    // What a password box receives is never written.
    pl::HWND edit = pl::GetDlgItem(dialog, 10);
    pl::SetWindowLong(edit, pl::GWL_STYLE, pl::GetWindowLong(edit, pl::GWL_STYLE) | pl::ES_PASSWORD);
    dlg_set_item_text(dialog, 10, "secret");
    dispatched(dialog, FM_ACTION, 10);
    rap_record_toggle(0);
  });
  EXPECT_EQ(rap_recording, 0);
  EXPECT_EQ(slurp("journal.txt"),
            "GH W 0\n"
            "FF 2 0\n"
            "FM 2 $0 10 abc\n"
            "FM 8 $0 11 2 4 , 7  .\n"
            "FM 8 $0 11 .\n");
}

TEST_F(RapRecordTest, ReplayedLineFillsTheDialogAndSendsItsEvent) {
  start();
  pl::HWND dialog = open_modeless("dlg");
  std::ofstream(path("script.txt")) << "GH W 0\nFF 2 0\nFM 2 $0 10 \"hello there\"\nFM 2 $0 1\n";
  clear_log();
  ErrCode code = -1;
  run([&] { code = rap_play_script(file_from_path(path("script.txt").c_str()), 0); });
  EXPECT_EQ(code, 0) << slurp("rap_err.txt");
  char text[64] = {};
  dlg_get_item_text(dialog, 10, text, sizeof text);
  EXPECT_STREQ(text, "hello there");
  EXPECT_EQ(log_of(FM_ACTION), std::vector<std::string>({"dlg", "dlg"}));
}

}  // namespace
