// A small demo desktop driven headless: a frame with a child window and a
// modeless dialog holding the four control classes, then the demo program
// (demo/demo.h) with its MDI documents, menus, accelerators and dialogs, each
// compared with a golden screenshot.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/dlgtemplate.h"
#include "platform/mdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/resource.h"
#include "platform/win.h"
#include "tests/platform/demo/demo.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {

// Draws whole desktops headless and compares each with a stored picture, byte for byte. The first
// test builds its windows by hand, with the dialog template that demo_dialog writes into memory.
// The DemoProgram tests start the demo program on the driver instead, steer it with keys and
// posted messages, and read its state through demo_windows(). Input has to be worked off before a
// state or a picture is checked, so posted messages are followed by settle().
std::vector<uint8_t> demo_dialog() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.x = 60;
  t.y = 40;
  t.cx = 180;
  t.cy = 110;
  t.caption = "Entity";
  t.items = {dialog_item(DLGT_CLASS_STATIC, 10, SS_LEFT, "&Name:", 6, 8, 30, 10),
             dialog_item(DLGT_CLASS_EDIT, 11, WS_BORDER | WS_TABSTOP, "CUSTOMER", 40, 6, 90, 12),
             dialog_item(DLGT_CLASS_BUTTON, 12, BS_AUTOCHECKBOX | WS_TABSTOP, "&Weak", 6, 24, 50, 12),
             dialog_item(DLGT_CLASS_BUTTON, 13, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "One", 6, 40, 50, 12),
             dialog_item(DLGT_CLASS_BUTTON, 14, BS_AUTORADIOBUTTON, "Many", 6, 54, 50, 12),
             dialog_item(DLGT_CLASS_LISTBOX, 15, WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, "", 70, 24, 100, 56),
             dialog_item(DLGT_CLASS_BUTTON, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 40, 90, 45, 14),
             dialog_item(DLGT_CLASS_BUTTON, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 100, 90, 45, 14)};
  std::vector<uint8_t> bytes;
  dialog_template_write(t, bytes);
  return bytes;
}

// Returning true for WM_INITDIALOG lets the dialog manager place the first focus. A false result
// for anything else leaves the message to the default handling.
BOOL demo_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened reads as an empty string, so a missing golden picture differs from the screenshot.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares the screen with a golden picture (QUILL_UPDATE_GOLDEN=1 writes it instead).
void expect_screen(const HeadlessDriver& driver, const std::string& name) {
  // The new picture goes to the temporary directory, so a failed comparison leaves both files to
  // look at. A failing ASSERT here leaves this helper, not the calling test.
  std::string out = testing::TempDir() + name;
  ASSERT_TRUE(driver.screenshot(out));
  std::string golden = std::string(QUILL_TEST_DATA) + "/golden/" + name;
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::rename(out.c_str(), golden.c_str());
    return;
  }
  // Comparing inside EXPECT_TRUE keeps the picture's bytes out of the failure message, which names
  // the two paths instead.
  EXPECT_TRUE(read_file(out) == read_file(golden)) << "compare " << out << " with " << golden;
}

TEST(WinDemo, FrameChildAndDialogLookAsReviewed) {
  HeadlessDriver driver;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = kTestInstance;
  // A class background can be a system colour index plus one. The one is added because 0 stands
  // for no brush.
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "DEMO";
  ASSERT_TRUE(RegisterClass(wc));
  // WS_CLIPCHILDREN keeps the frame's own painting off the child window, so the picture does not
  // depend on which of them paints last.
  HWND frame = CreateWindow("DEMO", "Demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 600, 420, 0,
                            0, kTestInstance, 0);
  CreateWindow("DEMO", "Model", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL |
                                    WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
               10, 10, 300, 220, frame, 1, kTestInstance, 0);
  std::vector<uint8_t> bytes = demo_dialog();
  HWND d = CreateDialogIndirectParam(kTestInstance, bytes.data(), bytes.size(), frame, demo_proc, 0);
  ASSERT_TRUE(d);
  HWND list = GetDlgItem(d, 15);
  for (const char* row : {"Attribute", "Entity", "Relationship"})
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  // Index 1 is the second row, "Entity", since the list has no sorting style and keeps the order
  // of adding.
  SendMessage(list, LB_SETCURSEL, 1, 0);
  CheckDlgButton(d, 12, 1);
  CheckDlgButton(d, 13, 1);
  // The template has no WS_VISIBLE, so the dialog appears here, after its rows and check marks are
  // set.
  ShowWindow(d, SW_SHOW);
  driver.start_message_loop();
  expect_screen(driver, "win_demo.png");
}

// The demo program on its own thread, as it would run on a display.
class DemoProgram : public testing::Test {
 protected:
  void SetUp() override {
    // Kept so that TearDown can put the same resource directory back, whatever the program
    // installs while it runs.
    previous_ = resource_installed();
    driver.start([] {
      demo::demo_open(kTestInstance);
      return demo::demo_loop();
    });
  }
  void TearDown() override { resource_install(previous_); }
  const demo::Windows& w() { return demo::demo_windows(); }
  // WM_MDIGETACTIVE packs two values into its result. The low word is the active document's
  // window.
  HWND active_document() { return LOWORD(SendMessage(w().client, WM_MDIGETACTIVE, 0, 0)); }
  HeadlessDriver driver;

 private:
  const ResDirectory* previous_ = nullptr;
};

TEST_F(DemoProgram, OpensTheFrameTwoDocumentsAndTheFindDialog) {
  ASSERT_TRUE(w().frame);
  EXPECT_EQ(GetActiveWindow(), w().frame);
  ASSERT_TRUE(w().find);
  EXPECT_TRUE(GetDlgItem(w().find, demo::kFindList));
  EXPECT_EQ(window_class_name(GetDlgItem(w().find, demo::kFindText)), "Edit");
  // The program opens two documents and the later one is active. The frame stays the active window
  // and the document keeps the focus, although the Find dialog is open too.
  EXPECT_EQ(child_count(w().client), 2);
  EXPECT_EQ(window_text(active_document()), "Model 2");
  EXPECT_EQ(GetFocus(), active_document());
  expect_screen(driver, "demo_desktop.png");
}

TEST_F(DemoProgram, MenuOpensFromTheKeyboardAndTheWindowMenuListsTheDocuments) {
  driver.key('F', kAlt);
  EXPECT_EQ(menu_tracked(nullptr), GetSubMenu(GetMenu(w().frame), 0));
  expect_screen(driver, "demo_menu.png");
  driver.key(VK_ESCAPE);
  // Escape closed the popup but left the keyboard in the menu bar on item 0. Two steps right reach
  // item 2, and Down opens it.
  driver.key(VK_RIGHT);
  driver.key(VK_RIGHT);
  driver.key(VK_DOWN);  // the Window popup
  HMENU window = GetSubMenu(GetMenu(w().frame), 2);
  EXPECT_EQ(menu_tracked(nullptr), window);
  ASSERT_EQ(GetMenuItemCount(window), 5);
  // The documents are listed after the menu's own entries, so the first of the two stands at
  // position 3 of 5. Its "&1" makes the key '1' choose it.
  char text[32];
  GetMenuString(window, 3, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&1 Model 1");
  driver.key('1');
  EXPECT_FALSE(menu_tracked(nullptr));
  EXPECT_EQ(window_text(active_document()), "Model 1");
  EXPECT_TRUE(GetMenuState(window, 3, MF_BYPOSITION) & MF_CHECKED);
}

TEST_F(DemoProgram, AcceleratorsOpenADocumentAndTheModalDialog) {
  driver.key('N', kCtrl);
  EXPECT_EQ(child_count(w().client), 3);
  EXPECT_EQ(window_text(active_document()), "Model 3");
  driver.key('E', kCtrl);  // the program now sits in the dialog's loop
  // The program's own thread holds the dialog's handle inside its modal call, so the test looks
  // the window up by class and caption.
  HWND entity = driver.find(kDialogClass, "Entity");
  ASSERT_TRUE(entity) << driver.window_tree();
  EXPECT_FALSE(IsWindowEnabled(w().frame));
  EXPECT_EQ(SendDlgItemMessage(entity, demo::kEntityKinds, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), GetDlgItem(entity, demo::kEntityName));
  // The low word is the start of the selection and the high word its end. 0 to 8 covers all eight
  // characters, which is why typing replaces them.
  EXPECT_EQ(SendDlgItemMessage(entity, demo::kEntityName, EM_GETSEL, 0, 0), MAKELPARAM(0, 8));
  expect_screen(driver, "demo_entity.png");
  driver.type("ORDER");
  char name[32];
  GetDlgItemText(entity, demo::kEntityName, name, sizeof name);
  EXPECT_STREQ(name, "ORDER") << "the name was selected whole and replaced";
  driver.key(VK_ESCAPE);
  EXPECT_FALSE(IsWindow(entity));
  EXPECT_TRUE(IsWindowEnabled(w().frame));
  EXPECT_EQ(GetActiveWindow(), w().frame);
}

TEST_F(DemoProgram, MaximisedDocumentLendsItsSystemMenuToTheBar) {
  HWND doc = active_document();
  // A posted message takes effect when the program takes it from its queue, so the settle below
  // has to come before the checks.
  PostMessage(w().client, WM_MDIMAXIMIZE, doc, 0);
  driver.settle();
  ASSERT_TRUE(IsZoomed(doc));
  HMENU bar = GetMenu(w().frame);
  // The lent system menu takes position 0 of the bar and pushes the program's own popups one place
  // to the right.
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(doc, 0));
  expect_screen(driver, "demo_maximised.png");
  driver.key(VK_F6, kCtrl);  // the next document takes the maximised state over
  HWND other = active_document();
  EXPECT_NE(other, doc);
  EXPECT_TRUE(IsZoomed(other));
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(other, 0));
  // Ctrl+F4 closes the active document, which is other, so doc is the one left.
  driver.key(VK_F4, kCtrl);
  EXPECT_EQ(child_count(w().client), 1);
  EXPECT_TRUE(IsZoomed(doc)) << "the one left stays maximised";
  PostMessage(w().client, WM_MDIRESTORE, doc, 0);
  driver.settle();
  // After the restore the bar holds its own three popups again and the lent entry is gone.
  EXPECT_EQ(GetMenuItemCount(bar), 3);
}

}  // namespace
}  // namespace pl
