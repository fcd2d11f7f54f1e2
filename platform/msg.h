// msg: the messages, the message queue and the timers.
//
// There is one queue (the program has one thread). GetMessage and PeekMessage
// take, in this order: posted messages, then input (mouse and keyboard events
// in the order they happened, turned into messages for the window under the
// pointer, the capture or the focus only when they are taken), then the quit
// message, then WM_PAINT for a window whose update area is not empty (it stays
// until the area is validated), then WM_TIMER for a timer that is due (one per
// timer however late). A filter by window and by message range skips what does
// not match and leaves it queued. The key state that GetKeyState answers
// changes when a key or button message is taken, so it is always in step with
// the message being handled. Time comes from the backend: a virtual clock in
// the headless backend, so that timers fire exactly when a test moves it.
// Sent messages call the procedure at once.
#pragma once

#include "platform/types.h"
#include "platform/win_types.h"

namespace pl {

// Messages. Where the program depends on a value (WM_USER + 1, the
// notification codes) it is the value it expects; the others are the layer's.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_NCCREATE = 0x0001;
constexpr UINT WM_CREATE = 0x0002;
constexpr UINT WM_NCCALCSIZE = 0x0003;     // lParam: RECT* window rectangle, made the client one
constexpr UINT WM_GETMINMAXINFO = 0x0004;  // lParam: MINMAXINFO*
constexpr UINT WM_DESTROY = 0x0005;
constexpr UINT WM_NCDESTROY = 0x0006;
constexpr UINT WM_SHOWWINDOW = 0x0007;     // wParam: shown
constexpr UINT WM_WINDOWPOSCHANGING = 0x0008;  // lParam: WINDOWPOS*
constexpr UINT WM_WINDOWPOSCHANGED = 0x0009;
constexpr UINT WM_MOVE = 0x000A;           // lParam: client origin in the parent's client coordinates
constexpr UINT WM_SIZE = 0x000B;           // wParam: SIZE_*, lParam: client width, height
constexpr UINT WM_ENABLE = 0x000C;
constexpr UINT WM_CLOSE = 0x000D;
constexpr UINT WM_QUIT = 0x000E;
constexpr UINT WM_QUERYENDSESSION = 0x000F;
constexpr UINT WM_ENDSESSION = 0x0010;
constexpr UINT WM_PARENTNOTIFY = 0x0011;   // wParam: WM_CREATE or WM_DESTROY, lParam: child, id
constexpr UINT WM_SETTEXT = 0x0012;        // lParam: const char*
constexpr UINT WM_GETTEXT = 0x0013;        // wParam: buffer size, lParam: char*
constexpr UINT WM_GETTEXTLENGTH = 0x0014;
constexpr UINT WM_SETREDRAW = 0x0015;
constexpr UINT WM_SETFONT = 0x0016;        // wParam: font, lParam: redraw
constexpr UINT WM_GETFONT = 0x0017;
constexpr UINT WM_CHILDACTIVATE = 0x0018;
constexpr UINT WM_CANCELMODE = 0x0019;
constexpr UINT WM_SYSCOMMAND = 0x001A;     // wParam: SC_*, lParam: screen point
constexpr UINT WM_COMMAND = 0x001B;        // wParam: id, lParam: control | notification << 16
constexpr UINT WM_TIMER = 0x001C;          // wParam: timer id, lParam: TIMERPROC
constexpr UINT WM_GETDLGCODE = 0x001D;
constexpr UINT WM_NEXTDLGCTL = 0x001E;
constexpr UINT WM_ACTIVATE = 0x0020;       // wParam: WA_*, lParam: other window | minimised << 16
constexpr UINT WM_ACTIVATEAPP = 0x0021;
constexpr UINT WM_NCACTIVATE = 0x0022;     // wParam: active
constexpr UINT WM_MOUSEACTIVATE = 0x0023;  // wParam: top-level window, lParam: hit | message << 16
constexpr UINT WM_SETFOCUS = 0x0024;       // wParam: window losing the focus
constexpr UINT WM_KILLFOCUS = 0x0025;      // wParam: window getting the focus
constexpr UINT WM_SETCURSOR = 0x0026;      // wParam: window under the pointer, lParam: hit | message << 16
constexpr UINT WM_NCHITTEST = 0x0027;      // lParam: screen point
constexpr UINT WM_PAINT = 0x0030;
constexpr UINT WM_NCPAINT = 0x0031;
constexpr UINT WM_ERASEBKGND = 0x0032;     // wParam: HDC
constexpr UINT WM_CTLCOLOR = 0x0033;       // wParam: HDC, lParam: control | CTLCOLOR_* << 16
constexpr UINT WM_DRAWITEM = 0x0034;       // lParam: DRAWITEMSTRUCT*
constexpr UINT WM_MEASUREITEM = 0x0035;    // lParam: MEASUREITEMSTRUCT*
constexpr UINT WM_HSCROLL = 0x0038;        // wParam: SB_*, lParam: position | control << 16
constexpr UINT WM_VSCROLL = 0x0039;
constexpr UINT WM_INITMENU = 0x0040;       // wParam: menu
constexpr UINT WM_INITMENUPOPUP = 0x0041;  // wParam: popup, lParam: index | system menu << 16
constexpr UINT WM_MENUSELECT = 0x0042;     // wParam: id or popup, lParam: MF_* flags | menu << 16
constexpr UINT WM_MENUCHAR = 0x0043;
constexpr UINT WM_ENTERIDLE = 0x0044;
constexpr UINT WM_KEYFIRST = 0x0050;
constexpr UINT WM_KEYDOWN = 0x0050;        // wParam: virtual key, lParam: see input.h
constexpr UINT WM_KEYUP = 0x0051;
constexpr UINT WM_CHAR = 0x0052;           // wParam: character (code page 1252)
constexpr UINT WM_SYSKEYDOWN = 0x0053;
constexpr UINT WM_SYSKEYUP = 0x0054;
constexpr UINT WM_SYSCHAR = 0x0055;
constexpr UINT WM_KEYLAST = 0x0057;
constexpr UINT WM_MOUSEFIRST = 0x0060;
constexpr UINT WM_MOUSEMOVE = 0x0060;      // wParam: MK_*, lParam: client point
constexpr UINT WM_LBUTTONDOWN = 0x0061;
constexpr UINT WM_LBUTTONUP = 0x0062;
constexpr UINT WM_LBUTTONDBLCLK = 0x0063;
constexpr UINT WM_RBUTTONDOWN = 0x0064;
constexpr UINT WM_RBUTTONUP = 0x0065;
constexpr UINT WM_RBUTTONDBLCLK = 0x0066;
constexpr UINT WM_MBUTTONDOWN = 0x0067;
constexpr UINT WM_MBUTTONUP = 0x0068;
constexpr UINT WM_MBUTTONDBLCLK = 0x0069;
constexpr UINT WM_MOUSELAST = 0x0069;
// Non-client mouse messages: the client ones + this offset; wParam hit, lParam screen point.
constexpr UINT WM_NC_OFFSET = 0x0010;
constexpr UINT WM_NCMOUSEMOVE = 0x0070;
constexpr UINT WM_NCLBUTTONDOWN = 0x0071;
constexpr UINT WM_NCLBUTTONUP = 0x0072;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x0073;
constexpr UINT WM_NCRBUTTONDOWN = 0x0074;
constexpr UINT WM_NCRBUTTONUP = 0x0075;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x0076;
constexpr UINT WM_INITDIALOG = 0x0080;     // wParam: proposed focus, lParam: the creation parameter
constexpr UINT WM_CUT = 0x0090;
constexpr UINT WM_COPY = 0x0091;
constexpr UINT WM_PASTE = 0x0092;
constexpr UINT WM_CLEAR = 0x0093;
constexpr UINT WM_UNDO = 0x0094;
constexpr UINT WM_DESTROYCLIPBOARD = 0x0095;
constexpr UINT WM_MDICREATE = 0x00A0;      // lParam: MDICREATESTRUCT*
constexpr UINT WM_MDIDESTROY = 0x00A1;     // wParam: child
constexpr UINT WM_MDIACTIVATE = 0x00A2;    // to the client: wParam child; to children: see mdi.h
constexpr UINT WM_MDIRESTORE = 0x00A3;
constexpr UINT WM_MDINEXT = 0x00A4;        // wParam: child, lParam: previous instead of next
constexpr UINT WM_MDIMAXIMIZE = 0x00A5;
constexpr UINT WM_MDITILE = 0x00A6;
constexpr UINT WM_MDICASCADE = 0x00A7;
constexpr UINT WM_MDIICONARRANGE = 0x00A8;
constexpr UINT WM_MDIGETACTIVE = 0x00A9;   // answers child | maximised << 16
constexpr UINT WM_MDISETMENU = 0x00AA;     // wParam: refresh only, lParam: frame menu | window menu << 16
constexpr UINT WM_USER = 0x0400;

// Mouse key flags (wParam of the client mouse messages).
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Sending and posting.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);  // 0 for a dead window
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);     // hwnd 0: a message of no window
void PostQuitMessage(int exit_code);

// Taking messages. GetMessage waits (the backend's wait: the test's turn in
// the headless driver) and answers 0 for WM_QUIT.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags);
void WaitMessage();
BOOL TranslateMessage(const MSG* msg);  // posts WM_CHAR or WM_SYSCHAR for a key with a character
LRESULT DispatchMessage(const MSG* msg);
DWORD GetMessageTime();
POINT GetMessagePos();
BOOL queue_is_empty();  // nothing posted, no input, no quit, no paint, no timer due

// Timers on the backend's clock.
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);
UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);  // 0 on failure
BOOL KillTimer(HWND hwnd, UINT id);
DWORD GetTickCount();

}  // namespace pl
