/*
 * Builds and runs a small MDI program. demo_open resets the shared State, installs the resources,
 * registers the two window classes and opens the windows; demo_loop then passes messages on until
 * the quit message arrives. Creating the frame runs the WM_CREATE branch of frame_proc, which
 * stores the MDI client that new_document sends to, so the frame has to come before the documents.
 * Menu commands arrive in frame_proc and lead to documents, dialogs or a new arrangement of the
 * client.
 */
#include "tests/platform/demo/demo.h"

#include <string>

#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/gdi.h"
#include "platform/mdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/resource.h"
#include "platform/win.h"

const pl::ResDirectory& demo_resources();  // compiled from demo.rc

namespace pl::demo {

namespace {

constexpr uint16_t kMenuBar = 1;
constexpr uint16_t kAccelerators = 1;
// Counted from 0, so this is the third popup.
constexpr int kWindowMenu = 2;  // position of the Window popup on the bar

struct State {
  Windows w;
  HINSTANCE instance = 0;
  HACCEL accel = 0;
  int documents = 0;
};

State& st() {
  static State s;
  return s;
}

void new_document() {
  std::string title = "Model " + std::to_string(++st().documents);
  MDICREATESTRUCT mc;
  mc.szClass = "DEMODOC";
  mc.szTitle = title.c_str();
  mc.hOwner = st().instance;
  // SendMessage returns only after the client has handled the message, so the pointer into the
  // local title stays valid for as long as it is needed.
  SendMessage(st().w.client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mc));
}

BOOL entity_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, kEntityKinds);
      for (const char* row : {"Attribute", "Entity", "Relationship"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
      // Index 1 is Entity, whether or not the list box sorts, since the rows are added in
      // alphabetical order.
      SendMessage(list, LB_SETCURSEL, 1, 0);
      CheckRadioButton(dialog, 13, 14, 13);
      return 1;
    }
    case WM_COMMAND:
      if (wp == IDOK || wp == IDCANCEL) {
        EndDialog(dialog, wp);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

BOOL find_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, kFindList);
      for (const char* row : {"CUSTOMER", "ORDER", "PRODUCT"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
      return 1;
    }
    case WM_COMMAND:
      if (wp == IDCANCEL) {
        DestroyWindow(dialog);
        // The dialog is modeless, so it is destroyed rather than ended, and the handle is cleared
        // to match its meaning of 0 while closed.
        st().w.find = 0;
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Keeps at most one Find dialog: a live one is activated, otherwise a new one is created.
void open_find() {
  if (!IsWindow(st().w.find))
    st().w.find = CreateDialog(st().instance, MAKEINTRESOURCE(kFindDialog), st().w.frame, find_proc);
  else
    SetActiveWindow(st().w.find);
}

LRESULT frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  switch (msg) {
    case WM_CREATE: {
      CLIENTCREATESTRUCT ccs;
      // The client lists its documents in this popup and numbers them from idFirstChild, so that
      // range must stay clear of the menu commands.
      ccs.hWindowMenu = GetSubMenu(GetMenu(hwnd), kWindowMenu);
      ccs.idFirstChild = kFirstDocument;
      RECT r;
      GetClientRect(hwnd, &r);
      s.w.client = CreateWindow(kMdiClientClass, "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, r.right,
                                r.bottom, hwnd, 1, s.instance, reinterpret_cast<LPARAM>(&ccs));
      // Answering -1 to WM_CREATE makes the creation of the frame fail.
      return s.w.client ? 0 : -1;
    }
    case WM_COMMAND:
      switch (wp) {
        case IDM_NEW:
          new_document();
          return 0;
        case IDM_ENTITY:
          DialogBox(s.instance, MAKEINTRESOURCE(kEntityDialog), hwnd, entity_proc);
          return 0;
        case IDM_FIND:
          open_find();
          return 0;
        case IDM_EXIT:
          DestroyWindow(hwnd);
          return 0;
        case IDM_GRID: {
          HMENU bar = GetMenu(hwnd);
          // The check mark in the menu is the only record of the grid setting, so it is read back
          // before it is flipped.
          bool on = GetMenuState(bar, IDM_GRID, MF_BYCOMMAND) & MF_CHECKED;
          CheckMenuItem(bar, IDM_GRID, on ? MF_UNCHECKED : MF_CHECKED);
          return 0;
        }
        case IDM_CASCADE:
          SendMessage(s.w.client, WM_MDICASCADE, 0, 0);
          return 0;
        case IDM_TILE:
          SendMessage(s.w.client, WM_MDITILE, MDITILE_VERTICAL, 0);
          return 0;
        // Other commands, such as the choice of a document in the Window popup, must still reach
        // DefFrameProc, which activates the document.
        default:
          break;
      }
      break;
    case WM_DESTROY:
      s.w = Windows{};
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefFrameProc(hwnd, s.w.client, msg, wp, lp);
}

// A document shows its name in an entity box.
LRESULT document_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefMDIChildProc(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT box = make_rect(20, 20, 140, 70);
  Rectangle(dc, box.left, box.top, box.right, box.bottom);
  std::string name = window_text(hwnd);
  DrawText(dc, name.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(hwnd, &ps);
  return 0;
}

}  // namespace

const Windows& demo_open(HINSTANCE instance) {
  State& s = st();
  // A second call starts afresh, with the titles at Model 1 again.
  s = State{};
  s.instance = instance;
  resource_install(&demo_resources());
  WNDCLASS wc;
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszMenuName = MAKEINTRESOURCE(kMenuBar);
  wc.lpszClassName = "DEMOFRAME";
  RegisterClass(wc);
  // The structure is used again, so the second class keeps the instance and cursor set for the
  // first.
  wc.lpfnWndProc = document_proc;
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = "DEMODOC";
  RegisterClass(wc);
  s.accel = LoadAccelerators(instance, MAKEINTRESOURCE(kAccelerators));
  s.w.frame = CreateWindow("DEMOFRAME", "Demo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 800,
                           600, 0, 0, instance, 0);
  new_document();
  new_document();
  open_find();
  SetActiveWindow(s.w.frame);
  return s.w;
}

const Windows& demo_windows() { return st().w; }

int demo_loop() {
  State& s = st();
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // Asked anew for each message, since the frame and the Find dialog can take turns at being
    // active.
    HWND active = GetActiveWindow();
    bool taken = active == s.w.frame ? TranslateMDISysAccel(s.w.client, &m) : IsDialogMessage(active, &m);
    if (taken || TranslateAccelerator(s.w.frame, s.accel, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}

}  // namespace pl::demo
