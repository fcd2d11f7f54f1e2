// A small demo desktop driven headless: a frame with a child window and a
// modeless dialog holding the four control classes, compared with a golden
// screenshot.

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
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {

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

BOOL demo_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WinDemo, FrameChildAndDialogLookAsReviewed) {
  HeadlessDriver driver;
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = kTestInstance;
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = "DEMO";
  ASSERT_TRUE(RegisterClass(wc));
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
  SendMessage(list, LB_SETCURSEL, 1, 0);
  CheckDlgButton(d, 12, 1);
  CheckDlgButton(d, 13, 1);
  ShowWindow(d, SW_SHOW);
  driver.start_message_loop();
  std::string out = testing::TempDir() + "win_demo.png";
  ASSERT_TRUE(driver.screenshot(out));
  std::string golden = std::string(QUILL_TEST_DATA) + "/golden/win_demo.png";
  if (std::getenv("QUILL_UPDATE_GOLDEN")) std::rename(out.c_str(), golden.c_str());
  EXPECT_EQ(read_file(out.c_str()), read_file(golden)) << "compare " << out << " with " << golden;
}

}  // namespace
}  // namespace pl
