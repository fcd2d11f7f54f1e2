// The "Static" class: labels, icons, rectangles and frames.
//
// An icon static names its icon by its text ("#32513", or a name): the icon of
// the creating instance when it has one, else the system icon of that id; the
// control takes the icon's size.

#include "platform/bitmap.h"
#include "platform/ctl_internal.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

ControlStates<StaticState>& statics() {
  static ControlStates<StaticState> s;
  return s;
}

HICON load_static_icon(HINSTANCE instance, const char* name) {
  if (!name || !*name) return 0;
  HICON icon = instance ? LoadIcon(instance, name) : 0;
  return icon ? icon : LoadIcon(0, name);
}

// Loads the icon a new icon static names and sizes the control to it.
void create_icon(HWND hwnd, const CREATESTRUCT* cs) {
  StaticState* st = statics().get(hwnd);
  if (!st || (cs->style & SS_TYPEMASK) != SS_ICON) return;
  st->icon = load_static_icon(cs->hInstance, cs->lpszName);
  int w = 0, h = 0, hot_x = 0, hot_y = 0;
  if (st->icon && GetIconSize(st->icon, &w, &h, &hot_x, &hot_y))
    SetWindowPos(hwnd, 0, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      statics().make(hwnd);
      break;
    case WM_CREATE:
      create_icon(hwnd, reinterpret_cast<const CREATESTRUCT*>(lp));
      return 0;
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
      if (StaticState* st = statics().get(hwnd)) st->font = wp;
      if (lp) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_GETFONT:
      return statics().get(hwnd) ? statics().get(hwnd)->font : 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_PAINT:
      paint_static(hwnd, statics().get(hwnd) ? *statics().get(hwnd) : StaticState{});
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void static_reset() { statics().clear(); }

}  // namespace pl::detail
