// MDI: documents in a frame, their activation, maximise and restore with the
// document's system menu on the frame's bar, cascade and tile, the window
// menu and the frame's system keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/mdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {

// Runs MDI behaviour against a real frame, menu bar and client window that the fixture builds anew
// for each test. Tests send WM_MDI messages to g_client, post commands to the frame or feed input
// through the driver, then check the active document, the menus and the rectangles. Both window
// procedures log a message and then pass it to the MDI default procedure, which does the work
// under test. Documents take ids upwards from kFirstDocument, and the same ids serve as the window
// menu's commands.
constexpr UINT kFirstDocument = 32512;
constexpr UINT kFileNew = 101;

// frame_proc hands this to DefFrameProc with each message. It is 0 until SetUp has made the
// client, so the frame's own creation messages are handled without one.
HWND g_client = 0;
LPARAM g_created_with = 0;  // the lParam of the last document's MDICREATESTRUCT

LRESULT frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  log().entries.push_back({hwnd, "frame", message_name(msg), wp, lp});
  return DefFrameProc(hwnd, g_client, msg, wp, lp);
}

LRESULT doc_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) log().names[hwnd] = reinterpret_cast<const CREATESTRUCT*>(lp)->lpszName;
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
    // For an MDI document lpCreateParams points to the MDICREATESTRUCT, not to the caller's value,
    // so the lParam given in create() is one step further in. This holds only for documents made
    // through WM_MDICREATE.
    g_created_with = reinterpret_cast<const MDICREATESTRUCT*>(cs->lpCreateParams)->lParam;
  }
  log().entries.push_back({hwnd, log().names[hwnd], message_name(msg), wp, lp});
  return DefMDIChildProc(hwnd, msg, wp, lp);
}

class WinMdi : public testing::Test {
 protected:
  // The order matters: classes before windows, menus before the frame that takes the bar, and the
  // frame before the client, which is its child and is sized from its client area.
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = kTestInstance;
    wc.lpszClassName = "FRAME";
    ASSERT_TRUE(RegisterClass(wc));
    wc.lpfnWndProc = doc_proc;
    // A system colour stands in for a brush as its index plus one, which keeps 0 free to mean no
    // brush.
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "DOC";
    ASSERT_TRUE(RegisterClass(wc));
    // Drops what an earlier test logged, before any window of this test exists.
    log().clear();
    bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kFileNew, "&New");
    AppendMenu(bar, MF_POPUP, file, "&File");
    window_menu = CreatePopupMenu();
    AppendMenu(window_menu, MF_STRING, 201, "&Cascade");
    AppendMenu(bar, MF_POPUP, window_menu, "&Window");
    frame = CreateWindow("FRAME", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 800, 600, 0,
                         bar, kTestInstance, 0);
    CLIENTCREATESTRUCT ccs;
    // The client keeps its list of documents at the end of this menu, after "&Cascade", and
    // numbers the documents from idFirstChild.
    ccs.hWindowMenu = window_menu;
    ccs.idFirstChild = kFirstDocument;
    RECT r;
    GetClientRect(frame, &r);
    g_client = CreateWindow(kMdiClientClass, "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, r.right, r.bottom,
                            frame, 1, kTestInstance, reinterpret_cast<LPARAM>(&ccs));
    ASSERT_TRUE(g_client);
  }
  // Without this the next test's frame would pass a client handle from this test to DefFrameProc
  // while it is being created.
  void TearDown() override { g_client = 0; }
  // The record can live on the stack because SendMessage returns only after the document has been
  // made; its result is the new window's handle.
  HWND create(const char* title, DWORD style = 0) {
    MDICREATESTRUCT mc;
    mc.szClass = "DOC";
    mc.szTitle = title;
    mc.hOwner = kTestInstance;
    mc.style = style;
    mc.lParam = 77;
    return static_cast<HWND>(SendMessage(g_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mc)));
  }
  // The result packs two values: the active document's handle in the low word and a non-zero high
  // word when it is maximised.
  HWND active(bool* maximised = nullptr) {
    LRESULT r = SendMessage(g_client, WM_MDIGETACTIVE, 0, 0);
    if (maximised) *maximised = HIWORD(r) != 0;
    return LOWORD(r);
  }
  // Reads the menu by position, since a separator has no text or command to find it by. A checked
  // item gets a "*" in front and the separator shows as "", so the list with two documents reads
  // "&Cascade", "", "&1 Model A", "*&2 Model B".
  std::vector<std::string> window_list() {
    std::vector<std::string> out;
    char text[64];
    for (int i = 0; i < GetMenuItemCount(window_menu); ++i) {
      GetMenuString(window_menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      bool checked = GetMenuState(window_menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED;
      out.push_back(std::string(checked ? "*" : "") + text);
    }
    return out;
  }
  // As a member it is built before SetUp makes any window and destroyed after TearDown.
  HeadlessDriver driver;
  HWND frame = 0;
  HMENU bar = 0, window_menu = 0;
};

TEST_F(WinMdi, NewDocumentsBecomeActiveAndAreListed) {
  HWND a = create("Model A");
  ASSERT_TRUE(a);
  EXPECT_EQ(GetDlgCtrlID(a), static_cast<int>(kFirstDocument));
  HWND b = create("Model B");
  EXPECT_EQ(GetDlgCtrlID(b), static_cast<int>(kFirstDocument + 1));
  EXPECT_EQ(active(), b);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(GetTopWindow(g_client), b);
  EXPECT_EQ(window_list(), (std::vector<std::string>{"&Cascade", "", "&1 Model A", "*&2 Model B"}));
  EXPECT_EQ(g_created_with, 77) << "the document reads its parameter through the MDI record";
  // Drops the messages of creating the two documents, so the counts of 1 below belong to this one
  // switch.
  log().clear();
  SendMessage(g_client, WM_MDIACTIVATE, a, 0);
  EXPECT_EQ(active(), a);
  EXPECT_EQ(GetFocus(), a);
  auto to_b = log().entries_of(b, "WM_MDIACTIVATE");
  auto to_a = log().entries_of(a, "WM_MDIACTIVATE");
  ASSERT_EQ(to_b.size(), 1u);
  ASSERT_EQ(to_a.size(), 1u);
  // wp is 0 for the document losing activation and 1 for the one gaining it; lp holds the gaining
  // window in its low word and the losing one in its high word.
  EXPECT_EQ(to_b[0].wp, 0);
  EXPECT_EQ(to_a[0].wp, 1);
  EXPECT_EQ(to_a[0].lp, MAKELPARAM(a, b));
  EXPECT_EQ(window_list().back(), "&2 Model B");
  // Closing renumbers what is left and activates the next one.
  SendMessage(g_client, WM_MDIDESTROY, a, 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), b);
  // Model B had 32513 and moves down to 32512, so an id must not be kept across the closing of
  // another document.
  EXPECT_EQ(GetDlgCtrlID(b), static_cast<int>(kFirstDocument));
  EXPECT_EQ(window_list(), (std::vector<std::string>{"&Cascade", "", "*&1 Model B"}));
  // Destroyed directly this time, without WM_MDIDESTROY; the list must still empty, and the
  // separator goes with the last document.
  DestroyWindow(b);
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(window_list(), (std::vector<std::string>{"&Cascade"}));
}

TEST_F(WinMdi, MaximisePutsTheSystemMenuOnTheBarAndRestoreTakesItAway) {
  HWND a = create("Model A");
  HWND b = create("Model B");
  RECT normal;
  GetWindowRect(b, &normal);
  SendMessage(g_client, WM_MDIMAXIMIZE, b, 0);
  bool maximised = false;
  EXPECT_EQ(active(&maximised), b);
  EXPECT_TRUE(maximised);
  // The bar's own two popups plus the system item and the restore box. While they are there,
  // "&File" is at position 1, not 0.
  ASSERT_EQ(GetMenuItemCount(bar), 4);
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(b, 0)) << "the document's system menu at position 0";
  EXPECT_EQ(GetMenuItemID(bar, 3), static_cast<UINT>(SC_RESTORE)) << "its restore box at the right end";
  EXPECT_TRUE(GetMenuState(bar, 0, MF_BYPOSITION) & MF_BITMAP);
  RECT client, doc;
  GetClientRect(g_client, &client);
  GetClientRect(b, &doc);
  EXPECT_EQ(doc.right, client.right) << "the client area fills the MDI client";
  EXPECT_EQ(doc.bottom, client.bottom);
  // Another document takes the maximised state over.
  SendMessage(g_client, WM_MDIACTIVATE, a, 0);
  EXPECT_TRUE(IsZoomed(a));
  EXPECT_FALSE(IsZoomed(b));
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(a, 0));
  EXPECT_EQ(GetMenuItemCount(bar), 4);
  SendMessage(g_client, WM_MDIRESTORE, a, 0);
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_NE(GetSubMenu(bar, 0), GetSystemMenu(a, 0));
  // Model B lost its maximised state when Model A took it over, so this checks that its normal
  // rectangle survived the handover.
  SendMessage(g_client, WM_MDIACTIVATE, b, 0);
  RECT back;
  GetWindowRect(b, &back);
  EXPECT_EQ(back, normal) << "restored to where it was";
}

TEST_F(WinMdi, MaximiseBoxAndTheBarsSystemItemWorkThroughTheQueue) {
  HWND a = create("Model A");
  driver.start_message_loop();
  RECT r;
  GetWindowRect(a, &r);
  // The maximise box: the caption's right end.
  int f = GetSystemMetrics(SM_CXFRAME);
  // Screen coordinates, five pixels inside the frame border at the top right corner.
  driver.click(r.right - f - 5, r.top + f + 5);
  ASSERT_TRUE(IsZoomed(a));
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(a, 0));
  // The system item on the frame's bar, then Restore.
  RECT fr;
  GetWindowRect(frame, &fr);
  // Past the frame border and the caption, eight pixels into the menu bar, where the system item
  // is the leftmost.
  driver.click(fr.left + f + 8, fr.top + f + GetSystemMetrics(SM_CYCAPTION) + 8);
  EXPECT_EQ(menu_tracked(nullptr), GetSystemMenu(a, 0)) << driver.window_tree();
  driver.key('R');
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  // The restore box at the bar's right end, clicked.
  driver.click(r.right - f - 5, r.top + f + 5);
  ASSERT_TRUE(IsZoomed(a));
  GetWindowRect(frame, &fr);
  driver.click(fr.right - f - 8, fr.top + f + GetSystemMetrics(SM_CYCAPTION) + 8);
  EXPECT_FALSE(IsZoomed(a)) << driver.window_tree();
  EXPECT_EQ(GetMenuItemCount(bar), 2);
}

TEST_F(WinMdi, CtrlF6CyclesAndCtrlF4ClosesTheActiveDocument) {
  HWND a = create("Model A");
  HWND b = create("Model B");
  HWND c = create("Model C");
  // A loop of its own is needed because TranslateMDISysAccel must see each key before it is
  // translated and dispatched. A non-zero result means the key was used up, so the message goes no
  // further.
  driver.start([] {
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
      if (TranslateMDISysAccel(g_client, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    return 0;
  });
  ASSERT_EQ(active(), c);
  // Front to back the documents start as c, b, a. Each Ctrl+F6 sends the front one to the back: b,
  // a, c, then a, c, b, then c, b, a again. With Shift the rearmost, a, comes to the front
  // instead.
  driver.key(VK_F6, kCtrl);
  EXPECT_EQ(active(), b);
  driver.key(VK_F6, kCtrl);
  EXPECT_EQ(active(), a);
  driver.key(VK_F6, kCtrl);
  EXPECT_EQ(active(), c) << "round all three";
  driver.key(VK_F6, kCtrl | kShift);
  EXPECT_EQ(active(), a) << "the one at the back";
  driver.key(VK_F4, kCtrl);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_TRUE(active() == b || active() == c);
}

TEST_F(WinMdi, WindowMenuCommandActivatesItsDocument) {
  HWND a = create("Model A");
  create("Model B");
  driver.start_message_loop();
  // Model A holds the first id. The command is only posted, so settle() has to let the loop
  // deliver it before the check.
  PostMessage(frame, WM_COMMAND, kFirstDocument, 0);
  driver.settle();
  EXPECT_EQ(active(), a);
}

TEST_F(WinMdi, CascadeAndTileLayTheDocumentsOut) {
  HWND a = create("A");
  HWND b = create("B");
  HWND c = create("C");
  RECT area;
  GetClientRect(g_client, &area);
  // GetWindowRect answers in screen coordinates. Only the top left corner is converted, and the
  // size is added back to it.
  auto rect_in_client = [&](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    POINT p = make_point(r.left, r.top);
    ScreenToClient(g_client, &p);
    return make_rect(p.x, p.y, p.x + rect_width(r), p.y + rect_height(r));
  };
  SendMessage(g_client, WM_MDIMAXIMIZE, c, 0);
  SendMessage(g_client, WM_MDICASCADE, 0, 0);
  EXPECT_FALSE(IsZoomed(c)) << "cascading restores the maximised document";
  // Each document is set one step further right and down than the one before: a at 0, b at step, c
  // at 2 * step.
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  EXPECT_EQ(rect_in_client(a).left, 0);
  EXPECT_EQ(rect_in_client(b).top, step);
  EXPECT_EQ(rect_in_client(c).left, 2 * step) << "the active one in front, last";
  EXPECT_EQ(GetTopWindow(g_client), c);

  SendMessage(g_client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
  // Tiling starts with the active document, so c gets the first third and a the last. The division
  // may drop up to two pixels, which is why a is checked against the edge of the area and not
  // against 3 * third.
  int third = rect_height(area) / 3;
  EXPECT_EQ(rect_in_client(c), make_rect(0, 0, area.right, third));
  EXPECT_EQ(rect_in_client(a).bottom, area.bottom);
  SendMessage(g_client, WM_MDITILE, MDITILE_VERTICAL, 0);
  EXPECT_EQ(rect_in_client(c), make_rect(0, 0, area.right / 3, area.bottom));
  EXPECT_EQ(rect_in_client(a).right, area.right);
  // An icon is left out of the tiling and arranged along the bottom.
  ShowWindow(a, SW_MINIMIZE);
  SendMessage(g_client, WM_MDITILE, MDITILE_VERTICAL, 0);
  SendMessage(g_client, WM_MDIICONARRANGE, 0, 0);
  EXPECT_EQ(rect_in_client(b).right, area.right);
  // The tiles stop short of the bottom to leave room for the row of icons.
  EXPECT_LT(rect_in_client(b).bottom, area.bottom);
  // Greater than bottom - 1 means at or below bottom: the icon may start exactly where the tile
  // ends.
  EXPECT_GT(rect_in_client(a).top, rect_in_client(b).bottom - 1);
}

// Minimising the active document activates the next one; the icon shows
// its title under it; choosing it from the window menu restores it.
TEST_F(WinMdi, AMinimisedDocumentShowsItsTitleAndTheWindowMenuRestoresIt) {
  HWND a = create("Model A");
  HWND b = create("Model B");
  driver.start_message_loop();
  ASSERT_EQ(active(), b);
  SendMessage(b, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  driver.settle();
  ASSERT_TRUE(IsIconic(b));
  EXPECT_EQ(active(), a) << "the next document is activated";
  EXPECT_EQ(GetFocus(), a);
  // The title is written below the icon, inside the window the icon is.
  RECT r;
  GetWindowRect(b, &r);
  int icon = GetSystemMetrics(SM_CYICON);
  ASSERT_GT(rect_height(r), icon);
  int text = 0;
  // Counts pixels in the window text colour, only in the strip under the icon, so the icon's own
  // picture can't add to the sum.
  for (int y = r.top + icon; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) text += screen_pixel(x, y) == GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(text, 20) << "the title's letters";
  PostMessage(frame, WM_COMMAND, kFirstDocument + 1, 0);
  driver.settle();
  EXPECT_FALSE(IsIconic(b)) << "restored from the window menu";
  EXPECT_EQ(active(), b);
  // Choosing the icon of the active document restores it too.
  SendMessage(b, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  SendMessage(g_client, WM_MDIACTIVATE, b, 0);
  SendMessage(b, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  SendMessage(a, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  driver.settle();
  ASSERT_TRUE(IsIconic(a) && IsIconic(b));
  // Which of the two icons ended up active is not assumed; the command id is picked to match,
  // 32512 for a and 32513 for b. As that document is active already, the command has to restore it
  // and not just activate it.
  HWND last = active();
  PostMessage(frame, WM_COMMAND, last == a ? kFirstDocument : kFirstDocument + 1, 0);
  driver.settle();
  EXPECT_FALSE(IsIconic(last)) << "the active icon restored";
}

TEST_F(WinMdi, SetMenuMovesTheListAndTheSystemItemToTheNewBar) {
  HWND a = create("Model A");
  SendMessage(g_client, WM_MDIMAXIMIZE, a, 0);
  HMENU bar2 = CreateMenu();
  HMENU win2 = CreatePopupMenu();
  AppendMenu(bar2, MF_POPUP, win2, "&Window");
  // The low word carries the frame's new bar and the high word the menu that is to take the
  // document list. The answer is the bar that was replaced.
  LRESULT old = SendMessage(g_client, WM_MDISETMENU, 0, MAKELPARAM(bar2, win2));
  EXPECT_EQ(old, bar);
  EXPECT_EQ(GetMenu(frame), bar2);
  EXPECT_EQ(GetMenuItemCount(bar), 2) << "the system item and the restore box left the old bar";
  EXPECT_EQ(GetSubMenu(bar2, 0), GetSystemMenu(a, 0));
  EXPECT_EQ(GetMenuItemID(bar2, GetMenuItemCount(bar2) - 1), static_cast<UINT>(SC_RESTORE));
  EXPECT_EQ(window_list(), (std::vector<std::string>{"&Cascade"}));
  // The new menu had no items of its own, so the list starts without a separator and the document
  // is at position 0.
  ASSERT_EQ(GetMenuItemCount(win2), 1);
  char text[32];
  GetMenuString(win2, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&1 Model A");
  // The frame no longer holds the old bar and would not destroy it along with itself. Its popups
  // go with it, so window_menu can't be used after this.
  DestroyMenu(bar);
}

}  // namespace
}  // namespace pl
