// The dialog manager and the standard controls: templates, modal loops,
// keyboard handling, edit editing, list selection and owner-drawn rows.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/dlgtemplate.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {

// Builds dialogs from templates in memory, works them with keys, clicks and messages, and checks
// focus, text, selection, pixels and notifications. modeless() creates a dialog from the fixture's
// current bytes, so tests and the derived fixtures WinEdit and WinList write another template
// there first. recording_proc adds each WM_COMMAND to the shared commands(), which SetUp resets
// and tests clear before the step they measure. Keys reach the dialog's keyboard handling through
// a loop begun with start_message_loop(), or through the modal loop that runs inside
// driver.start().
enum : uint16_t { kName = 10, kNameLabel = 11, kCheck = 12, kRadio1 = 13, kRadio2 = 14, kList = 15, kLabel2 = 16 };

// A dialog with a labelled edit, a check box, two radio buttons, a list and OK/Cancel.
std::vector<uint8_t> sample_template(DWORD list_style = LBS_NOTIFY | WS_VSCROLL) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 200;
  t.cy = 150;
  t.caption = "Sample";
  // The order and the styles matter to the keyboard tests. WS_GROUP on kRadio1 opens the radio
  // group and the one on kList ends it, so the arrows stay between the two buttons. kRadio2 has no
  // WS_TABSTOP and Tab passes it by. The label stands directly before the edit, which lets its
  // mnemonic lead there.
  t.items = {dialog_item(DLGT_CLASS_STATIC, kNameLabel, SS_LEFT, "&Name:", 5, 5, 40, 10),
             dialog_item(DLGT_CLASS_EDIT, kName, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, "", 50, 5, 100, 12),
             dialog_item(DLGT_CLASS_BUTTON, kCheck, BS_AUTOCHECKBOX | WS_TABSTOP, "&Check", 5, 25, 60, 12),
             dialog_item(DLGT_CLASS_BUTTON, kRadio1, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, "One", 5, 40, 60, 12),
             dialog_item(DLGT_CLASS_BUTTON, kRadio2, BS_AUTORADIOBUTTON, "Two", 5, 55, 60, 12),
             dialog_item(DLGT_CLASS_LISTBOX, kList, list_style | WS_BORDER | WS_TABSTOP | WS_GROUP, "", 80, 25, 100, 80),
             dialog_item(DLGT_CLASS_BUTTON, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, "OK", 40, 125, 50, 14),
             dialog_item(DLGT_CLASS_BUTTON, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 110, 125, 50, 14)};
  std::vector<uint8_t> bytes;
  // EXPECT and not ASSERT, because an ASSERT can return only from a function without a result.
  EXPECT_TRUE(dialog_template_write(t, bytes));
  return bytes;
}

// The two lists grow together: entry i of controls is the window that sent entry i of seen. Clear
// both or neither.
struct Commands {
  std::vector<std::pair<int, UINT>> seen;  // id, notification
  std::vector<HWND> controls;
};
// A dialog procedure is a plain function and cannot reach the fixture, so the record lives in a
// static that outlasts each test.
Commands& commands() {
  static Commands c;
  return c;
}

// WM_COMMAND carries the id in wp, the control in the low word of lp and the notification in the
// high word. The ids IDOK and IDCANCEL also end the dialog with that id as its result, which is
// what a modal call returns. A modeless dialog survives this: TabArrowsEnterEscapeAndMnemonics
// still presses Return in it after Escape.
BOOL recording_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return 1;
  if (msg == WM_COMMAND) {
    commands().seen.push_back({wp, HIWORD(lp)});
    commands().controls.push_back(LOWORD(lp));
    if (wp == IDOK || wp == IDCANCEL) EndDialog(dialog, wp);
    return 1;
  }
  (void)dialog;
  return 0;
}

// Throws before anything is recorded or EndDialog is called, so the modal loop is left through the
// exception alone.
BOOL throwing_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && wp == IDOK) throw std::runtime_error("raised inside the dialog");
  return recording_proc(dialog, msg, wp, lp);
}

class WinDialog : public testing::Test {
 protected:
  void SetUp() override {
    // The record is shared by all tests of the process, so what an earlier one left is dropped
    // here.
    commands() = Commands{};
    WNDCLASS wc;
    wc.lpfnWndProc = log_proc;
    wc.hInstance = kTestInstance;
    wc.lpszClassName = "OWNER";
    RegisterClass(wc);
    // Large enough that the point (700, 500) is on the owner and beside the dialog, which the
    // modal test clicks on.
    owner = CreateWindow("OWNER", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, 0, 0, kTestInstance, 0);
    bytes = sample_template();
  }
  // The templates used here have no WS_VISIBLE, so the dialog is shown explicitly, and settle()
  // then paints it and works off what its creation queued.
  HWND modeless() {
    HWND d = CreateDialogIndirectParam(kTestInstance, bytes.data(), bytes.size(), owner, recording_proc, 0);
    ShowWindow(d, SW_SHOW);
    driver.settle();
    return d;
  }
  HeadlessDriver driver;
  HWND owner = 0;
  std::vector<uint8_t> bytes;
};

TEST_F(WinDialog, TemplateMakesControlsInDialogUnits) {
  HWND d = modeless();
  ASSERT_TRUE(d);
  EXPECT_EQ(window_class_name(GetDlgItem(d, kName)), "Edit");
  EXPECT_EQ(window_class_name(GetDlgItem(d, kList)), "ListBox");
  RECT r;
  GetWindowRect(GetDlgItem(d, kName), &r);
  POINT o{};
  ClientToScreen(d, &o);
  LONG units = GetDialogBaseUnits();
  // A dialog unit is a quarter of the base width across and an eighth of the base height down.
  // With base units of 8 by 16, the edit at x 50 with height 12 would start at 100 pixels and be
  // 24 high.
  EXPECT_EQ(r.left - o.x, 50 * LOWORD(units) / 4);
  EXPECT_EQ(r.bottom - r.top, 12 * HIWORD(units) / 8);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kName)) << "the first tab stop takes the focus";
  // The client area is the template's, inside the caption and the modal frame.
  GetClientRect(d, &r);
  EXPECT_EQ(r.right, 200 * LOWORD(units) / 4);
  EXPECT_EQ(r.bottom, 150 * HIWORD(units) / 8);
}

TEST_F(WinDialog, IconStaticsShowTheIconTheirTextNames) {
  DialogTemplate t;
  t.style = WS_POPUP | DS_MODALFRAME;
  t.cx = 120;
  t.cy = 60;
  // An icon static names its icon in its text, here by number after "#". The first is found and
  // the second is not, while both ask for 8 by 8 units, so a differing size must come from the
  // icon.
  t.items = {dialog_item(DLGT_CLASS_STATIC, kLabel2, SS_ICON, "#32513", 5, 5, 8, 8),
             dialog_item(DLGT_CLASS_STATIC, kNameLabel, SS_ICON, "#7", 60, 5, 8, 8)};
  ASSERT_TRUE(dialog_template_write(t, bytes));
  HWND d = modeless();
  ASSERT_TRUE(d);
  RECT stop, none;
  GetWindowRect(GetDlgItem(d, kLabel2), &stop);
  GetWindowRect(GetDlgItem(d, kNameLabel), &none);
  EXPECT_EQ(rect_width(stop), GetSystemMetrics(SM_CXICON)) << "sized to the icon";
  EXPECT_EQ(rect_height(stop), GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(screen_pixel(stop.left + rect_width(stop) / 2, stop.top + 4), RGB(255, 0, 0)) << "the stop icon's disc";
  EXPECT_EQ(rect_width(none), 8 * LOWORD(GetDialogBaseUnits()) / 4) << "no icon: the template's size";
  EXPECT_EQ(screen_pixel(none.left + 2, none.top + 2), GetSysColor(COLOR_WINDOW));
}

TEST_F(WinDialog, DamagedTemplateMakesNoDialog) {
  // The first 20 bytes cannot hold the whole template, so reading it has to fail.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 20);
  EXPECT_EQ(CreateDialogIndirectParam(kTestInstance, cut.data(), cut.size(), owner, recording_proc, 0), 0);
  // The modal call reports failure as -1, apart from the results a dialog procedure passes to
  // EndDialog. The owner must not stay disabled when no dialog came up.
  EXPECT_EQ(DialogBoxIndirectParam(kTestInstance, cut.data(), cut.size(), owner, recording_proc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WinDialog, TabArrowsEnterEscapeAndMnemonics) {
  HWND d = modeless();
  driver.start_message_loop();
  // The cases run as one walk, each starting from the focus the last one left, beginning on the
  // edit. After IDCANCEL, Tab wraps round to kName, and Shift+Tab wraps back.
  struct Case {
    uint8_t vk;
    unsigned mods;
    int focus_after;
  };
  // Tab walks the tab stops in template order, Shift+Tab back.
  for (Case c : {Case{VK_TAB, 0, kCheck}, Case{VK_TAB, 0, kRadio1}, Case{VK_TAB, 0, kList},
                 Case{VK_TAB, 0, IDOK}, Case{VK_TAB, 0, IDCANCEL}, Case{VK_TAB, 0, kName},
                 Case{VK_TAB, kShift, IDCANCEL}}) {
    driver.key(c.vk, c.mods);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, c.focus_after)) << "after key " << int(c.vk);
  }
  // Arrows move inside the radio group and check automatic radio buttons.
  SetFocus(GetDlgItem(d, kRadio1));
  driver.key(VK_DOWN);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio2));
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio2), 1u);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio1), 0u);
  // Alt+C presses the check box; N (the label's mnemonic) moves to the edit after it.
  driver.key('C', kAlt);
  EXPECT_EQ(IsDlgButtonChecked(d, kCheck), 1u);
  // Gives the mnemonic a known starting point away from the edit, so the focus has to move.
  SetFocus(GetDlgItem(d, kCheck));
  driver.key('N', kAlt);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kName));
  // Escape sends IDCANCEL without a control; Enter the default button.
  commands().seen.clear();
  commands().controls.clear();
  driver.key(VK_ESCAPE);
  ASSERT_FALSE(commands().seen.empty());
  EXPECT_EQ(commands().seen.back().first, IDCANCEL);
  driver.key(VK_RETURN);
  EXPECT_EQ(commands().seen.back().first, IDOK);
  EXPECT_EQ(commands().controls.back(), GetDlgItem(d, IDOK));
}

// The framed default is the button Return presses: the template's default
// push button wherever it is, the focused push button while it has the
// focus, and the default again when the focus goes to another control.
TEST_F(WinDialog, ReturnPressesTheFramedDefaultButton) {
  // None of these is IDOK, so a Return that fell back to IDOK instead of finding the framed button
  // would show as a wrong id.
  enum : uint16_t { kYes = 4, kNo = 5, kVerify = 3 };
  // The button's type sits in the low bits of its style, and the mask removes the others, such as
  // WS_TABSTOP. The style is read afresh each time because the frame moves with the focus.
  auto framed = [](HWND d, int id) {
    return (GetWindowLong(GetDlgItem(d, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  };
  struct Case {
    const char* what;
    bool edit_first;
    std::vector<uint8_t> tabs;  // Tab presses before Return, each checked below
    int pressed;
  };
  driver.start_message_loop();
  // In the question, one Tab leads to Stop, so the focus begins on the default No although Yes is
  // the first tab stop. In the start dialog it begins on the edit: three Tabs go over Verify and
  // Stop to Yes, and the fourth returns to the edit, where Verify is the default again.
  for (const Case& c : {Case{"question, No by default", false, {}, kNo},
                        Case{"question, Tab onto Stop", false, {VK_TAB}, IDCANCEL},
                        Case{"start dialog: an edit first, Verify framed", true, {}, kVerify},
                        Case{"start dialog, Tab onto Yes", true, {VK_TAB, VK_TAB, VK_TAB}, kYes},
                        Case{"start dialog, Tab round to the edit", true, {VK_TAB, VK_TAB, VK_TAB, VK_TAB}, kVerify}}) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 200;
    t.cy = 80;
    t.caption = "Question";
    if (c.edit_first)
      t.items.push_back(dialog_item(DLGT_CLASS_EDIT, kName, WS_BORDER | WS_TABSTOP, "", 5, 5, 100, 12));
    else
      t.items.push_back(dialog_item(DLGT_CLASS_BUTTON, kYes, BS_PUSHBUTTON | WS_TABSTOP, "Yes", 140, 5, 50, 14));
    t.items.push_back(dialog_item(DLGT_CLASS_BUTTON, c.edit_first ? kVerify : kNo, BS_DEFPUSHBUTTON | WS_TABSTOP,
                                  c.edit_first ? "Verify" : "No", 140, 22, 50, 14));
    t.items.push_back(dialog_item(DLGT_CLASS_BUTTON, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Stop", 140, 39, 50, 14));
    if (c.edit_first)
      t.items.push_back(dialog_item(DLGT_CLASS_BUTTON, kYes, BS_PUSHBUTTON | WS_TABSTOP, "Yes", 140, 56, 50, 14));
    ASSERT_TRUE(dialog_template_write(t, bytes));
    // Drops the commands of the previous round, or its last id could pass for this one's.
    commands() = Commands{};
    HWND d = modeless();
    for (uint8_t vk : c.tabs) driver.key(vk);
    int want_frame = c.pressed;
    // Each template holds some of these ids, and GetDlgItem gives 0 for the rest. Among the
    // buttons present, exactly the one Return will press may have the frame.
    for (int id : {int{kYes}, int{kNo}, int{kVerify}, IDCANCEL})
      if (GetDlgItem(d, id)) {
        EXPECT_EQ(framed(d, id), id == want_frame) << c.what << ": frame on " << id;
      }
    driver.key(VK_RETURN);
    ASSERT_FALSE(commands().seen.empty()) << c.what;
    EXPECT_EQ(commands().seen.back().first, c.pressed) << c.what;
    // A modeless dialog is still there after its command, so it is removed before the next case
    // makes its own.
    DestroyWindow(d);
    driver.settle();
  }
}

// The check is set while WM_INITDIALOG is handled. The first focus is placed after that message
// returns 1, so it can already follow the checked button.
BOOL second_radio_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(dialog, kRadio1, kRadio2, kRadio2);
    return 1;
  }
  return recording_proc(dialog, msg, wp, lp);
}

// The focus comes into a group of radio buttons on the checked one: at the
// start when the group is first, and by Tab from the control before it.
TEST_F(WinDialog, TheFocusEntersARadioGroupOnTheCheckedButton) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  t.cx = 200;
  t.cy = 80;
  t.caption = "Generation";
  t.items = {dialog_item(DLGT_CLASS_BUTTON, kRadio1, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, "&Complete", 5, 5, 80, 10),
             dialog_item(DLGT_CLASS_BUTTON, kRadio2, BS_AUTORADIOBUTTON, "&Partial", 5, 17, 80, 10),
             dialog_item(DLGT_CLASS_EDIT, kName, WS_BORDER | WS_TABSTOP | WS_GROUP, "", 5, 30, 60, 12),
             dialog_item(DLGT_CLASS_BUTTON, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, "OK", 140, 5, 50, 14)};
  ASSERT_TRUE(dialog_template_write(t, bytes));
  // Created directly because modeless() passes recording_proc, and this dialog needs the procedure
  // that checks the second button.
  HWND d = CreateDialogIndirectParam(kTestInstance, bytes.data(), bytes.size(), owner, second_radio_proc, 0);
  ShowWindow(d, SW_SHOW);
  driver.start_message_loop();
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio2)) << "the checked one, not the group's first";
  // Starting on kRadio2, three Tabs visit the edit, OK and then the group again, and three
  // Shift+Tabs go back over the same stops. The group is entered on kRadio2 from both sides,
  // although the template gives the tab stop to kRadio1.
  struct Case {
    unsigned mods;
    int focus_after;
  };
  for (Case c : {Case{0, kName}, Case{0, IDOK}, Case{0, kRadio2}, Case{kShift, IDOK}, Case{kShift, kName},
                 Case{kShift, kRadio2}}) {
    driver.key(VK_TAB, c.mods);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, c.focus_after)) << c.focus_after;
  }
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio2), 1u) << "tabbing chose nothing";
}

TEST_F(WinDialog, ModalDialogDisablesItsOwnerUntilItEnds) {
  int result = 0;
  // The modal call stays inside its own loop, so driver.start returns while the dialog is still
  // open. result is assigned after the dialog ends, and both it and bytes have to live until then.
  driver.start([&] {
    result = DialogBoxIndirectParam(kTestInstance, bytes.data(), bytes.size(), owner, recording_proc, 0);
    return 0;
  });
  HWND d = driver.find(kDialogClass);
  ASSERT_TRUE(d);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), d);
  // The count is taken before the click because it runs on. One click on the disabled owner must
  // add one beep.
  unsigned beeps = driver.beeps();
  driver.click(700, 500);  // on the disabled owner
  EXPECT_EQ(driver.beeps(), beeps + 1);
  // The edit is the first tab stop and has the focus from the start, so the letters go there
  // without a click.
  driver.type("abc");
  EXPECT_EQ(window_text(GetDlgItem(d, kName)), "abc");
  POINT ok = HeadlessDriver::center_of(GetDlgItem(d, IDOK));
  driver.click(ok.x, ok.y);
  // EndDialog ends the modal loop, the call returns IDOK, and the started function finishes with
  // it.
  EXPECT_TRUE(driver.finished());
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(IsWindow(d));
  EXPECT_TRUE(IsWindowEnabled(owner));
  // Activation can come back to the owner because it is enabled again when the dialog goes.
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(WinDialog, ErrorInModalLoopLeavesNoDisabledWindow) {
  driver.start([&] {
    DialogBoxIndirectParam(kTestInstance, bytes.data(), bytes.size(), owner, throwing_proc, 0);
    return 0;
  });
  HWND d = driver.find(kDialogClass);
  ASSERT_TRUE(d);
  // Gives the unwinding something to release: a control of the dialog holds the mouse when the
  // error is thrown.
  SetCapture(GetDlgItem(d, kName));
  // Return presses OK, whose WM_COMMAND makes throwing_proc throw. The error passes out of the
  // modal call and the started function, and the driver keeps it for failure().
  driver.key(VK_RETURN);
  ASSERT_TRUE(driver.finished());
  ASSERT_TRUE(driver.failure());
  EXPECT_THROW(std::rethrow_exception(driver.failure()), std::runtime_error);
  EXPECT_FALSE(IsWindow(d));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(WinDialog, EditTypingSelectionClipboardUndoAndLimit) {
  HWND d = modeless();
  HWND e = GetDlgItem(d, kName);
  driver.start_message_loop();
  // Creation and the first focus may have sent notifications of their own. After the clear, the 11
  // EN_CHANGE counted below are one for each character of "hello world", the blank included.
  commands().seen.clear();
  driver.type("hello world");
  EXPECT_EQ(window_text(e), "hello world");
  EXPECT_EQ(std::count(commands().seen.begin(), commands().seen.end(), std::pair<int, UINT>(kName, EN_CHANGE)), 11);
  // Shift+Left five times selects "world"; Ctrl+X cuts it.
  for (int i = 0; i < 5; ++i) driver.key(VK_LEFT, kShift);
  // The selection runs from 6, just after "hello ", to the end at 11, packed as low and high word.
  EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELPARAM(6, 11));
  driver.key('X', kCtrl);
  EXPECT_EQ(window_text(e), "hello ");
  EXPECT_EQ(clipboard_text(), "world");
  // With the caret at the start, the paste goes in front of "hello ". The undo takes out just the
  // pasted text, and the edit still reports something to undo afterwards.
  driver.key(VK_HOME);
  driver.key(VK_INSERT, kShift);  // paste
  EXPECT_EQ(window_text(e), "worldhello ");
  driver.key('Z', kCtrl);
  EXPECT_EQ(window_text(e), "hello ");
  EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
  // The limit cuts what is typed and beeps.
  SendMessage(e, EM_LIMITTEXT, 8, 0);
  unsigned beeps = driver.beeps();
  driver.type("abc");
  EXPECT_EQ(window_text(e), "abhello ");
  EXPECT_EQ(driver.beeps(), beeps + 1);
  // A program's text change reports EN_CHANGE too, and forgets the undo.
  commands().seen.clear();
  SetWindowText(e, "new");
  EXPECT_EQ(commands().seen.back(), (std::pair<int, UINT>(kName, EN_CHANGE)));
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(5, 99));
  EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELPARAM(3, 3)) << "both ends are cut to the text";
}

TEST_F(WinDialog, MultiLineEditKeepsLinesAndCtrlEnterBreaksThem) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 100;
  t.cy = 80;
  t.items = {dialog_item(DLGT_CLASS_EDIT, kName, WS_BORDER | WS_TABSTOP | ES_MULTILINE, "", 5, 5, 90, 40),
             dialog_item(DLGT_CLASS_BUTTON, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 5, 60, 40, 14)};
  std::vector<uint8_t> b;
  ASSERT_TRUE(dialog_template_write(t, b));
  HWND d = CreateDialogIndirectParam(kTestInstance, b.data(), b.size(), owner, recording_proc, 0);
  ShowWindow(d, SW_SHOW);
  HWND e = GetDlgItem(d, kName);
  driver.start_message_loop();
  SetFocus(e);
  driver.type("ab");
  driver.key(VK_RETURN, kCtrl);
  driver.type("cd");
  EXPECT_EQ(window_text(e), "ab\r\ncd");
  EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
  // The caret stood after "cd" and keeps its column on the way up, so it lands after "ab" and the
  // backspace removes the 'b'.
  driver.key(VK_UP);
  driver.key(VK_BACK);
  EXPECT_EQ(window_text(e), "a\r\ncd");
  driver.key(VK_END);
  driver.key(VK_DELETE);  // joins the lines: the CR LF goes as one
  EXPECT_EQ(window_text(e), "acd");
}

// Edits of every kind in one dialog, to compare how each shows one text.
class WinEdit : public WinDialog {
 protected:
  // Replaces the fixture's bytes and returns the edit, not its dialog. Callers that make several
  // reach the dialog with GetParent and destroy it before the next. cx and cy are dialog units,
  // not pixels.
  HWND edit_with(DWORD style, const char* text, int16_t cx = 90, int16_t cy = 60) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 120;
    t.cy = 100;
    t.items = {dialog_item(DLGT_CLASS_EDIT, kName, WS_BORDER | style, text, 5, 5, cx, cy),
               dialog_item(DLGT_CLASS_BUTTON, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 5, 80, 40, 14)};
    EXPECT_TRUE(dialog_template_write(t, bytes));
    HWND d = modeless();
    return GetDlgItem(d, kName);
  }
  static std::string row_text(HWND e, int row) {
    char buffer[256];
    // EM_GETLINE takes the buffer's size from its first 16 bits, so 256 is copied there before the
    // call. The reply has no closing zero, and its length comes from the returned count.
    uint16_t room = sizeof buffer;
    std::memcpy(buffer, &room, sizeof room);
    LRESULT n = SendMessage(e, EM_GETLINE, row, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, static_cast<size_t>(n));
  }
  static int text_width(HWND e, const std::string& text) {
    HDC dc = GetDC(e);
    // The width depends on the font, so the edit's own is selected for measuring. The old one goes
    // back before the DC is released.
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(SendMessage(e, WM_GETFONT, 0, 0)));
    int w = GetTextExtent(dc, text.c_str(), static_cast<int>(text.size())).cx;
    SelectObject(dc, old);
    ReleaseDC(e, dc);
    return w;
  }
  // Whether any pixel of the edit's client band [top, bottom) is of colour c.
  static bool band_has(HWND e, int top, int bottom, COLORREF c) {
    RECT r;
    GetClientRect(e, &r);
    POINT o{};
    ClientToScreen(e, &o);
    // The lower end is cut to the client area, so a band that reaches past it does not read pixels
    // of other windows. The screen itself is read, which needs the edit to be painted already.
    for (int y = top; y < std::min<int>(bottom, r.bottom); ++y)
      for (int x = 0; x < r.right; ++x)
        if (screen_pixel(o.x + x, o.y + y) == c) return true;
    return false;
  }
};

// Words are parted by single blanks, so rows broken at blanks and joined again with one blank each
// must give this text back.
constexpr const char* kQuestion =
    "The identifier must be sufficient to uniquely identify each occurrence of the entity, "
    "and no part of it may be left out.";

TEST_F(WinEdit, MultiLineEditsWrapTheirTextAtBlanksUnlessTheyScrollSideways) {
  struct Case {
    const char* what;
    DWORD style;
    bool wraps;
  };
  // ES_AUTOHSCROLL decides the outcome: a multi-line edit without it wraps, and with it the text
  // stays on one row, like a single-line edit's.
  const Case cases[] = {{"multi-line", ES_MULTILINE, true},
                        {"multi-line, read-only", ES_MULTILINE | ES_READONLY | WS_VSCROLL, true},
                        {"multi-line scrolling sideways", ES_MULTILINE | ES_AUTOHSCROLL, false},
                        {"single-line", ES_AUTOHSCROLL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND e = edit_with(c.style, kQuestion);
    driver.settle();
    int rows = static_cast<int>(SendMessage(e, EM_GETLINECOUNT, 0, 0));
    if (!c.wraps) {
      EXPECT_EQ(rows, 1);
      EXPECT_EQ(row_text(e, 0), kQuestion);
      DestroyWindow(GetParent(e));
      continue;
    }
    RECT room;
    // The formatting rectangle is the space the text may use and can be smaller than the client
    // area, so the rows are measured against it.
    SendMessage(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    ASSERT_GT(rows, 2);
    std::string joined;
    for (int i = 0; i < rows; ++i) {
      std::string row = row_text(e, i);
      EXPECT_LE(text_width(e, row), rect_width(room)) << "row " << i << ": " << row;
      // EM_LINEINDEX and EM_LINEFROMCHAR must be inverse to each other at each row start. The
      // blank at which a row breaks counts in these positions but is in neither row's text, which
      // is why it is put back when joining.
      int start = static_cast<int>(SendMessage(e, EM_LINEINDEX, i, 0));
      if (i > 0) {
        EXPECT_EQ(kQuestion[start - 1], ' ') << "row " << i << " starts inside a word";
      }
      EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, start, 0), i);
      joined += (i ? " " : "") + row;
    }
    EXPECT_EQ(joined, kQuestion) << "every character is on a row";
    TEXTMETRIC tm;
    HDC dc = GetDC(e);
    SelectObject(dc, static_cast<HFONT>(SendMessage(e, WM_GETFONT, 0, 0)));
    GetTextMetrics(dc, &tm);
    ReleaseDC(e, dc);
    // The second row fills the band from one to two text heights. Pixels in the text colour there
    // show that the wrapped row is drawn and not merely counted.
    EXPECT_TRUE(band_has(e, tm.tmHeight, 2 * tm.tmHeight, GetSysColor(COLOR_WINDOWTEXT))) << "the second row is drawn";
    DestroyWindow(GetParent(e));
  }
}

TEST_F(WinEdit, AWordWiderThanTheEditIsBrokenWhereItMust) {
  // Sixty letters without a blank leave no place to wrap, so the word itself must be split. No
  // character is dropped at such a break, and the rows join up without a separator.
  std::string word(60, 'W');
  HWND e = edit_with(ES_MULTILINE, word.c_str(), 40);
  RECT room;
  SendMessage(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
  int rows = static_cast<int>(SendMessage(e, EM_GETLINECOUNT, 0, 0));
  ASSERT_GT(rows, 1);
  std::string joined;
  for (int i = 0; i < rows; ++i) {
    EXPECT_LE(text_width(e, row_text(e, i)), rect_width(room));
    joined += row_text(e, i);
  }
  EXPECT_EQ(joined, word);
}

TEST_F(WinEdit, AnOverflowingEditScrollsWithItsBarAndFollowsTheCaret) {
  std::string text;
  // The break goes before each line but the first, so there are twelve lines and no empty one at
  // either end.
  for (int i = 0; i < 12; ++i) text += std::string(i ? "\r\n" : "") + "line " + std::to_string(i);
  HWND e = edit_with(ES_MULTILINE | WS_VSCROLL | WS_TABSTOP, text.c_str(), 90, 30);
  driver.start_message_loop();
  int rows = static_cast<int>(SendMessage(e, EM_GETLINECOUNT, 0, 0));
  ASSERT_EQ(rows, 12);
  RECT client;
  GetClientRect(e, &client);
  HDC dc = GetDC(e);
  SelectObject(dc, static_cast<HFONT>(SendMessage(e, WM_GETFONT, 0, 0)));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(e, dc);
  // The division counts whole rows only. If three fitted, the scroll range would end at 12 - 3 =
  // 9, with rows 9 to 11 on the last page.
  int shown = rect_height(client) / tm.tmHeight;
  ASSERT_LT(shown, rows);
  int low = -1, high = -1;
  GetScrollRange(e, SB_VERT, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, rows - shown) << "the bar reaches the last full page";
  struct Step {
    const char* what;
    std::function<void()> act;
    int first;
  };
  // The steps build on each other. With three rows shown, the bottom is 9 and a page up from there
  // is 6. The two Page Downs take the caret from row 0 to row 6, and the edit scrolls just far
  // enough to show it as the last row, so the first is 4, which is shown + 1.
  const Step steps[] = {
      {"a line down", [&] { SendMessage(e, WM_VSCROLL, SB_LINEDOWN, 0); }, 1},
      {"the thumb dragged", [&] { SendMessage(e, WM_VSCROLL, SB_THUMBPOSITION, 5); }, 5},
      {"to the bottom", [&] { SendMessage(e, WM_VSCROLL, SB_BOTTOM, 0); }, rows - shown},
      {"a page up", [&] { SendMessage(e, WM_VSCROLL, SB_PAGEUP, 0); }, rows - 2 * shown},
      {"to the top", [&] { SendMessage(e, WM_VSCROLL, SB_TOP, 0); }, 0},
      {"Ctrl+End takes the caret to the end", [&] { SetFocus(e); driver.key(VK_END, kCtrl); }, rows - shown},
      {"Ctrl+Home takes it back", [&] { driver.key(VK_HOME, kCtrl); }, 0},
      {"Page Down moves the caret a page", [&] { driver.key(VK_NEXT); driver.key(VK_NEXT); }, 2 * shown - shown + 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.act();
    driver.settle();
    EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), std::max(st.first, 0));
    EXPECT_EQ(GetScrollPos(e, SB_VERT), std::max(st.first, 0));
  }
  // A position of -1 asks for the row of the caret.
  EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, -1, 0), 2 * shown) << "the caret went two pages down";
}

TEST_F(WinEdit, ADisabledEditShowsOnTheFaceColourWithGreyText) {
  struct Case {
    const char* what;
    DWORD style;
    bool enabled;
    COLORREF background, text;
  };
  const Case cases[] = {
      {"enabled", ES_AUTOHSCROLL, true, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)},
      {"read-only", ES_AUTOHSCROLL | ES_READONLY, true, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)},
      {"disabled", ES_AUTOHSCROLL, false, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT)},
      {"disabled multi-line", ES_MULTILINE, false, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT)},
  };
  // If both colours were the same, the background checks below could not tell a disabled edit from
  // an enabled one.
  ASSERT_NE(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOW));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND e = edit_with(c.style, "Identifiers", 90, 12);
    EnableWindow(e, c.enabled);
    UpdateWindow(GetParent(e));
    driver.settle();
    RECT r;
    GetClientRect(e, &r);
    POINT o{};
    ClientToScreen(e, &o);
    // Two pixels from the right edge and one from the top, the short text does not reach, so this
    // is plain background.
    EXPECT_EQ(screen_pixel(o.x + r.right - 2, o.y + 1), c.background);
    EXPECT_TRUE(band_has(e, 0, r.bottom, c.text)) << "its text";
    DestroyWindow(GetParent(e));
  }
}

// A check box whose label is a static beside it shows its focus round the
// box, and nothing beside it: a frame round its empty text would be a stray
// bar between the box and the label.
TEST_F(WinEdit, ACheckBoxWithoutTextFramesItsBoxWhenFocused) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 120;
  t.cy = 40;
  // The button's text is empty and its visible label is the static beside it, so a frame drawn for
  // the button's text would have nothing to go round.
  t.items = {dialog_item(DLGT_CLASS_BUTTON, kCheck, BS_AUTOCHECKBOX | WS_TABSTOP, "", 6, 6, 10, 10),
             dialog_item(DLGT_CLASS_STATIC, kLabel2, SS_LEFT, "&Verify again", 18, 7, 80, 8)};
  ASSERT_TRUE(dialog_template_write(t, bytes));
  HWND d = modeless();
  HWND box = GetDlgItem(d, kCheck);
  SetFocus(box);
  UpdateWindow(d);
  ASSERT_EQ(GetFocus(), box);
  RECT r;
  GetClientRect(box, &r);
  POINT o{};
  ClientToScreen(box, &o);
  // The box's black square, then what lies round it.
  int left = r.right, right = -1;
  // left starts past the last column and right before the first, so the first black pixel sets
  // both. If none is found, left stays greater than right and the ASSERT below stops the test.
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x)
      if (screen_pixel(o.x + x, o.y + y) == RGB(0, 0, 0)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LT(left, right) << "the box is drawn";
  // The focus frame is looked for in the button's shadow colour. It has to appear left of the box
  // and within three columns right of it, and anything further right counts as the stray bar.
  int shadow_left = 0, shadow_right = 0, shadow_beyond = 0;
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) {
      if (screen_pixel(o.x + x, o.y + y) != GetSysColor(COLOR_BTNSHADOW)) continue;
      if (x < left) ++shadow_left;
      else if (x > right + 3) ++shadow_beyond;
      else if (x > right) ++shadow_right;
    }
  EXPECT_GT(shadow_left, 0) << "the focus frame goes round the box";
  EXPECT_GT(shadow_right, 0);
  EXPECT_EQ(shadow_beyond, 0) << "nothing is drawn beyond the frame";
  // The free columns on both sides must be equal. In a control 20 wide with the box on columns 4
  // to 15, that is 4 = 20 - 1 - 15.
  EXPECT_EQ(left, rect_width(r) - 1 - right) << "the box sits in the middle of its control";
}

class WinList : public WinDialog {
 protected:
  HWND list_with(DWORD style, int rows) {
    bytes = sample_template(style);
    HWND d = modeless();
    HWND l = GetDlgItem(d, kList);
    // The temporary string lives until SendMessage returns. That is enough, since a list that
    // holds strings copies the text.
    for (int i = 0; i < rows; ++i) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("row " + std::to_string(i)).c_str()));
    driver.start_message_loop();
    return l;
  }
  // The row counts from the top of the visible part, because no scroll position is added, so it
  // equals the index while the list stands at its top. Modifiers are held down around the click
  // and released in reverse order.
  void click_row(HWND l, int row, unsigned mods = 0) {
    if (mods & kShift) input_key(VK_SHIFT, true);
    if (mods & kCtrl) input_key(VK_CONTROL, true);
    POINT p = HeadlessDriver::client_point(l, 5, row * static_cast<int>(SendMessage(l, LB_GETITEMHEIGHT, 0, 0)) + 2);
    driver.click(p.x, p.y);
    if (mods & kCtrl) input_key(VK_CONTROL, false);
    if (mods & kShift) input_key(VK_SHIFT, false);
    driver.settle();
  }
  std::vector<int> selected(HWND l) {
    // LB_GETSELITEMS writes 16-bit indexes, at most as many as it is told, here 64. An error gives
    // a negative count, which becomes an empty list.
    int16_t rows[64];
    int n = static_cast<int>(SendMessage(l, LB_GETSELITEMS, 64, reinterpret_cast<LPARAM>(rows)));
    return std::vector<int>(rows, rows + std::max(n, 0));
  }
};

TEST_F(WinList, SingleSelectionFollowsClicksAndKeys) {
  HWND l = list_with(LBS_NOTIFY | WS_VSCROLL, 20);
  click_row(l, 2);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(commands().seen.back(), (std::pair<int, UINT>(kList, LBN_SELCHANGE)));
  // The click also gave the list the focus, so the keys go on from row 2.
  driver.key(VK_DOWN);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  driver.key(VK_END);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 19);
  EXPECT_GT(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0) << "the selection is scrolled into view";
  driver.type("r");  // type-ahead wraps to the first row starting with r
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
  commands().seen.clear();
  SendMessage(l, LB_SETCURSEL, 5, 0);
  EXPECT_TRUE(commands().seen.empty()) << "a program's change is not notified";
}

// Quick clicks on a scroll arrow each scroll a row: a second click within
// the double-click time is a click on the arrow, not a lost double click.
TEST_F(WinList, QuickClicksOnTheScrollArrowEachScroll) {
  HWND l = list_with(LBS_NOTIFY | WS_VSCROLL, 40);
  RECT w;
  GetWindowRect(l, &w);
  // The width of the bar serves as the arrow's height too. Half of it, plus one pixel for the
  // list's border, aims at the middle of each arrow.
  int arrow = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    int x, y, clicks, top;
  };
  // The second case goes on from the first: four clicks down bring row 4 to the top, and three
  // clicks up bring it back to row 1.
  for (Case c : {Case{w.right - arrow / 2 - 1, w.bottom - arrow / 2 - 1, 4, 4},
                 Case{w.right - arrow / 2 - 1, w.top + arrow / 2 + 1, 3, 1}}) {
    for (int i = 0; i < c.clicks; ++i) driver.click(c.x, c.y);
    EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), c.top) << c.clicks << " clicks at " << c.x << "," << c.y;
  }
}

TEST_F(WinList, MultipleSelectionToggles) {
  HWND l = list_with(LBS_NOTIFY | LBS_MULTIPLESEL, 8);
  click_row(l, 1);
  click_row(l, 3);
  click_row(l, 1);
  EXPECT_EQ(selected(l), (std::vector<int>{3}));
  // An index of -1 applies the selection to all rows, so the count rises from one to eight.
  SendMessage(l, LB_SETSEL, 1, -1);
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 8);
}

TEST_F(WinList, ExtendedSelectionWithShiftAndCtrl) {
  HWND l = list_with(LBS_NOTIFY | LBS_EXTENDEDSEL, 8);
  // The plain click sets the anchor at row 1, and Shift selects from there to row 4. Ctrl adds row
  // 6 without touching the rest. The next plain click clears everything and moves the anchor to
  // row 2, from which Shift+Down extends to row 3.
  click_row(l, 1);
  click_row(l, 4, kShift);
  EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3, 4}));
  click_row(l, 6, kCtrl);
  EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3, 4, 6}));
  click_row(l, 2);
  EXPECT_EQ(selected(l), (std::vector<int>{2}));
  driver.key(VK_DOWN, kShift);
  EXPECT_EQ(selected(l), (std::vector<int>{2, 3}));
}

// The fields are copied out because the DRAWITEMSTRUCT belongs to the sender and is not to be kept
// after the message.
struct Drawn {
  UINT row, action, state;
};
std::vector<Drawn>& drawn() {
  static std::vector<Drawn> d;
  return d;
}

// A list with fixed row heights asks for the height while it is being created, so the answer has
// to come from the procedure itself. Drawing paints nothing here and just records the request, and
// other messages go on to recording_proc.
BOOL owner_draw_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
    return 1;
  }
  if (msg == WM_DRAWITEM) {
    auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    drawn().push_back({di->itemID, di->itemAction, di->itemState});
    return 1;
  }
  return recording_proc(dialog, msg, wp, lp);
}

TEST_F(WinList, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
  // SetUp resets commands() but not this record, so requests left by an earlier run are dropped
  // here.
  drawn().clear();
  bytes = sample_template(LBS_NOTIFY | LBS_OWNERDRAWFIXED);
  HWND d = CreateDialogIndirectParam(kTestInstance, bytes.data(), bytes.size(), owner, owner_draw_proc, 0);
  ShowWindow(d, SW_SHOW);
  HWND l = GetDlgItem(d, kList);
  EXPECT_EQ(SendMessage(l, LB_GETITEMHEIGHT, 0, 0), 20);
  // The list is owner-drawn and has no string style, so lParam is kept as the row's data and not
  // read as a pointer to text. Row 1 gives back 101.
  for (int i = 0; i < 3; ++i) SendMessage(l, LB_ADDSTRING, 0, 100 + i);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 1, 0), 101);
  driver.start_message_loop();
  // The rows were added before any painting ran, so the first paint asks for each of the three
  // once, as a whole.
  ASSERT_EQ(drawn().size(), 3u);
  for (const Drawn& x : drawn()) EXPECT_EQ(x.action, ODA_DRAWENTIRE);
  drawn().clear();
  click_row(l, 1);
  // The click can lead to other draw requests, for the focus for example, so the record is
  // searched for the one that shows row 1 as newly selected.
  bool selected_drawn = false;
  for (const Drawn& x : drawn())
    if (x.row == 1 && x.action == ODA_SELECT && (x.state & ODS_SELECTED)) selected_drawn = true;
  EXPECT_TRUE(selected_drawn);
}

}  // namespace
}  // namespace pl
