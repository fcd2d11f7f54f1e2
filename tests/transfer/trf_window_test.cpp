// The Import-Export window on the headless desktop: one window however
// often Util > Import-Export is chosen, its menu, the ratio edits that keep
// their last good text, the question before a modified record is left, and
// the token editor.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "foundation/res.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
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

TEST_F(Window, ClosingAModifiedRecordAsksAndCancelKeepsTheWindow) {
  trf_window_record(trf_window())->modified = 1;
  command(TRF_CMD_CLOSE);
  ASSERT_NE(pl::GetActiveWindow(), trf_window());
  press(DLG_CANCEL);
  EXPECT_TRUE(trf_window());
  win_activate(trf_window());
  driver->settle();
  command(TRF_CMD_CLOSE);
  press(DLG_NO);
  EXPECT_FALSE(trf_window());
}

// The frame's menu while the window is active: the commands of the File,
// Edit and Util popups reach the windows behind it.
TEST_F(Window, FileNewFromTheWindowOpensANewModel) {
  size_t before = model_windows().size();
  ASSERT_EQ(pl::GetActiveWindow(), trf_window());
  command(513);
  EXPECT_EQ(model_windows().size(), before + 1);
  EXPECT_TRUE(trf_window()) << "the window stays";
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

// The fixture's clock, noting each time it is asked the title of the window
// in front when that window is on the screen: a transfer asks it while its
// progress window is up.
std::set<std::string>& shown_in_front() {
  static std::set<std::string> titles;
  return titles;
}
void clock_noting_the_front(DateTime* out) {
  fixed_clock(out);
  pl::HWND front = pl::GetActiveWindow();
  char title[64] = "";
  pl::GetWindowText(front, title, sizeof title);
  if (pl::IsWindowVisible(front)) shown_in_front().insert(title);
}

TEST_F(Window, ExportAndImportRunFromTheMenuThroughTheirFileDialogs) {
  shown_in_front().clear();
  date_now_hook = clock_noting_the_front;
  command(TRF_CMD_EXPORT);
  answer_file_dialog("menu.txt");
  driver->settle();
  std::string exported = read_file(path("menu.txt"));
  ASSERT_FALSE(exported.empty());
  win_activate(trf_window());
  driver->settle();
  command(TRF_CMD_IMPORT);
  answer_file_dialog("menu.txt");
  driver->settle();
  answer_file_dialog("log.txt");
  driver->settle();
  EXPECT_NE(read_file(path("log.txt")).find("File reading terminated."), std::string::npos);
  EXPECT_TRUE(trf_window());
  EXPECT_EQ(shown_in_front().count("Transfer"), 1u) << "the progress window was on the screen";
}

}  // namespace
}  // namespace trf_test

namespace trf_test {
namespace {

// The Transfer Contents dialog, driven through its list selections.
class Contents : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    pl::PostMessage(trf_window(), pl::WM_COMMAND, TRF_C_CONTENTS, 0);
    driver->settle();
    dialog = pl::GetActiveWindow();
    ASSERT_NE(dialog, trf_window());
  }
  void select(uint16_t list, std::initializer_list<int32_t> rows) {
    dlg_list_select(dialog, list, -1, false);
    for (int32_t r : rows) dlg_list_select(dialog, list, r, true);
    WinEvent e = win_event(FM_LISTE_SELECT);
    e.liste.item = list;
    win_send(dialog, &e);
  }
  void action(uint16_t id) {
    pl::PostMessage(dialog, pl::WM_COMMAND, id, 0);
    driver->settle();
  }
  size_t index_of(const char* cls) {
    const TrfParameters* r = trf_window_record(trf_window());
    for (size_t i = 0; i < r->contents.size(); ++i)
      if (!std::strcmp(r->contents[i].cls->name(), cls)) return i;
    return 0;
  }
  // The screen as the user sees it now, as the bytes of a PNG.
  std::string screen(const std::string& name) {
    driver->settle();
    std::string file = path(name + ".png");
    EXPECT_TRUE(pl::screen_write_png(file));
    return read_file(file);
  }
  pl::HWND dialog = 0;
};

// What the lists show follows every change at once: the rows of the
// concept shown before go when a shorter one is shown, the marks come with
// their check box, and a modified concept's bullet with Modify.
TEST_F(Contents, TheListsShowEveryChangeAtOnce) {
  int32_t ent = static_cast<int32_t>(index_of("ent_ass")), prj = static_cast<int32_t>(index_of("projet"));
  TrfParameters* r = trf_window_record(trf_window());
  ASSERT_GT(r->contents[static_cast<size_t>(ent)].descriptors.size(), r->contents[static_cast<size_t>(prj)].descriptors.size());
  select(1, {prj});
  std::string short_list = screen("short");
  select(1, {ent});
  select(1, {prj});
  EXPECT_TRUE(screen("short_after_long") == short_list) << "no row of the longer list stays";
  select(1, {ent});
  std::string plain = screen("plain");
  dlg_set_check(dialog, 23, 1);
  action(23);
  std::string marked = screen("marked");
  EXPECT_TRUE(marked != plain) << "the marks show as soon as the box is checked";
  select(1, {prj});
  select(1, {ent});
  EXPECT_TRUE(screen("marked_again") == marked);
  dlg_set_check(dialog, 6, 0);
  action(12);
  std::string untransferred = screen("untransferred");
  EXPECT_TRUE(untransferred != marked) << "the bullet goes with Modify";
  select(1, {prj});
  select(1, {ent});
  EXPECT_TRUE(screen("untransferred_again") == untransferred);
  action(2);
}

// A change the controls show of the one selected concept or descriptor is
// kept by OK as Modify would keep it; Cancel leaves it.
TEST_F(Contents, OkKeepsWhatTheControlsShowOfTheSelectedRow) {
  int32_t ent = static_cast<int32_t>(index_of("ent_ass"));
  TrfParameters* r = trf_window_record(trf_window());
  select(1, {ent});
  dlg_set_check(dialog, 6, 0);
  action(13);
  EXPECT_FALSE(win_exists(dialog));
  EXPECT_EQ(r->contents[static_cast<size_t>(ent)].transferred, 0);
  EXPECT_EQ(r->modified, 1);
  pl::PostMessage(trf_window(), pl::WM_COMMAND, TRF_C_CONTENTS, 0);
  driver->settle();
  dialog = pl::GetActiveWindow();
  select(1, {ent});
  dlg_set_check(dialog, 6, 1);
  action(2);
  EXPECT_EQ(r->contents[static_cast<size_t>(ent)].transferred, 0) << "Cancel";
}

TEST_F(Contents, ModifyGivesEverySelectedDescriptorTheLengthButLeavesSeveralConceptsExtensions) {
  TrfParameters* r = trf_window_record(trf_window());
  int32_t ent = static_cast<int32_t>(index_of("ent_ass"));
  select(1, {ent});
  EXPECT_FALSE(dlg_item_is_enabled(dialog, 9));  // the name has no enumerated values
  select(22, {0, 1, 2});
  pl::SetDlgItemText(dialog, 10, "12");
  driver->settle();
  ASSERT_TRUE(dlg_item_is_enabled(dialog, 12));
  action(12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->contents[static_cast<size_t>(ent)].descriptors[static_cast<size_t>(i)].length, 12);
  EXPECT_EQ(r->contents[static_cast<size_t>(ent)].descriptors[3].length, TRF_DEFAULT_LENGTH);
  EXPECT_EQ(r->modified, 1);
  // Two concepts: the transferred flag goes to both, the extension to neither.
  select(1, {0, 1});
  pl::SetDlgItemText(dialog, 5, "XYZ");
  dlg_set_check(dialog, 6, 0);
  action(12);
  EXPECT_EQ(r->contents[0].transferred, 0);
  EXPECT_EQ(r->contents[1].transferred, 0);
  EXPECT_EQ(r->contents[0].extension, "PRJ");
  action(13);
  EXPECT_FALSE(win_exists(dialog));
}

TEST_F(Contents, ADroppedConceptMovesThereAndChangesTheOrderOfTheExport) {
  TrfParameters* r = trf_window_record(trf_window());
  const MetaClassRecord* first = r->contents[0].cls;
  WinEvent e = win_event(FM_LISTE_DEPL_FIN);
  e.liste_depl.item = 1;
  e.liste_depl.elem = 0;
  e.liste_depl.a = 2;
  win_send(dialog, &e);
  EXPECT_EQ(r->contents[2].cls, first);
  EXPECT_EQ(r->modified, 1);
  int32_t row = -1;
  ASSERT_TRUE(dlg_list_next_selected(dialog, 1, -1, &row));
  EXPECT_EQ(row, 2);
  action(2);
}

TEST_F(Contents, DomainOpensOnAnEnumeratedDescriptorWithItsNullEntry) {
  int32_t sub = static_cast<int32_t>(index_of("sous_struct"));
  TrfParameters* r = trf_window_record(trf_window());
  const TrfConceptEntry& c = r->contents[static_cast<size_t>(sub)];
  int32_t cat = 0;
  for (size_t i = 0; i < c.descriptors.size(); ++i)
    if (!std::strcmp(c.descriptors[i].attribute->name(), "categorie")) cat = static_cast<int32_t>(i);
  select(1, {sub});
  select(22, {cat});
  ASSERT_TRUE(dlg_item_is_enabled(dialog, 9));
  action(9);
  pl::HWND domain = pl::GetActiveWindow();
  ASSERT_NE(domain, dialog);
  uint32_t rows = 0;
  dlg_list_get_count(domain, 1, &rows);
  EXPECT_EQ(rows, c.descriptors[static_cast<size_t>(cat)].domain.size());
  pl::PostMessage(domain, pl::WM_COMMAND, 5, 0);
  driver->settle();
  EXPECT_FALSE(win_exists(domain));
  action(2);
  EXPECT_FALSE(win_exists(dialog));
}

}  // namespace
}  // namespace trf_test
