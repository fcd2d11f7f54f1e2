// POPUP: a labelled button that opens a menu beside itself.

#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/dlg.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "foundation/app.h"
#include "windowing/ctl.h"
#include "windowing/ctl_internal.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/menu.h"
#include "windowing/win.h"
#include "windowing/win_internal.h"

namespace {

// Shows a label and an arrow as a button, and opens the menu it owns to the right of it when the
// drawn part is pressed. The state block holds the menu, the checked item and the drawn width,
// with the label's characters after it. A press first sends FM_INITPOPUP so the dialog can prepare
// the menu; a choice comes back to the control as WM_COMMAND and goes on as FM_POPUP. Painting
// must have happened once before presses count, since it sets the width they are tested against.
constexpr const char* kClass = "POPUP";

CtlPopupState* state(pl::HWND control) { return ctl_data<CtlPopupState>(control); }
// The label has no closing zero here; its end is known only from the length field.
const char* text_of(CtlPopupState* s) { return reinterpret_cast<const char*>(s + 1); }

void set_text(pl::HWND hwnd, const char* text) {
  // The cut keeps the block, header included, within 65535 bytes. A null text counts as an empty
  // label.
  size_t n = std::min<size_t>(text ? std::strlen(text) : 0, UINT16_MAX - sizeof(CtlPopupState));
  MmHandle h = ctl_state(hwnd);
  mm_resize(h, static_cast<uint32_t>(sizeof(CtlPopupState) + n), 0);
  // Resizing may move the block, so the pointer is taken only afterwards.
  CtlPopupState* s = state(hwnd);
  s->length = static_cast<uint16_t>(n);
  if (n) std::memcpy(s + 1, text, n);
  pl::InvalidateRect(hwnd, nullptr, 1);
}

pl::LRESULT get_text(pl::HWND hwnd, pl::WPARAM size, char* buffer) {
  CtlPopupState* s = state(hwnd);
  if (!buffer || size == 0) return 0;
  // The size counts the closing zero: with room for 4, the label "Menu" is copied as "Men" and 3
  // is returned.
  size_t n = std::min<size_t>(s->length, size - 1);
  std::memcpy(buffer, text_of(s), n);
  buffer[n] = '\0';
  return static_cast<pl::LRESULT>(n);
}

pl::SIZE arrow_size() {
  pl::BITMAP bm;
  // Without an arrow bitmap the size is zero, so draw_arrow draws nothing and drawn_width reserves
  // no room for it.
  if (!g_win.menu_arrow || !pl::GetObject(g_win.menu_arrow, sizeof bm, &bm)) return pl::SIZE{};
  return pl::SIZE{bm.bmWidth, bm.bmHeight};
}

// The system menu arrow with its left edge at x, centred between 0 and height;
// its white leaves the face as it is.
void draw_arrow(pl::HDC dc, int x, int height) {
  pl::SIZE size = arrow_size();
  if (!size.cx) return;
  pl::HDC mem = pl::CreateCompatibleDC(dc);
  pl::HGDIOBJ old = pl::SelectObject(mem, g_win.menu_arrow);
  pl::BitBlt(dc, x, (height - size.cy) / 2, size.cx, size.cy, mem, 0, 0, pl::SRCAND);
  // The shared arrow bitmap must leave this context before it is deleted, as a bitmap can be
  // selected in only one at a time.
  pl::SelectObject(mem, old);
  pl::DeleteDC(mem);
}

// The font of the label: the dialogs' text font, whatever the dialog's own.
pl::HFONT label_font() {
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(gp_font_dialog_text, 0, gp_screen.px_per_hu_y, &lf);
  // The caller owns the font and deletes it once it is no longer selected.
  return pl::CreateFontIndirect(&lf);
}

// The drawn part: a margin of one dialog unit's width each side of the label,
// a gap as wide again before the arrow.
int drawn_width(int text_width) { return 2 * pl::LOWORD(pl::GetDialogBaseUnits()) + text_width + arrow_size().cx; }

void paint(pl::HWND hwnd) {
  pl::PAINTSTRUCT ps;
  pl::HDC dc = pl::BeginPaint(hwnd, &ps);
  CtlPopupState* s = state(hwnd);
  // Without a menu or a label nothing is drawn. In a new control the width then stays 0, and click
  // ignores presses.
  if (!dc || !s || !s->menu || !s->length) {
    pl::EndPaint(hwnd, &ps);
    return;
  }
  pl::HFONT font = label_font();
  pl::HGDIOBJ old_font = pl::SelectObject(dc, font);
  pl::RECT client;
  pl::GetClientRect(hwnd, &client);
  int u = pl::LOWORD(pl::GetDialogBaseUnits());
  // The copy gives the text a closing zero and keeps the drawing independent of the state block.
  std::string text(text_of(s), s->length);
  int n = static_cast<int>(text.size());
  // The label loses characters from its end until it fits. With a base unit of 8, an arrow of 10
  // and a client width of 100, it may take 100 - 16 - 10 = 74 pixels.
  pl::SIZE size = pl::GetTextExtent(dc, text.c_str(), n);
  while (n > 0 && drawn_width(size.cx) > client.right) size = pl::GetTextExtent(dc, text.c_str(), --n);
  // The cap matters when margins and arrow alone are wider than the control.
  int width = std::min<int>(drawn_width(size.cx), client.right);
  pl::RECT drawn = pl::make_rect(0, 0, width, client.bottom);
  pl::HBRUSH face = pl::CreateSolidBrush(pl::GetSysColor(pl::COLOR_MENU));
  pl::FillRect(dc, &drawn, face);
  pl::DeleteObject(face);
  pl::FrameRect(dc, &drawn, static_cast<pl::HBRUSH>(pl::GetStockObject(pl::BLACK_BRUSH)));
  pl::SetBkMode(dc, pl::TRANSPARENT);
  pl::SetTextColor(dc, pl::GetSysColor(pl::COLOR_MENUTEXT));
  // The two units in drawn_width are shared out as half before the label, one between label and
  // arrow, and half after the arrow. With a unit of 8 the label starts at 4 and the arrow 12
  // pixels plus the label's width from the left.
  pl::TextOut(dc, u / 2, (client.bottom - size.cy) / 2, text.c_str(), n);
  draw_arrow(dc, u / 2 + u + size.cx, client.bottom);
  pl::SelectObject(dc, old_font);
  pl::DeleteObject(font);
  pl::EndPaint(hwnd, &ps);
  // click uses this width to tell the button from the empty rest of the control and to place the
  // menu.
  state(hwnd)->width = static_cast<uint16_t>(width);
}

void click(pl::HWND hwnd, pl::LPARAM lp) {
  pl::SetFocus(hwnd);
  // A press to the right of the drawn part takes the focus but opens nothing.
  if (pl::lparam_point(lp).x >= state(hwnd)->width) return;
  pl::HWND dialog = pl::GetParent(hwnd);
  WinEvent e = win_event(FM_INITPOPUP);
  e.initpopup.item = ctl_id(hwnd);
  e.initpopup.etat = win_key_state();
  win_send(dialog, &e);
  // The dialog may have replaced the menu while handling the event, so the state is read anew and
  // tested again.
  CtlPopupState* s = state(hwnd);
  if (!s || !s->menu) return;
  pl::RECT r;
  pl::GetWindowRect(hwnd, &r);
  pl::RECT drawn = pl::make_rect(r.left, r.top, r.left + s->width, r.bottom);
  // The menu's top left corner goes to the button's top right one, in screen coordinates. Naming
  // this window as owner is what brings the choice back to command.
  pl::TrackPopupMenu(s->menu, 0, drawn.right, r.top, 0, hwnd, &drawn);
}

void command(pl::HWND hwnd, pl::WPARAM id) {
  CtlPopupState* s = state(hwnd);
  pl::HMENU found;
  int16_t position;
  // An id that isn't in the control's own menu is dropped.
  if (!s->menu || !menu_find(s->menu, static_cast<uint16_t>(id), &found, &position)) return;
  WinEvent e = win_event(FM_POPUP);
  e.popup.item = ctl_id(hwnd);
  e.popup.elem = static_cast<uint16_t>(id);
  // The check mark isn't moved here; the dialog does that with ctl_popup_check_item if it wants
  // it.
  e.popup.etat = win_key_state();
  win_send(pl::GetParent(hwnd), &e);
}

void destroy(pl::HWND hwnd) {
  // The menu goes first, as its handle is kept in the state that is released next.
  if (CtlPopupState* s = state(hwnd); s && s->menu) menu_destroy(s->menu);
  ctl_state_release(hwnd);
}

// The POPUP control of that id, made from a placeholder of another class when needed.
pl::HWND popup_control(pl::HWND dialog, uint16_t id) {
  pl::HWND old = dlg_item(dialog, id);
  if (win_control_class(old) == WIN_CLASS_POPUP) return old;
  pl::RECT r;
  pl::GetWindowRect(old, &r);
  pl::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // Child windows are placed in their parent's client coordinates, while GetWindowRect gives
  // screen ones.
  pl::MapWindowPoints(0, dialog, corners, 2);
  pl::HWND made = pl::CreateWindow(kClass, "", pl::WS_CHILD | pl::WS_VISIBLE | pl::WS_GROUP, corners[0].x,
                                   corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                                   dialog, id, app_instance(), 0);
  // Raising here leaves the placeholder in place, since it is destroyed only once its successor
  // exists.
  if (!made) mm_raise(MM_ERR_NO_MEMORY);
  // Placing the new control just behind the old one keeps its turn in the tab order. From then on
  // the placeholder's handle is dead, so callers must use the returned one.
  pl::SetWindowPos(made, old, 0, 0, 0, 0, pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE);
  pl::DestroyWindow(old);
  return made;
}

void check(pl::HMENU menu, int16_t item, bool on) {
  // Items are named by command id, not position, as the flags don't ask for positions. A negative
  // item stands for none.
  if (menu && item >= 0) pl::CheckMenuItem(menu, static_cast<pl::UINT>(item), on ? pl::MF_CHECKED : pl::MF_UNCHECKED);
}

}  // namespace

pl::LRESULT PROCPOPUP(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CREATE:
      ctl_state_create(hwnd, sizeof(CtlPopupState));
      return 0;
    case pl::WM_DESTROY:
      destroy(hwnd);
      return 0;
    case pl::WM_SETTEXT:
      // The text needs a block to go into, so it is ignored before WM_CREATE and after WM_DESTROY.
      if (ctl_state(hwnd)) set_text(hwnd, reinterpret_cast<const char*>(lp));
      return 1;
    case pl::WM_GETTEXT:
      return ctl_state(hwnd) ? get_text(hwnd, wp, reinterpret_cast<char*>(lp)) : 0;
    case pl::WM_GETTEXTLENGTH:
      return ctl_state(hwnd) ? state(hwnd)->length : 0;
    case pl::WM_PAINT:
      paint(hwnd);
      return 0;
    case pl::WM_LBUTTONDOWN:
    case pl::WM_LBUTTONDBLCLK:
      if (ctl_state(hwnd)) click(hwnd, lp);
      return 0;
    case pl::WM_COMMAND:
      if (ctl_state(hwnd)) command(hwnd, wp);
      return 0;
    default:
      return pl::DefWindowProc(hwnd, msg, wp, lp);
  }
}

void ctl_popup_set_menu(pl::HWND dialog, uint16_t id, uint16_t mode, const pl::HMENU* menu, const char* text,
                        int16_t checked) {
  pl::HWND control = popup_control(dialog, id);
  CtlPopupState* s = state(control);
  // The control owns its menu, so the old one is destroyed on replacement. The caller hands over
  // the new one, which must not be the menu already held.
  if (s->menu) menu_destroy(s->menu);
  s = state(control);
  s->menu = menu ? *menu : 0;
  // Outside the check mode no item is remembered as checked, and checked is ignored.
  s->checked = -1;
  if (mode == CTL_POPUP_CHECK && s->menu && checked >= 0) {
    s->checked = checked;
    check(s->menu, checked, true);
  }
  // The text comes back through WM_SETTEXT to set_text, whose repaint shows the new menu's button
  // too.
  pl::SetWindowText(control, text ? text : "");
}

int ctl_popup_width(const char* text) {
  pl::HDC dc = pl::GetDC(0);
  pl::HFONT font = label_font();
  pl::HGDIOBJ old = pl::SelectObject(dc, font);
  // The sum is the one paint uses, so a control of this width shows the label uncut. The text must
  // not be null.
  int width = drawn_width(pl::GetTextExtent(dc, text, static_cast<int>(std::strlen(text))).cx);
  pl::SelectObject(dc, old);
  pl::DeleteObject(font);
  pl::ReleaseDC(0, dc);
  return width;
}

void ctl_popup_get_menu(pl::HWND dialog, uint16_t id, pl::HMENU* out) {
  // Unlike ctl_popup_set_menu, this leaves a placeholder as it is and answers 0 for it. The menu
  // returned still belongs to the control.
  pl::HWND control = dlg_item(dialog, id);
  *out = win_control_class(control) == WIN_CLASS_POPUP ? state(control)->menu : 0;
}

void ctl_popup_check_item(pl::HWND dialog, uint16_t id, int16_t item) {
  pl::HWND control = dlg_item(dialog, id);
  if (win_control_class(control) != WIN_CLASS_POPUP) return;
  CtlPopupState* s = state(control);
  // The old mark is taken off before the new item is stored: going from 12 to 15 unchecks 12, then
  // checks 15. Item -1 just clears the mark.
  check(s->menu, s->checked, false);
  s->checked = item;
  check(s->menu, item, true);
}
