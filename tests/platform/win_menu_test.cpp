// Menus: the calls on items, the menu loop driven by the keyboard and the
// mouse with its messages in order, accelerators, and the loop's cleanup
// when an error passes through it.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/menu.h"
#include "platform/menutemplate.h"
#include "platform/msg.h"
#include "platform/resource.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "platform/font.h"
#include "tests/platform/win_log.h"

namespace pl {
namespace {

// Builds a small menu tree from template bytes, then checks it by direct calls, by keys and clicks
// fed to a running program, and by accelerators. make_frame hangs the demo menu on a window whose
// procedure records its messages; the driver then runs a message loop, and each key or click is
// handled before the check that follows it. The outcome shows in two places: menu_tracked tells
// which menu is open and the selected position, and the shared log tells what the window received.
// Tests that compare the order of messages clear the log once the window is up, because creating
// it is recorded too.
constexpr UINT kNew = 101, kOpen = 102, kExit = 103, kCut = 201, kCopy = 202, kBold = 301, kAbout = 900;

// File (New, Open, -, Exit), Edit (Cut, Copy greyed, Format > Bold), Help.
std::vector<uint8_t> demo_menu_bytes() {
  // An item with id 0 and an empty text comes out as a separator once loaded; that is how the File
  // popup gets its dividing line.
  auto item = [](uint16_t id, const char* text, uint16_t flags = 0) {
    MenuTemplateItem i;
    i.id = id;
    i.text = text;
    i.flags = flags;
    return i;
  };
  auto popup = [](const char* text, std::vector<MenuTemplateItem> items) {
    MenuTemplateItem i;
    i.popup = true;
    i.text = text;
    i.items = std::move(items);
    return i;
  };
  // The tests address these items by position as well as by id: File, Edit and Help are 0, 1 and 2
  // on the bar, Exit is 3 in File because the separator counts, and Format is 2 in Edit. Adding or
  // moving an item here changes the expected numbers in most of the tests below.
  std::vector<MenuTemplateItem> bar = {
      popup("&File", {item(kNew, "&New\tCtrl+N"), item(kOpen, "&Open..."), item(0, ""), item(kExit, "E&xit")}),
      popup("&Edit", {item(kCut, "Cu&t"), item(kCopy, "&Copy", MT_GRAYED), popup("&Format", {item(kBold, "&Bold")})}),
      item(kAbout, "&Help", MT_HELP)};
  std::vector<uint8_t> bytes;
  // This cannot be an ASSERT, which returns without a value and so does not compile in a function
  // that answers the bytes.
  EXPECT_TRUE(menu_template_write(bar, bytes));
  return bytes;
}

// Each test gets its own driver and a freshly registered LOGGED class. Tests that need the demo
// menu on a window call make_frame, which also fills the menu member; the others leave it 0.
class WinMenu : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = log_proc;
    wc.hInstance = kTestInstance;
    // A system colour is given as its index plus one, so that colour index 0 can be told from
    // having no brush.
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "LOGGED";
    ASSERT_TRUE(RegisterClass(wc));
    // The log outlives a single test, so entries of the one before would otherwise be counted
    // here.
    log().clear();
  }
  HWND make_frame() {
    std::vector<uint8_t> bytes = demo_menu_bytes();
    // Once the window has the menu, destroying the window destroys the menu too, so the tests do
    // not free it themselves.
    menu = LoadMenuIndirect(bytes.data(), bytes.size());
    return CreateWindow("LOGGED", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 300, 0, menu,
                        kTestInstance, 0);
  }
  // The menu messages of a window, with what they carry, in order.
  static std::vector<std::string> menu_messages(HWND h) {
    // Each entry is reduced to one short string, so that a whole exchange can be compared as one
    // list. A selected command shows its id and a selected popup shows its menu handle, since both
    // travel in wp.
    std::vector<std::string> out;
    for (const auto& e : log().entries) {
      if (e.hwnd != h) continue;
      if (e.msg == "WM_INITMENU" || e.msg == "WM_INITMENUPOPUP")
        out.push_back(e.msg);
      else if (e.msg == "WM_MENUSELECT")
        out.push_back(HIWORD(e.lp) == 0 && LOWORD(e.lp) == MENU_CLOSED ? "closed" : "select " + std::to_string(e.wp));
      else if (e.msg == "WM_COMMAND")
        out.push_back("command " + std::to_string(e.wp));
    }
    return out;
  }
  // Runs a message loop that translates the accelerators of the table first.
  void run_with_accelerators(const std::vector<AccelEntry>& entries) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(accel_template_write(entries, bytes));
    // The loop goes on running after this function has returned, and its lambda captures nothing,
    // so the table needs static storage. It is assigned apart from the declaration because an
    // initialiser would run only for the first call.
    static HACCEL table = 0;
    table = LoadAcceleratorsIndirect(bytes.data(), bytes.size());
    ASSERT_TRUE(table);
    driver.start([] {
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) {
        // A message used as an accelerator must skip the two calls below: TranslateMessage would
        // turn the same key into a WM_CHAR, and the window would get a character besides its
        // command.
        if (TranslateAccelerator(GetActiveWindow(), table, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      return 0;
    });
  }
  // As a member it is built before SetUp registers the class and destroyed after the test body has
  // ended.
  HeadlessDriver driver;
  HMENU menu = 0;
};

TEST_F(WinMenu, ItemsAreFoundByCommandAndByPosition) {
  std::vector<uint8_t> bytes = demo_menu_bytes();
  HMENU bar = LoadMenuIndirect(bytes.data(), bytes.size());
  ASSERT_TRUE(bar);
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  HMENU file = GetSubMenu(bar, 0), edit = GetSubMenu(bar, 1);
  // The handle is kept because Format is later removed, attached to another menu and destroyed,
  // and IsMenu has to follow it through all three.
  HMENU format = GetSubMenu(edit, 2);
  ASSERT_TRUE(file && edit && format);
  EXPECT_EQ(GetMenuItemID(bar, 0), MENU_NOT_FOUND) << "a popup has no id";
  EXPECT_EQ(GetMenuItemID(file, 1), kOpen);
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION), MF_POPUP | (3u << 8)) << "a popup tells its item count";
  EXPECT_EQ(GetMenuState(bar, kCopy, MF_BYCOMMAND), MF_GRAYED) << "found in a sub-menu";
  EXPECT_EQ(GetMenuState(bar, kBold, MF_BYCOMMAND), 0u) << "found two levels down";
  EXPECT_EQ(GetMenuState(bar, 4242, MF_BYCOMMAND), MENU_NOT_FOUND);
  char text[32];
  EXPECT_EQ(GetMenuString(bar, kNew, text, sizeof text, MF_BYCOMMAND), 11);
  EXPECT_STREQ(text, "&New\tCtrl+N");
  // The size counts the ending zero, so room for 4 gives 3 characters, "&Ne", and the answer is
  // the length copied, not the full 11.
  EXPECT_EQ(GetMenuString(bar, kNew, text, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(text, "&Ne");

  EXPECT_EQ(CheckMenuItem(bar, kBold, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(bar, kBold, MF_CHECKED), MF_CHECKED) << "answers the previous state";
  EXPECT_EQ(EnableMenuItem(bar, kCopy, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 1, MF_BYPOSITION | MF_DISABLED), MF_ENABLED) << "a whole popup";
  EXPECT_EQ(CheckMenuItem(bar, 4242, MF_CHECKED), MENU_NOT_FOUND);

  // File holds New, Open, the separator and Exit at 0 to 3. Inserting before Exit puts Save at 3
  // and moves Exit to 4.
  EXPECT_TRUE(InsertMenu(file, kExit, MF_BYCOMMAND | MF_STRING, 104, "&Save"));
  EXPECT_EQ(GetMenuItemID(file, 3), 104u) << "before the item named";
  EXPECT_TRUE(ModifyMenu(file, 104, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 105, "Save &As"));
  EXPECT_EQ(GetMenuState(file, 105, MF_BYCOMMAND), MF_GRAYED);
  // Removing keeps the sub-menu, deleting destroys it.
  EXPECT_TRUE(RemoveMenu(edit, 2, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(format));
  EXPECT_TRUE(AppendMenu(file, MF_POPUP, format, "&Format"));
  EXPECT_EQ(GetMenuState(bar, kBold, MF_BYCOMMAND), MF_CHECKED) << "moved with its state";
  // Format was appended last, so its position is the count less one: after Save and Format were
  // added File has 6 items, and 5 is deleted.
  EXPECT_TRUE(DeleteMenu(file, GetMenuItemCount(file) - 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(format));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, format, "stale")) << "a dead sub-menu is refused";

  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file)) << "sub-menus go with their menu";
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(WinMenu, DamagedMenuBytesLoadNothing) {
  std::vector<uint8_t> bytes = demo_menu_bytes();
  // One missing byte at the end is enough to refuse the whole template; no partly built menu is
  // answered.
  EXPECT_EQ(LoadMenuIndirect(bytes.data(), bytes.size() - 1), 0);
  EXPECT_EQ(LoadMenuIndirect(nullptr, 0), 0);
  EXPECT_EQ(LoadMenu(kTestInstance, MAKEINTRESOURCE(77)), 0) << "no such resource";
}

TEST_F(WinMenu, BarShrinksTheClientAreaAndGoesWithItsWindow) {
  // The window starts without a menu, so the client height taken first is the one to compare with
  // after SetMenu.
  HWND w = CreateWindow("LOGGED", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 300, 0, 0, kTestInstance, 0);
  RECT before, after;
  GetClientRect(w, &before);
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 1, "&Go");
  ASSERT_TRUE(SetMenu(w, bar));
  GetClientRect(w, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  // The hit test takes screen coordinates. The window's top is at 10, and 4 + 20 + 5 more reaches
  // 39, just inside the bar below the caption.
  EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(30, 10 + 4 + 20 + 5)), HTMENU);
  DestroyWindow(w);
  EXPECT_FALSE(IsMenu(bar));
}

TEST_F(WinMenu, KeyboardWalksTheBarAndSendsMessagesInOrder) {
  HWND frame = make_frame();
  driver.start_message_loop();
  log().clear();
  driver.key(VK_MENU);  // Alt alone: the bar's first item
  // No check expects -2, so a call that failed to store the position would be noticed.
  int sel = -2;
  EXPECT_EQ(menu_tracked(&sel), menu);
  EXPECT_EQ(sel, 0);
  EXPECT_EQ(GetCapture(), frame);
  driver.key(VK_DOWN);  // opens File with New selected
  HMENU file = GetSubMenu(menu, 0);
  EXPECT_EQ(menu_tracked(&sel), file);
  EXPECT_EQ(sel, 0);
  EXPECT_TRUE(driver.find(kMenuClass)) << driver.window_tree();
  driver.key(VK_DOWN);
  driver.key(VK_DOWN);  // passes the separator
  EXPECT_EQ(menu_tracked(&sel), file);
  // The separator at 2 takes up a position but cannot be selected, so two steps down from New end
  // at 3, not at 2.
  EXPECT_EQ(sel, 3);
  driver.key(VK_UP);
  driver.key(VK_RETURN);
  EXPECT_EQ(menu_tracked(&sel), 0);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_FALSE(FindWindow(kMenuClass, nullptr)) << "the popup is gone";
  // Two points of order matter here. The bar item is selected before its popup is initialised,
  // which lets the owner change the items before they are shown. The menu is also reported closed
  // before the command arrives, so a command handler runs with no menu open and the capture free.
  EXPECT_EQ(menu_messages(frame), (std::vector<std::string>{
                                      "WM_INITMENU", "select " + std::to_string(file), "WM_INITMENUPOPUP",
                                      "select 101", "select 102", "select 103", "select 102", "closed",
                                      "command 102"}));
  EXPECT_EQ(log().entries_of(frame, "WM_COMMAND").front().lp, 0) << "from a menu, not an accelerator";
}

TEST_F(WinMenu, ArrowsCrossPopupsAndEscapeClosesOneLevelAtATime) {
  HWND frame = make_frame();
  driver.start_message_loop();
  driver.key('E', kAlt);  // the Edit popup through its mnemonic
  HMENU edit = GetSubMenu(menu, 1);
  int sel = -2;
  EXPECT_EQ(menu_tracked(&sel), edit);
  EXPECT_EQ(sel, 0);
  driver.key(VK_LEFT);  // the File popup, next along the bar to the left
  EXPECT_EQ(menu_tracked(&sel), GetSubMenu(menu, 0));
  // Right does two different things here. On New, which has no sub-menu, it moves along the bar to
  // Edit and selects its first item; on Format it opens the sub-menu. The Up between them wraps
  // from position 0 to the last one, 2.
  driver.key(VK_RIGHT);
  driver.key(VK_UP);  // round to Format
  driver.key(VK_RIGHT);  // into Format
  EXPECT_EQ(menu_tracked(&sel), GetSubMenu(edit, 2));
  EXPECT_EQ(sel, 0);
  // Format is two popups deep, so leaving takes three presses: back to Edit with Format still
  // selected, back to the bar with Edit selected, then out of the menu.
  driver.key(VK_ESCAPE);
  EXPECT_EQ(menu_tracked(&sel), edit);
  EXPECT_EQ(sel, 2);
  driver.key(VK_ESCAPE);
  EXPECT_EQ(menu_tracked(&sel), menu) << "back on the bar";
  EXPECT_EQ(sel, 1);
  driver.key(VK_ESCAPE);
  EXPECT_EQ(menu_tracked(&sel), 0);
  EXPECT_EQ(log().count(frame, "WM_COMMAND"), 0);
}

TEST_F(WinMenu, MnemonicsChooseAndGreyedItemsRefuse) {
  HWND frame = make_frame();
  driver.start_message_loop();
  driver.key('E', kAlt);
  log().clear();
  driver.key('C');  // Copy is greyed: it is selected but does nothing
  int sel = -2;
  EXPECT_EQ(menu_tracked(&sel), GetSubMenu(menu, 1));
  // A greyed item can be selected, so position 1 is right, but neither its mnemonic nor Return
  // closes the menu or sends a command.
  EXPECT_EQ(sel, 1);
  driver.key(VK_RETURN);
  EXPECT_TRUE(menu_tracked(nullptr));
  // The count is taken after the greyed item was tried, so the test does not depend on whether
  // that refusal beeps. From here Q adds one beep and Alt+Z a second.
  unsigned beeps = driver.beeps();
  driver.key('Q');  // no such mnemonic
  EXPECT_EQ(driver.beeps(), beeps + 1);
  driver.key('T');
  EXPECT_FALSE(menu_tracked(nullptr));
  EXPECT_EQ(log().entries_of(frame, "WM_COMMAND").size(), 1u);
  EXPECT_EQ(log().entries_of(frame, "WM_COMMAND").front().wp, kCut);
  driver.key('Z', kAlt);
  EXPECT_FALSE(menu_tracked(nullptr)) << "an unknown bar mnemonic only beeps";
  EXPECT_EQ(driver.beeps(), beeps + 2);
}

TEST_F(WinMenu, MouseOpensThePopupAndChoosesAnItem) {
  HWND frame = make_frame();
  driver.start_message_loop();
  RECT wr;
  GetWindowRect(frame, &wr);
  // The bar begins below the frame and the caption, and 8 pixels more lands inside it. The check
  // of the popup's top takes the 8 off again and adds the bar's height to find where the bar ends.
  int bar_y = wr.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + 8;
  log().clear();
  driver.click(wr.left + 20, bar_y);  // File
  HMENU file = GetSubMenu(menu, 0);
  EXPECT_EQ(menu_tracked(nullptr), file) << "the popup stays open after the click";
  HWND popup = driver.find(kMenuClass);
  ASSERT_TRUE(popup);
  RECT pr;
  GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.top, bar_y - 8 + GetSystemMetrics(SM_CYMENU)) << "below the bar";
  // A point 1 + 9 pixels below the popup's top falls on the first item; 18 more moves on by one
  // item, from New to Open.
  driver.click(pr.left + 30, pr.top + 1 + 18 + 9);  // Open
  EXPECT_FALSE(menu_tracked(nullptr));
  EXPECT_EQ(GetCapture(), 0);
  ASSERT_EQ(log().count(frame, "WM_COMMAND"), 1);
  EXPECT_EQ(log().entries_of(frame, "WM_COMMAND").front().wp, kOpen);
  // A click beside the menu closes it with no command.
  driver.click(wr.left + 20, bar_y);
  // The point is inside the frame but outside both the bar and the popup. The command count has to
  // stay at the 1 left by the first choice.
  driver.click(wr.right - 5, wr.bottom - 5);
  EXPECT_FALSE(menu_tracked(nullptr));
  EXPECT_EQ(log().count(frame, "WM_COMMAND"), 1);
  EXPECT_EQ(menu_messages(frame).back(), "closed");
}

TEST_F(WinMenu, SystemMenuSendsSystemCommands) {
  HWND frame = make_frame();
  driver.start_message_loop();
  log().clear();
  driver.key(VK_SPACE, kAlt);
  HMENU sys = GetSystemMenu(frame, 0);
  int sel = -2;
  EXPECT_EQ(menu_tracked(&sel), sys);
  EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND), MF_GRAYED) << "a normal window cannot be restored";
  driver.key('X');  // Maximize
  EXPECT_TRUE(IsZoomed(frame));
  auto sc = log().entries_of(frame, "WM_SYSCOMMAND");
  ASSERT_FALSE(sc.empty());
  // Only the last entry is compared, so a system command logged earlier, for instance when the
  // menu was opened, does no harm.
  EXPECT_EQ(sc.back().wp, SC_MAXIMIZE);
}

TEST_F(WinMenu, AcceleratorsSendCommandsUnlessTheItemIsGreyed) {
  HWND frame = make_frame();
  // Each entry holds flags, a key and a command. With ACC_VIRTKEY the key is a virtual key and the
  // modifiers must match; without it the entry matches a typed character, which is why the test
  // types "b" instead of pressing a key.
  std::vector<AccelEntry> entries = {{ACC_VIRTKEY | ACC_CONTROL, 'N', kNew},
                                     {ACC_VIRTKEY | ACC_CONTROL, 'C', kCopy},
                                     {ACC_VIRTKEY | ACC_SHIFT, VK_F1, kAbout},
                                     {0, 'b', kBold},
                                     {ACC_VIRTKEY, VK_F6, 555}};
  run_with_accelerators(entries);
  log().clear();
  driver.key('N', kCtrl);
  driver.key('C', kCtrl);  // greyed: nothing
  driver.key(VK_F1);       // without Shift: not this accelerator
  driver.key(VK_F1, kShift);
  driver.type("b");
  driver.key(VK_F6);  // an id that no item carries
  std::vector<std::string> got;
  for (const auto& e : log().entries_of(frame, "WM_COMMAND")) {
    got.push_back(std::to_string(e.wp));
    EXPECT_EQ(HIWORD(e.lp), 1) << "from an accelerator";
  }
  EXPECT_EQ(got, (std::vector<std::string>{"101", "900", "301", "555"}));
  // The four are Ctrl+N, the refused Ctrl+C, Shift+F1 and "b". The greyed Copy counts because the
  // owner is asked to update its menu before the item's state decides. Command 555 is sent without
  // this, as no item carries it.
  EXPECT_EQ(log().count(frame, "WM_INITMENU"), 4) << "for each command an item carries";
  EXPECT_EQ(log().count(frame, "WM_CHAR"), 0) << "an accelerator's key types nothing";
}

// After an accelerator held with Alt, letting Alt go leaves no menu loop
// behind, and the next key reaches the window; Alt alone still opens the bar.
TEST_F(WinMenu, AltAcceleratorLeavesNoMenuModeBehind) {
  HWND frame = make_frame();
  std::vector<AccelEntry> entries = {{ACC_VIRTKEY | ACC_ALT, '1', kNew},
                                     {ACC_VIRTKEY | ACC_ALT, VK_BACK, kCut}};
  run_with_accelerators(entries);
  struct Case {
    uint8_t vk;
    UINT command;
    bool alt_first;  // Alt let go before the key
  };
  for (Case c : {Case{'1', kNew, false}, Case{'1', kNew, true}, Case{VK_BACK, kCut, true}}) {
    log().clear();
    // The presses and releases are queued one by one, because the order in which the two keys are
    // let go is what the cases vary. Nothing is checked until settle has let the program handle
    // them.
    input_key(VK_MENU, true);
    input_key(c.vk, true);
    if (c.alt_first) input_key(VK_MENU, false);
    input_key(c.vk, false);
    if (!c.alt_first) input_key(VK_MENU, false);
    driver.settle();
    EXPECT_EQ(menu_tracked(nullptr), 0) << int(c.vk) << ": no menu loop after the accelerator";
    EXPECT_EQ(GetCapture(), 0);
    // A menu loop left running would take this key as a mnemonic, and no WM_CHAR would reach the
    // window.
    driver.type("x");
    auto commands = log().entries_of(frame, "WM_COMMAND");
    ASSERT_EQ(commands.size(), 1u) << int(c.vk);
    EXPECT_EQ(commands.front().wp, c.command);
    EXPECT_EQ(log().count(frame, "WM_CHAR"), 1) << int(c.vk) << ": the next key is not swallowed";
  }
  driver.key(VK_MENU);
  EXPECT_EQ(menu_tracked(nullptr), menu) << "Alt alone still opens the bar";
  // The bar has to be closed first, so that Alt+F is tried from the window itself and not from
  // inside the menu loop.
  driver.key(VK_ESCAPE);
  driver.key('F', kAlt);
  EXPECT_EQ(menu_tracked(nullptr), GetSubMenu(menu, 0)) << "Alt+F opens File";
  driver.key(VK_ESCAPE);
  driver.key(VK_ESCAPE);
}

// An error raised while the loop runs (here by the owner's WM_INITMENUPOPUP).
LRESULT throwing_frame(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The exception leaves the window procedure in the middle of the menu loop, after the capture
  // was taken, so the loop has to undo its state while the error passes through.
  if (msg == WM_INITMENUPOPUP) throw std::runtime_error("raised in the menu loop");
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(WinMenu, ErrorInTheMenuLoopReleasesTheCaptureAndClosesThePopups) {
  WNDCLASS wc;
  wc.lpfnWndProc = throwing_frame;
  wc.hInstance = kTestInstance;
  wc.lpszClassName = "THROWING";
  ASSERT_TRUE(RegisterClass(wc));
  std::vector<uint8_t> bytes = demo_menu_bytes();
  HMENU bar = LoadMenuIndirect(bytes.data(), bytes.size());
  HWND frame = CreateWindow("THROWING", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 300, 0, bar,
                            kTestInstance, 0);
  driver.start_message_loop();
  driver.key(VK_MENU);
  EXPECT_EQ(GetCapture(), frame);
  // Opening File makes the loop send WM_INITMENUPOPUP, and the procedure throws. The error ends
  // the program, and the driver keeps it for the test.
  driver.key(VK_DOWN);
  ASSERT_TRUE(driver.finished());
  // Rethrowing a null exception pointer is undefined, so the test must stop here when no error was
  // kept.
  ASSERT_TRUE(driver.failure());
  EXPECT_THROW(std::rethrow_exception(driver.failure()), std::runtime_error);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_FALSE(menu_tracked(nullptr));
  EXPECT_FALSE(FindWindow(kMenuClass, nullptr));
  // Cleaning up closes the popup windows only; the menu still belongs to the frame, which is still
  // there.
  EXPECT_TRUE(IsMenu(bar));
}

TEST_F(WinMenu, PopupTrackedAtAPointAndClassMenusFromResources) {
  // The resource entry points at these bytes and the directory at the entry, without copies, so
  // all three are static.
  static const std::vector<uint8_t> bytes = demo_menu_bytes();
  static const ResEntry entries[] = {{RT_MENU, 7, static_cast<uint32_t>(bytes.size()), bytes.data()}};
  static const ResDirectory dir = {entries, 1};
  const ResDirectory* old = resource_install(&dir);
  WNDCLASS wc;
  wc.lpfnWndProc = log_proc;
  wc.hInstance = kTestInstance;
  wc.lpszMenuName = MAKEINTRESOURCE(7);
  wc.lpszClassName = "WITHMENU";
  ASSERT_TRUE(RegisterClass(wc));
  // The menu argument is 0, so the window takes the menu its class names: resource 7, which must
  // match the id in the entry above.
  HWND w = CreateWindow("WITHMENU", "W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, kTestInstance, 0);
  HMENU bar = GetMenu(w);
  ASSERT_TRUE(bar) << "the class's menu";
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  static HMENU edit = 0;
  static HWND owner = 0;
  edit = GetSubMenu(bar, 1);
  owner = w;
  driver.start([] {
    // The call runs its own loop and returns once the popup is closed. Messages may still be
    // queued then, so the loop after it dispatches them; a posted WM_COMMAND would otherwise not
    // reach the owner before the program ends.
    TrackPopupMenu(edit, TPM_LEFTALIGN, 200, 150, 0, owner, nullptr);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    return 0;
  });
  HWND popup = driver.find(kMenuClass);
  ASSERT_TRUE(popup);
  RECT pr;
  GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.left, 200);
  EXPECT_EQ(pr.top, 150);
  driver.click(pr.left + 30, pr.top + 1 + 9);  // Cut
  EXPECT_TRUE(driver.finished());
  ASSERT_EQ(log().count(w, "WM_COMMAND"), 1);
  EXPECT_EQ(log().entries_of(w, "WM_COMMAND").front().wp, kCut);
  // Other tests look resources up in the same place, so the directory installed before is put
  // back.
  resource_install(old);
}


// A popup opened near an edge of the frame it belongs to (here from a window
// the frame owns, as a dialog is) opens on the other side of its point, or of
// the box it opens beside, and stays inside the frame, or inside the screen
// when the frame is hidden; it is always as wide as its longest item.
TEST_F(WinMenu, APopupNearAnEdgeMovesInsideItsFrameAndFitsItsLongestItem) {
  HWND frame = make_frame();
  static HWND dialog = 0;
  dialog = CreateWindow("LOGGED", "Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 300, 150, frame, 0,
                        kTestInstance, 0);
  static HMENU pages = 0;
  pages = CreatePopupMenu();
  const char* items[] = {"1/ Description", "2/ Attributes", "3/ Comment", "4/ User Defined Fields"};
  for (UINT i = 0; i < 4; ++i) AppendMenu(pages, MF_STRING, 500 + i, items[i]);
  // The text is measured on the screen with the system font, so the width expected follows the
  // font and is not a fixed number. A stock font needs no deleting.
  HDC dc = GetDC(0);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int longest = GetTextExtent(dc, items[3], static_cast<int>(std::strlen(items[3]))).cx;
  ReleaseDC(0, dc);
  RECT fr;
  GetWindowRect(frame, &fr);
  struct Case {
    const char* what;
    int x, y;
    bool frame_shown;
    RECT within;  // where the popup must lie
    bool beside;  // opened beside a box (a control) that it must not cover
  };
  RECT screen = make_rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // A button near the frame's right edge, the popup asked at its right.
  static RECT button;
  // The frame spans 10 to 510 across, so the button spans 450 to 490 and the popup is asked for at
  // 490. With too little room on the right it has to end at 450 or before, clear of the button.
  button = make_rect(fr.right - 60, fr.top + 60, fr.right - 20, fr.top + 80);
  static std::vector<Case> cases;
  // Each case gives a point and the box the popup must stay in. For the second, the point is at
  // 500 and the box ends at 500, so merely pushing the popup back to the frame's edge at 510 would
  // fail; it has to open to the left of the point.
  cases = {{"well inside: at the point", fr.left + 40, fr.top + 60, true, fr, false},
           {"at the frame's right edge: on the left of the point", fr.right - 10, fr.top + 60, true,
            make_rect(fr.left, fr.top, fr.right - 10, fr.bottom), false},
           {"beside a button at the frame's edge: on its left", button.right, button.top, true,
            make_rect(fr.left, fr.top, button.left, fr.bottom), true},
           {"below the frame's bottom", fr.left + 40, fr.bottom - 4, true, fr, false},
           {"beyond the screen's corner", screen.right - 5, screen.bottom - 5, true, fr, false},
           {"the frame hidden: the screen", screen.right - 5, screen.bottom - 5, false, screen, false}};
  static HWND shown_frame = 0;
  shown_frame = frame;
  // The program and the checks below go through the same list in step. Each TrackPopupMenu holds
  // the program until the popup closes, and the next case opens after that.
  driver.start([] {
    for (const Case& c : cases) {
      ShowWindow(shown_frame, c.frame_shown ? SW_SHOWNA : SW_HIDE);
      TrackPopupMenu(pages, TPM_LEFTALIGN, c.x, c.y, 0, dialog, c.beside ? &button : nullptr);
    }
    return 0;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND popup = driver.find(kMenuClass);
    ASSERT_TRUE(popup);
    RECT pr, inside;
    GetWindowRect(popup, &pr);
    GetClientRect(popup, &inside);
    EXPECT_GE(pr.left, c.within.left);
    EXPECT_GE(pr.top, c.within.top);
    EXPECT_LE(pr.right, c.within.right);
    EXPECT_LE(pr.bottom, c.within.bottom);
    // Only the first case has room on every side, so only there is the exact position known; the
    // others are held to their box.
    if (&c == &cases.front()) {
      EXPECT_EQ(make_point(pr.left, pr.top), make_point(c.x, c.y));
    }
    // The client width leaves out the border, and it must exceed the bare text so that some margin
    // remains.
    EXPECT_GT(rect_width(inside), longest) << "room for the longest item";
    // This ends the current TrackPopupMenu and lets the program open the next popup; after the
    // last case it lets the program finish.
    driver.key(VK_ESCAPE);
  }
  EXPECT_TRUE(driver.finished());
}

}  // namespace
}  // namespace pl
