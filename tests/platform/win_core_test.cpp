// The window manager's message order, activation, focus, capture, paint and timers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/backends/headless/headless.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {


// Drives the window manager through a headless driver and checks what its windows received, mostly
// by comparing recorded message names with an expected order. The fixture registers the class
// "LOGGED", whose procedure log_proc feeds the shared log(), and make_top creates top-level
// windows of it. Creating a window already fills the log, so a test clears it just before the step
// it measures. Calls such as CreateWindow send their messages at once, while painting, input and
// timers wait until the driver or a PeekMessage loop runs the queue. Window state and screen
// pixels are then checked beside the log.
class WinCore : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    // Without CS_DBLCLKS the second press of a double click would arrive as another
    // WM_LBUTTONDOWN, and DoubleClickNeedsTheClassStyleAndTheTime would count no WM_LBUTTONDBLCLK.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = log_proc;
    wc.hInstance = kTestInstance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "LOGGED";
    ASSERT_TRUE(RegisterClass(wc));
    log().clear();
  }
  // Every window made here gets the same rectangle, (10, 10) to (310, 210), so a second one covers
  // the first. Tests that need to click or draw on both move one away afterwards.
  HWND make_top(const char* name, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    return CreateWindow("LOGGED", name, style, 10, 10, 300, 200, 0, 0, kTestInstance, 0);
  }
  // As a member it exists before SetUp registers the class and lasts until the fixture is
  // destroyed, so it spans all window calls of a test.
  HeadlessDriver driver;
};

TEST_F(WinCore, CreateShowPaintDestroyOrder) {
  HWND a = make_top("A");
  ASSERT_TRUE(a);
  // WS_VISIBLE makes CreateWindow also show and activate the window, so the whole sequence is
  // logged before it returns, with no queue run. Painting is missing from the list because it
  // waits for the queue.
  EXPECT_EQ(log().of(a), (std::vector<std::string>{
                            "WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE",
                            "WM_MOVE", "WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_ACTIVATEAPP",
                            "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS", "WM_WINDOWPOSCHANGED"}));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  log().clear();
  driver.settle();
  // WM_ERASEBKGND comes after WM_PAINT because BeginPaint sends it while the paint message is
  // being handled.
  EXPECT_EQ(log().of(a), (std::vector<std::string>{"WM_NCPAINT", "WM_PAINT", "WM_ERASEBKGND"}));
  log().clear();
  driver.settle();
  EXPECT_TRUE(log().of(a).empty()) << "painting once validates";
  DestroyWindow(a);
  // The active window is hidden and loses activation and focus before WM_DESTROY. With no other
  // top-level window to take over, the active window and the focus both end as 0.
  EXPECT_EQ(log().of(a), (std::vector<std::string>{"WM_WINDOWPOSCHANGING", "WM_NCACTIVATE", "WM_ACTIVATE",
                                                   "WM_KILLFOCUS", "WM_WINDOWPOSCHANGED", "WM_DESTROY",
                                                   "WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(GetActiveWindow(), 0);
  EXPECT_EQ(GetFocus(), 0);
}

TEST_F(WinCore, ChildCreationNotifiesParentAndDestroysChildrenAfterParent) {
  HWND a = make_top("A");
  // For a child window the menu argument carries the control id, here 7, which GetDlgCtrlID reads
  // back.
  HWND c = CreateWindow("LOGGED", "C", WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, a, 7, kTestInstance, 0);
  EXPECT_EQ(GetDlgCtrlID(c), 7);
  EXPECT_EQ(GetParent(c), a);
  EXPECT_EQ(log().last_of(a), "WM_PARENTNOTIFY");
  log().clear();
  DestroyWindow(a);
  std::vector<std::string> seen;
  // Walking the entries of all windows in one pass keeps the order between parent and child, which
  // a list per window would lose. WM_DESTROY goes from the parent down, so a parent can still
  // reach its children then, and WM_NCDESTROY comes back up, the parent's last.
  for (const auto& e : log().entries)
    if (e.msg == "WM_DESTROY" || e.msg == "WM_NCDESTROY") seen.push_back(e.name + ":" + e.msg);
  EXPECT_EQ(seen, (std::vector<std::string>{"A:WM_DESTROY", "C:WM_DESTROY", "C:WM_NCDESTROY", "A:WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(c));
}

TEST_F(WinCore, ActivationSwitchesBetweenTopLevelWindows) {
  HWND a = make_top("A");
  HWND b = make_top("B");
  EXPECT_EQ(GetActiveWindow(), b);
  log().clear();
  SetActiveWindow(a);
  EXPECT_EQ(log().of(b), (std::vector<std::string>{"WM_NCACTIVATE", "WM_ACTIVATE", "WM_KILLFOCUS"}));
  // The window is first raised in the z-order, which gives the position pair without WM_SIZE or
  // WM_MOVE, and then activated. The focus follows activation.
  EXPECT_EQ(log().of(a), (std::vector<std::string>{"WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED",
                                                   "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS"}));
  EXPECT_EQ(GetTopWindow(0), a) << "the activated window comes to the front";
  // Hiding the active window activates the next one.
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), b);
}

TEST_F(WinCore, ClickActivatesAndFocusesThroughTheQueue) {
  HWND a = make_top("A");
  HWND b = make_top("B");
  // b moves clear of a's rectangle, so the click lands on a. SWP_NOZORDER leaves b in front and
  // active, which gives the click an activation to change.
  SetWindowPos(b, 0, 400, 300, 200, 150, SWP_NOZORDER);
  driver.settle();
  log().clear();
  // The driver clicks at screen coordinates, while the button message carries client ones.
  // Converting (20, 20) here means the lp checked at the end must come back as exactly that pair.
  POINT p = HeadlessDriver::client_point(a, 20, 20);
  driver.click(p.x, p.y);
  EXPECT_EQ(GetActiveWindow(), a);
  auto msgs = log().all_of(a);
  // Before the button's message: activation, then the cursor.
  auto down = std::find(msgs.begin(), msgs.end(), "WM_LBUTTONDOWN");
  ASSERT_NE(down, msgs.end());
  std::vector<std::string> before(msgs.begin(), down);
  // Counts backwards from the button message: 0 is the message directly before it and a larger
  // number is earlier. The expected order WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR therefore
  // reads as falling distances.
  auto pos = [&](const char* m) { return std::find(before.rbegin(), before.rend(), m) - before.rbegin(); };
  EXPECT_EQ(pos("WM_SETCURSOR"), 0);
  EXPECT_GT(pos("WM_ACTIVATE"), pos("WM_SETCURSOR"));
  EXPECT_GT(pos("WM_MOUSEACTIVATE"), pos("WM_ACTIVATE"));
  // Counts from the front, so here the smaller number is the earlier message, the reverse of pos.
  auto pos_after = [&](const char* m) { return std::find(msgs.begin(), msgs.end(), m) - msgs.begin(); };
  EXPECT_LT(pos_after("WM_LBUTTONDOWN"), pos_after("WM_LBUTTONUP"));
  EXPECT_EQ(log().entries_of(a, "WM_LBUTTONDOWN").front().lp, MAKELPARAM(20, 20));
}

TEST_F(WinCore, DoubleClickNeedsTheClassStyleAndTheTime) {
  HWND a = make_top("A");
  driver.settle();
  POINT p = HeadlessDriver::client_point(a, 30, 30);
  log().clear();
  driver.double_click(p.x, p.y);
  EXPECT_EQ(log().count(a, "WM_LBUTTONDBLCLK"), 1);
  log().clear();
  driver.click(p.x, p.y);
  // One millisecond past the limit makes the second press a fresh click, so two WM_LBUTTONDOWN are
  // counted. The first of these clicks follows a double click at the same point, so the zero also
  // requires that a finished double click does not pair with the next press.
  driver.advance(GetDoubleClickTime() + 1);
  driver.click(p.x, p.y);
  EXPECT_EQ(log().count(a, "WM_LBUTTONDBLCLK"), 0);
  EXPECT_EQ(log().count(a, "WM_LBUTTONDOWN"), 2);
}

TEST_F(WinCore, CaptureRoutesTheMouseAndDisabledWindowsBeep) {
  HWND a = make_top("A");
  HWND b = make_top("B");
  // Places b at (500, 400) to (700, 550), so the point (600, 450) used below is inside b and
  // outside a.
  SetWindowPos(b, 0, 500, 400, 200, 150, SWP_NOZORDER);
  SetActiveWindow(a);
  SetCapture(a);
  log().clear();
  driver.move(600, 450);  // over b
  EXPECT_EQ(log().count(a, "WM_MOUSEMOVE"), 1);
  EXPECT_EQ(log().count(b, "WM_MOUSEMOVE"), 0);
  // The capture has to go first, or the click at (600, 450) would be routed to a and not reach the
  // disabled b.
  ReleaseCapture();
  EnableWindow(b, 0);
  // The beep count runs on through a test, so it is compared with its value before the click.
  // Press and release together must add one beep.
  unsigned before = driver.beeps();
  log().clear();
  driver.click(600, 450);
  EXPECT_EQ(driver.beeps(), before + 1);
  EXPECT_EQ(log().count(b, "WM_LBUTTONDOWN"), 0);
  EXPECT_NE(GetActiveWindow(), b);
}

TEST_F(WinCore, KeyStateFollowsTheMessageBeingHandled) {
  HWND a = make_top("A");
  driver.settle();
  // input_key queues the keys without running a loop. That leaves the test between the two views
  // of the keyboard: GetAsyncKeyState follows the input itself, GetKeyState the last key message
  // taken from the queue.
  input_key(VK_SHIFT, true);
  input_key('X', true, 'X');
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000) << "not taken yet";
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.wParam, VK_SHIFT);
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_EQ(m.message, WM_KEYDOWN);
  // TranslateMessage queues the WM_CHAR instead of sending it, so it has to be fetched by another
  // peek, filtered to that one message.
  TranslateMessage(&m);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_EQ(m.wParam, 'X');
}

TEST_F(WinCore, FilteredPeekLeavesOtherMessagesQueued) {
  HWND a = make_top("A");
  HWND b = make_top("B");
  driver.settle();
  // The message for a is the older one, so the peek filtered to b has to pass over it without
  // removing it.
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER + 1, 2, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_FALSE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
  // PM_NOREMOVE reports the message and leaves it in place, which is why the unfiltered peek after
  // it finds the same one again.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, a);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
}

TEST_F(WinCore, PostedBeforeInputBeforePaintBeforeTimer) {
  HWND a = make_top("A");
  SetTimer(a, 1, 10, nullptr);
  // Advancing by 0 runs the pending paint while the clock stands still, so the 10 ms timer does
  // not come due yet.
  driver.advance(0);  // paint the fresh window
  InvalidateRect(a, nullptr, 1);
  // Paint, key and posted message are made in the reverse of the order they must come out in, so
  // the result can come only from their priorities.
  input_key('Q', true, 'q');
  PostMessage(a, WM_USER, 0, 0);
  // Sets the clock on the backend directly, so the timer falls due with nothing dispatched.
  // driver.advance would run the queue and use up the messages whose order is to be seen. The cast
  // relies on the headless backend being the installed one.
  static_cast<HeadlessBackend*>(&backend())->set_clock(20);
  std::vector<UINT> order;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    // Messages are taken but not dispatched, so nothing else validates the window. Without this,
    // WM_PAINT would be returned again and again and WM_TIMER would not get its turn.
    if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
    if (order.size() > 8) break;
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(WinCore, TimerFiresOnTheVirtualClock) {
  HWND a = make_top("A");
  driver.settle();
  SetTimer(a, 1, 250, nullptr);
  log().clear();
  driver.advance(249);
  EXPECT_EQ(log().count(a, "WM_TIMER"), 0);
  driver.advance(1);
  EXPECT_EQ(log().count(a, "WM_TIMER"), 1);
  // The first tick was at 250 ms. Going on to 1250 ms adds those at 500, 750, 1000 and 1250, which
  // makes five.
  driver.advance(1000);
  EXPECT_EQ(log().count(a, "WM_TIMER"), 5) << "every 250 ms, at its own time";
  KillTimer(a, 1);
  driver.advance(1000);
  EXPECT_EQ(log().count(a, "WM_TIMER"), 5);
}

TEST_F(WinCore, ScrollRangeZeroTakesTheBarAway) {
  HWND a = make_top("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
  RECT with, without;
  GetClientRect(a, &with);
  log().clear();
  // A range whose ends are equal hides the bar, and its width goes to the client area. That resize
  // sends the one WM_SIZE counted below.
  SetScrollRange(a, SB_VERT, 0, 0, 1);
  GetClientRect(a, &without);
  EXPECT_EQ(without.right - with.right, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(log().count(a, "WM_SIZE"), 1);
  SetScrollRange(a, SB_VERT, 0, 1000, 1);
  // 2000 is beyond the range of 0 to 1000 just set, so the position is cut to 1000.
  SetScrollPos(a, SB_VERT, 2000, 1);
  EXPECT_EQ(GetScrollPos(a, SB_VERT), 1000);
}

TEST_F(WinCore, MaximiseAndRestoreKeepTheNormalRectangle) {
  HWND a = make_top("A");
  RECT before;
  GetWindowRect(a, &before);
  log().clear();
  ShowWindow(a, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(a));
  EXPECT_EQ(log().entries_of(a, "WM_SIZE").back().wp, SIZE_MAXIMIZED);
  RECT client;
  GetClientRect(a, &client);
  EXPECT_EQ(client.right, 1024);
  // Restoring must bring back the rectangle held before maximising, (10, 10) to (310, 210), and
  // report it with a last WM_SIZE of kind SIZE_RESTORED.
  ShowWindow(a, SW_RESTORE);
  RECT after;
  GetWindowRect(a, &after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(log().entries_of(a, "WM_SIZE").back().wp, SIZE_RESTORED);
}

TEST_F(WinCore, CaptionDragMovesTheWindow) {
  HWND a = make_top("A");
  driver.start_message_loop();
  RECT r;
  GetWindowRect(a, &r);
  int x = r.left + 60, y = r.top + 10;
  // Proves that the chosen point, 60 right and 10 down from the window's corner, is on the
  // caption. Elsewhere the drag would not move the window.
  ASSERT_EQ(SendMessage(a, WM_NCHITTEST, 0, MAKELPARAM(x, y)), HTCAPTION);
  driver.drag(x, y, x + 100, y + 50);
  RECT moved;
  GetWindowRect(a, &moved);
  EXPECT_EQ(moved.left, r.left + 100);
  EXPECT_EQ(moved.top, r.top + 50);
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(WinCore, KeptDcFollowsItsWindowAndItsVisiblePart) {
  HWND a = make_top("A");
  HDC dc = GetDC(a);
  POINT old_origin{};
  ClientToScreen(a, &old_origin);
  MoveWindow(a, 400, 300, 300, 200, 1);
  // b covers (550, 350) to (750, 550) and a now covers (400, 300) to (700, 500), so the point
  // (600, 400) lies in both and must show b.
  HWND b = CreateWindow("LOGGED", "B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 550, 350, 200, 200, 0, 0, kTestInstance, 0);
  driver.settle();
  POINT origin{};
  ClientToScreen(a, &origin);
  RECT client;
  GetClientRect(a, &client);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &client, red);
  EXPECT_EQ(screen_pixel(origin.x + 1, origin.y + 1), RGB(255, 0, 0)) << "drawn where the window stands now";
  EXPECT_NE(screen_pixel(old_origin.x + 1, old_origin.y + 1), RGB(255, 0, 0)) << "not where it stood";
  EXPECT_NE(screen_pixel(600, 400), RGB(255, 0, 0)) << "not on the window in front";
  EXPECT_NE(screen_pixel(origin.x - 2, origin.y + 1), RGB(255, 0, 0)) << "not on its own frame";
  // The screen's DC draws over every window; a dead window's DC draws nothing.
  HDC screen = GetDC(0);
  RECT spot = make_rect(600, 400, 610, 410);
  FillRect(screen, &spot, red);
  EXPECT_EQ(screen_pixel(605, 405), RGB(255, 0, 0));
  ReleaseDC(0, screen);
  DestroyWindow(b);
  DestroyWindow(a);
  driver.settle();
  // Both windows are gone and the desktop is repainted, so this colour must survive a fill through
  // the DC of the destroyed window.
  COLORREF before = screen_pixel(origin.x + 1, origin.y + 1);
  FillRect(dc, &client, red);
  EXPECT_EQ(screen_pixel(origin.x + 1, origin.y + 1), before);
  ReleaseDC(a, dc);
  DeleteObject(red);
}

// A child larger than its parent's client area shows only inside it, so it
// never hides the parent's frame: once a window that lay over the frame is
// gone, the frame is drawn whole again, right and bottom lines included.
TEST_F(WinCore, AChildOverhangingTheClientAreaLeavesTheFrameToBeRepainted) {
  HWND tools = CreateWindow("LOGGED", "Tools", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 60, 120, 0, 0, kTestInstance, 0);
  RECT client;
  GetClientRect(tools, &client);
  // Starting at the client origin and 4 pixels larger each way, the child would cover the right
  // and bottom frame lines if it were not clipped.
  CreateWindow("LOGGED", "", WS_CHILD | WS_VISIBLE, 0, 0, client.right + 4, client.bottom + 4, tools, 0, kTestInstance,
               0);
  driver.settle();
  RECT frame;
  GetWindowRect(tools, &frame);
  struct Spot {
    int x, y;
  };
  // The right and bottom of a rectangle are exclusive, hence the -1. The frame runs from (20, 20)
  // to (80, 140), which gives (79, 80), (50, 139), (79, 139) and (20, 80). The window "Over"
  // covers the first three and leaves the left line free.
  const Spot kFrame[] = {{frame.right - 1, frame.top + 60}, {frame.left + 30, frame.bottom - 1},
                         {frame.right - 1, frame.bottom - 1}, {frame.left, frame.top + 60}};
  for (Spot p : kFrame) ASSERT_EQ(screen_pixel(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y << " before";
  HWND over = CreateWindow("LOGGED", "Over", WS_POPUP | WS_VISIBLE, frame.left + 10, frame.top + 40, 100, 100, 0, 0,
                           kTestInstance, 0);
  HDC dc = GetDC(over);
  RECT all;
  GetClientRect(over, &all);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  ReleaseDC(over, dc);
  DeleteObject(red);
  DestroyWindow(over);
  driver.settle();
  for (Spot p : kFrame) EXPECT_EQ(screen_pixel(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y << " after";
  DestroyWindow(tools);
}

// A window that draws through a DC of its own keeps, during a paint, to the
// rectangle being painted, as the paint DC does; after EndPaint it draws
// everywhere again.
TEST_F(WinCore, AKeptDcDrawsOnlyInsideTheRectangleBeingPainted) {
  HWND a = make_top("A");
  driver.settle();
  HDC own = GetDC(a);
  RECT client;
  GetClientRect(a, &client);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  // Red everywhere first, so the blue fill made during the paint shows exactly how far it reached.
  FillRect(own, &client, red);
  POINT origin{};
  ClientToScreen(a, &origin);
  RECT part = make_rect(10, 10, 40, 40);
  // Only (10, 10) to (40, 40) becomes invalid. The pixel at (20, 20) is inside it and the one at
  // (100, 100) outside.
  InvalidateRect(a, &part, 0);
  PAINTSTRUCT ps;
  BeginPaint(a, &ps);
  FillRect(own, &client, blue);
  EndPaint(a, &ps);
  EXPECT_EQ(screen_pixel(origin.x + 20, origin.y + 20), RGB(0, 0, 255)) << "inside the painted part";
  EXPECT_EQ(screen_pixel(origin.x + 100, origin.y + 100), RGB(255, 0, 0)) << "outside it, left as it was";
  FillRect(own, &client, blue);
  EXPECT_EQ(screen_pixel(origin.x + 100, origin.y + 100), RGB(0, 0, 255)) << "the whole client after the paint";
  ReleaseDC(a, own);
  DeleteObject(red);
  DeleteObject(blue);
  DestroyWindow(a);
}

TEST_F(WinCore, ExtraBytesAndTexts) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.cbWndExtra = 4;
  wc.hInstance = kTestInstance;
  wc.lpszClassName = "EXTRA";
  ASSERT_TRUE(RegisterClass(wc));
  HWND w = CreateWindow("extra", "caption", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, kTestInstance, 0);
  ASSERT_TRUE(w) << "class names compare without case";
  // The four extra bytes hold one 32-bit value at offset 0. A read at offset 2 would need bytes 2
  // to 5, beyond the end, and gives 0.
  SetWindowLong(w, 0, 0x12345678);
  EXPECT_EQ(GetWindowLong(w, 0), 0x12345678);
  EXPECT_EQ(GetWindowLong(w, 2), 0) << "past the extra bytes";
  // Five bytes take four characters and the closing zero. The returned length leaves the zero out,
  // and the window keeps its full text.
  char buf[5];
  EXPECT_EQ(GetWindowText(w, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "capt");
  EXPECT_EQ(window_text(w), "caption");
  EXPECT_EQ(CreateWindow("NOSUCH", "", 0, 0, 0, 1, 1, 0, 0, kTestInstance, 0), 0);
}

}  // namespace
}  // namespace pl
