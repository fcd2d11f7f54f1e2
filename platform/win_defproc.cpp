// DefWindowProc: what a window does with a message its procedure leaves.

#include <algorithm>
#include <cstring>

#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "platform/win_internal.h"

namespace pl {

using namespace detail;

namespace {

// The hit code is read as signed because HTERROR and HTTRANSPARENT are negative. A child asks its
// parent first, and a non-zero answer from there ends the matter before its own cursor is tried.
LRESULT set_cursor(HWND hwnd, LPARAM lp) {
  Window* w = win_ptr(hwnd);
  auto hit = static_cast<int16_t>(LOWORD(lp));
  UINT mouse = HIWORD(lp);
  if (hit == HTERROR) {
    if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN) MessageBeep(0);
    return 0;
  }
  if ((w->style & WS_CHILD) && SendMessage(w->parent, WM_SETCURSOR, hwnd, lp)) return 1;
  if (hit == HTCLIENT) {
    // Without a cursor the answer is 0 and the current shape stays, so a program can set its own.
    if (!w->cursor) return 0;
    SetCursor(w->cursor);
    return 1;
  }
  SetCursor(LoadCursor(0, IDC_ARROW));
  return 1;
}

LRESULT sys_key(HWND hwnd, UINT msg, WPARAM vk, LPARAM) {
  HWND top = top_level_of(hwnd);
  if (msg == WM_SYSKEYDOWN) {
    // The high bit of GetKeyState tells that Alt is down. The close is posted, so this key message
    // finishes before it starts.
    if (vk == VK_F4 && (GetKeyState(VK_MENU) & 0x8000)) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  // Alt (or F10) released opens the menu bar only when it was pressed alone:
  // the queue knows the last key taken, even one an accelerator ate before
  // any window saw it.
  if (msg == WM_SYSKEYUP) {
    if ((vk == VK_MENU || vk == VK_F10) && last_key_down_taken() == vk) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return 0;
  }
  // WM_SYSCHAR: Alt with a character looks for that mnemonic on the bar.
  if (vk == VK_RETURN || vk == VK_ESCAPE) return 0;
  // The character travels in lp; the lone Alt or F10 above sends 0 there instead.
  SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(vk));
  return 0;
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return 1;
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // The layout is worked out on a copy holding the proposed rectangle, so the record itself
      // stays unchanged. The result is relative to the window's corner and is moved back: a client
      // at (4, 23) in a window at (100, 50) becomes (104, 73).
      Window probe = *w;
      probe.rect = *r;
      NcLayout l = nc_layout(&probe);
      *r = rect_offset(l.client, r->left, r->top);
      return 0;
    }
    case WM_NCHITTEST:
    case WM_SYSCOMMAND:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return nc_default(hwnd, msg, wp, lp);
    case WM_NCPAINT:
      paint_frame(hwnd);
      return 0;
    case WM_NCACTIVATE:
      nc_repaint(hwnd);
      return 1;
    case WM_ACTIVATE:
      if (wp != WA_INACTIVE && !(w->style & WS_MINIMIZE)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      if (w->style & WS_CHILD) {
        LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      return set_cursor(hwnd, lp);
    case WM_SETTEXT:
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      // WS_CAPTION is two bits, so the whole mask is compared; WS_BORDER alone shows no title. A
      // minimised window shows its text below the icon.
      if ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_MINIMIZE)) nc_repaint(hwnd);
      return 1;
    case WM_GETTEXT: {
      if (!wp || !lp) return 0;
      // wp counts the terminator too: with wp 5, "Window" is copied as "Wind" and 4 is answered.
      // The test above keeps wp - 1 from wrapping at 0.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      std::memcpy(reinterpret_cast<char*>(lp), w->text.data(), n);
      reinterpret_cast<char*>(lp)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return erase_background(hwnd, static_cast<HDC>(wp));
    case WM_PAINT: {
      // The empty pair validates the update area; otherwise WM_PAINT would keep coming.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // WM_SIZE and WM_MOVE arise here, so a procedure that keeps this message to itself gets
    // neither.
    case WM_WINDOWPOSCHANGED: {
      auto* wp_ = reinterpret_cast<const WINDOWPOS*>(lp);
      WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                    : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
      if (!(wp_->flags & SWP_NOSIZE))
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(rect_width(w->client), rect_height(w->client)));
      // The WM_SIZE handler may have destroyed the window, so the record is looked up again before
      // its client rectangle is read.
      if (!(wp_->flags & SWP_NOMOVE) && (w = win_ptr(hwnd)))
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(w->client.left, w->client.top));
      return 0;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return sys_key(hwnd, msg, wp, lp);
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
      return 1;
    default:
      return 0;
  }
}

}  // namespace pl
