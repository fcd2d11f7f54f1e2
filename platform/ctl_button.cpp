// The "Button" class: push buttons, check boxes, radio buttons, group boxes
// and owner-drawn buttons.

#include "platform/ctl_internal.h"
#include "platform/dlg.h"
#include "platform/input.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

// Runs the button window class: button_proc turns mouse, keyboard and BM_ messages into changes of
// a small state kept per window and asks for a repaint. A press sets pushed, and a release that
// still finds it set goes to click, which updates the check and notifies the parent. The kind of
// button is not stored but read from the window style each time, so BM_SETSTYLE takes effect at
// once. The state is made at WM_NCCREATE and dropped at WM_NCDESTROY.
struct ButtonState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool tracking = false;
  HFONT font = 0;
};

ControlStates<ButtonState>& buttons() {
  static ControlStates<ButtonState> s;
  return s;
}

DWORD kind_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool is_radio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

void set_pushed(HWND hwnd, ButtonState* s, bool pushed) {
  // Mouse moves and key repeats come here again and again; an unchanged state asks for no repaint.
  if (s->pushed == pushed) return;
  s->pushed = pushed;
  InvalidateRect(hwnd, nullptr, 0);
}

void set_check(HWND hwnd, ButtonState* s, WPARAM check) {
  if (s->check == check) return;
  s->check = check;
  InvalidateRect(hwnd, nullptr, 0);
}

// What a click does: the automatic kinds change their check, then the parent hears of it.
void click(HWND hwnd) {
  ButtonState* s = buttons().get(hwnd);
  if (!s) return;
  DWORD kind = kind_of(hwnd);
  // Any check but 0 turns off, so an indeterminate 2 also goes to 0.
  if (kind == BS_AUTOCHECKBOX) set_check(hwnd, s, s->check ? BST_UNCHECKED : BST_CHECKED);
  // Steps through 0, 1, 2 and back to 0, as (2 + 1) % 3 = 0.
  if (kind == BS_AUTO3STATE) set_check(hwnd, s, (s->check + 1) % 3);
  if (kind == BS_AUTORADIOBUTTON) {
    HWND parent = GetParent(hwnd);
    // The walk goes round the group and ends when it comes back to this button, or at 0 when there
    // is no next item.
    for (HWND other = GetNextDlgGroupItem(parent, hwnd, 0); other && other != hwnd;
         other = GetNextDlgGroupItem(parent, other, 0)) {
      if (kind_of(other) == BS_AUTORADIOBUTTON) SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    set_check(hwnd, s, BST_CHECKED);
  }
  // Comes last, so that the parent's handler reads the new check, and s is not touched once the
  // handler has run.
  notify_parent(hwnd, BN_CLICKED);
}

LRESULT dialog_code(HWND hwnd) {
  DWORD kind = kind_of(hwnd);
  if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  if (is_radio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (kind == BS_GROUPBOX) return DLGC_STATIC;
  return DLGC_BUTTON;
}

}  // namespace

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ButtonState* s = buttons().get(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      buttons().make(hwnd);
      break;
    case WM_NCDESTROY:
      buttons().drop(hwnd);
      break;
    case WM_GETDLGCODE:
      return dialog_code(hwnd);
    case WM_NCHITTEST:
      if (kind_of(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDBLCLK:
      // These kinds report the double click and start no press, so the release that follows clicks
      // nothing; the others take the second press as a normal one.
      if (is_radio(kind_of(hwnd)) || kind_of(hwnd) == BS_OWNERDRAW) {
        notify_parent(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (!s) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      s->tracking = true;
      set_pushed(hwnd, s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s && s->tracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        // tracking lasts until the release while pushed follows the pointer: dragged off, the
        // button springs up and a release there clicks nothing.
        set_pushed(hwnd, s, rect_contains(r, lparam_point(lp)));
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->tracking) {
        s->tracking = false;
        ReleaseCapture();
        bool was = s->pushed;
        set_pushed(hwnd, s, false);
        if (was) click(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && s) set_pushed(hwnd, s, true);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && s && s->pushed) {
        set_pushed(hwnd, s, false);
        click(hwnd);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus cancels a press: with pushed cleared, a later key or mouse release finds
      // nothing to click.
      if (s) {
        if (s->tracking) ReleaseCapture();
        s->tracking = false;
        set_pushed(hwnd, s, false);
      }
      InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case BM_CLICK:
      click(hwnd);
      return 0;
    case BM_GETCHECK:
      return s ? static_cast<LRESULT>(s->check) : 0;
    case BM_SETCHECK:
      // A value above 2 counts as checked. The parent is not told.
      if (s) set_check(hwnd, s, wp > BST_INDETERMINATE ? BST_CHECKED : wp);
      return 0;
    case BM_GETSTATE:
      return s ? static_cast<LRESULT>(s->check) | (s->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0) : 0;
    case BM_SETSTATE:
      if (s) set_pushed(hwnd, s, wp != 0);
      return 0;
    case BM_SETSTYLE:
      // Replaces the low 16 bits, the button's own style, and keeps the WS_ bits above them.
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & ~0xFFFFu) | wp));
      if (lp) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_SETFONT:
      if (s) s->font = wp;
      if (lp) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_GETFONT:
      return s ? s->font : 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, 1);
      return r;
    }
    case WM_PAINT:
      paint_button(hwnd, s ? s->check : 0, s && s->pushed, s ? s->font : 0);
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void button_reset() { buttons().clear(); }

}  // namespace pl::detail
