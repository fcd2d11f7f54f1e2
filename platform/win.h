// win: windows on the virtual screen: creation and destruction, the family
// (parent, owner, children), z-order, placement, visibility, enabling,
// activation, focus and capture, non-client areas, painting and scroll bars.
//
// Every window is a record in one handle table, named by a 16-bit HWND that is
// never reused soon. Windows form one tree under the desktop window; each
// sibling list is kept front to back, and a top-level window's owned popups
// always stay in front of it. Geometry is kept in the parent's client
// coordinates; the desktop's client area is the screen. One window at most is
// active (a top-level window), one has the focus (the active window or one of
// its descendants), one has the capture. Every change reaches the program as
// the messages of msg.h, sent in a fixed order that tests pin down:
//   CreateWindow   WM_GETMINMAXINFO (framed windows), WM_NCCREATE, WM_NCCALCSIZE,
//                  WM_CREATE, WM_SIZE, WM_MOVE, WM_PARENTNOTIFY to the parent,
//                  then the ShowWindow sequence when WS_VISIBLE was given;
//   ShowWindow     WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
//                  (activation for a shown top-level window), then WM_SIZE and
//                  WM_MOVE when a maximise or restore changed the rectangle;
//   activation     WM_NCACTIVATE(0) and WM_ACTIVATE(WA_INACTIVE) to the old
//                  window, WM_ACTIVATEAPP the first time, WM_NCACTIVATE(1) and
//                  WM_ACTIVATE to the new one, whose default sets the focus
//                  (WM_KILLFOCUS to the old focus, WM_SETFOCUS to the new);
//   DestroyWindow  hiding (and activation of the next window), WM_PARENTNOTIFY,
//                  WM_DESTROY to the window then its children, WM_NCDESTROY to
//                  the children then the window.
// Painting is lazy: invalid areas collect in each window's update rectangle and
// the queue hands out WM_PAINT when nothing else is waiting (msg.h). Start with
// CreateWindow and DefWindowProc; win_internal.h holds the record.
#pragma once

#include <string>

#include "platform/stock.h"
#include "platform/types.h"
#include "platform/win_types.h"
#include "platform/wndclass.h"

namespace pl {

// Window styles (high word common, low word for the class).
constexpr DWORD WS_OVERLAPPED    = 0x00000000;
constexpr DWORD WS_CHILD         = 0x80000000;
constexpr DWORD WS_POPUP         = 0x40000000;
constexpr DWORD WS_VISIBLE       = 0x20000000;
constexpr DWORD WS_DISABLED      = 0x10000000;
constexpr DWORD WS_MINIMIZE      = 0x08000000;
constexpr DWORD WS_MAXIMIZE      = 0x04000000;
constexpr DWORD WS_CLIPSIBLINGS  = 0x02000000;
constexpr DWORD WS_CLIPCHILDREN  = 0x01000000;
constexpr DWORD WS_BORDER        = 0x00800000;
constexpr DWORD WS_DLGFRAME      = 0x00400000;
constexpr DWORD WS_CAPTION       = 0x00C00000;  // a caption always has its border
constexpr DWORD WS_THICKFRAME    = 0x00200000;
constexpr DWORD WS_SYSMENU       = 0x00100000;
constexpr DWORD WS_VSCROLL       = 0x00080000;
constexpr DWORD WS_HSCROLL       = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX   = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX   = 0x00010000;
constexpr DWORD WS_GROUP         = 0x00020000;  // children only: shares the minimise box bit
constexpr DWORD WS_TABSTOP       = 0x00010000;  // children only: shares the maximise box bit
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x0001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x0004;
constexpr DWORD WS_EX_TOPMOST = 0x0008;
constexpr DWORD WS_EX_MDICHILD = 0x0040;

constexpr int CW_USEDEFAULT = INT16_MIN;

// Creation record handed with WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  LPARAM lpCreateParams = 0;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int cy = 0, cx = 0, y = 0, x = 0;
  DWORD style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct WINDOWPOS {
  HWND hwnd = 0;
  HWND hwndInsertAfter = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = 0;
  RECT rcPaint;
};

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// SetWindowPos.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 0xFFFF;  // never a window's handle
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states and WM_MOUSEACTIVATE answers.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_ACTIVATEANDEAT = 2;
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// Hit-test codes.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTMENU = 5;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;

// System commands (WM_SYSCOMMAND; the low four bits are the layer's own).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_NEXTWINDOW = 0xF040;
constexpr WPARAM SC_PREVWINDOW = 0xF050;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_MOUSEMENU = 0xF090;
constexpr WPARAM SC_RESTORE = 0xF120;

// Scroll bars: which bar, and the codes of WM_HSCROLL and WM_VSCROLL.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_ENDSCROLL = 8;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// Indexes of Get/SetWindowLong and Word beside the extra bytes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWW_HINSTANCE = -6;
constexpr int GWW_HWNDPARENT = -8;
constexpr int GWW_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// System metrics, in pixels (fixed: they are the same on every host).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
int GetSystemMetrics(int index);  // 0 for an unknown index

// System colours (a class background of index + 1 paints in that colour).
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
// COLOR_WINDOW = 5 is in stock.h.
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;

COLORREF GetSysColor(int index);  // black for an unknown index

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
// Draws a text in a rectangle: "&" underlines the next character unless
// DT_NOPREFIX; DT_WORDBREAK wraps at blanks; DT_CALCRECT only measures.
// Answers the height drawn.
int DrawText(HDC dc, const char* text, int count, RECT* r, UINT format);
// The mnemonic of a text that menus and dialogs underline and answer to: the
// character after a single "&", folded to upper case; 0 without one.
char text_mnemonic(const std::string& text);

// Creating and destroying. A child needs a live parent; a failed creation
// (unknown class, WM_NCCREATE or WM_CREATE answering refusal) answers 0 and
// leaves no window behind. Exceptions from the procedures pass through, with the
// half-made window destroyed.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* text, DWORD style, int x,
                    int y, int cx, int cy, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    LPARAM param);
HWND CreateWindow(const char* class_name, const char* text, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, HMENU menu_or_id, HINSTANCE instance, LPARAM param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetDesktopWindow();

// The family.
HWND GetParent(HWND hwnd);              // the parent of a child, the owner of a top-level window
HWND SetParent(HWND child, HWND parent);  // answers the old parent, 0 on failure
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND parent);         // the frontmost child (parent 0: the desktop)
BOOL IsChild(HWND parent, HWND hwnd);   // hwnd is a descendant of parent
HWND GetNextWindow(HWND hwnd, UINT relation);  // GW_HWNDNEXT or GW_HWNDPREV
HWND FindWindow(const char* class_name, const char* text);  // top-level windows, null = any

// Placement. Window rectangles are in screen coordinates; client rectangles
// have their origin at (0, 0).
BOOL GetWindowRect(HWND hwnd, RECT* r);
BOOL GetClientRect(HWND hwnd, RECT* r);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
void MapWindowPoints(HWND from, HWND to, POINT* points, int count);  // 0 = the screen
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu);  // client rectangle to window rectangle
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD ex_style);  // the same, with extended styles
HWND WindowFromPoint(POINT screen);   // deepest visible, enabled window; 0 off the screen
HWND ChildWindowFromPoint(HWND parent, POINT client);  // direct visible child, else parent, else 0

// Visibility, size state and enabling.
BOOL ShowWindow(HWND hwnd, int cmd);  // answers whether it was visible before
BOOL IsWindowVisible(HWND hwnd);      // it and every ancestor are shown
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);

// Activation, focus and capture.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);  // the top-level window of hwnd; answers the previous one
HWND GetFocus();
HWND SetFocus(HWND hwnd);         // 0 removes the focus; answers the previous focus
HWND GetCapture();
HWND SetCapture(HWND hwnd);
void ReleaseCapture();

// Texts, classes and the extra bytes.
void SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);  // copies at most size - 1 characters
int GetWindowTextLength(HWND hwnd);
std::string window_text(HWND hwnd);  // the whole text, through WM_GETTEXT
int GetClassName(HWND hwnd, char* buffer, int size);
std::string window_class_name(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
uint16_t GetWindowWord(HWND hwnd, int index);
uint16_t SetWindowWord(HWND hwnd, int index, uint16_t value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);  // GWLP_WNDPROC, or 8 extra bytes at an offset
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);  // a top-level window's menu bar; recomputes the client area
void DrawMenuBar(HWND hwnd);

// Procedures.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Painting. The update area of a window is kept as one rectangle.
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);  // r null: the whole client area
BOOL ValidateRect(HWND hwnd, const RECT* r);
BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase);  // answers whether there is one
void UpdateWindow(HWND hwnd);  // sends WM_PAINT now to it and its children that need one
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);        // client area, clipped to the visible part
HDC GetWindowDC(HWND hwnd);  // whole window
int ReleaseDC(HWND hwnd, HDC dc);
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);

// Window scroll bars (SB_HORZ, SB_VERT).
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);  // answers the previous position
int GetScrollPos(HWND hwnd, int bar);
void SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
void GetScrollRange(HWND hwnd, int bar, int* min, int* max);
void ShowScrollBar(HWND hwnd, int bar, BOOL show);

// The default procedure of every window.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Direct children, front to back.
int child_count(HWND parent);
HWND child_at(HWND parent, int index);  // front to back

template <class F>
void for_each_child(HWND parent, F&& f) {
  for (int i = 0, n = child_count(parent); i < n; ++i) f(child_at(parent, i));
}

}  // namespace pl
