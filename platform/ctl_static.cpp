// The "Static" class: labels, icons, rectangles and frames.

#include "platform/ctl_internal.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

ControlStates<HFONT>& statics() {
  static ControlStates<HFONT> s;
  return s;
}

}  // namespace

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      statics().make(hwnd);
      break;
    case WM_NCDESTROY:
      statics().drop(hwnd);
      break;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, 1);
      return r;
    }
    case WM_SETFONT:
      if (HFONT* f = statics().get(hwnd)) *f = wp;
      if (lp) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_GETFONT:
      return statics().get(hwnd) ? *statics().get(hwnd) : 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_PAINT:
      paint_static(hwnd, statics().get(hwnd) ? *statics().get(hwnd) : 0);
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void static_reset() { statics().clear(); }

}  // namespace pl::detail
