// Drawing of the standard controls, and the text measures of edits.

#include <algorithm>

#include "platform/ctl_internal.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/stock.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

constexpr int kCheckBox = 12;  // side of a check box or radio circle

HFONT font_or_system(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

COLORREF text_colour(HWND hwnd, int normal) {
  return IsWindowEnabled(hwnd) ? GetSysColor(normal) : GetSysColor(COLOR_GRAYTEXT);
}

void push_button(HWND hwnd, HDC dc, RECT r, bool pushed, bool def) {
  fill(dc, r, GetSysColor(COLOR_BTNFACE));
  frame(dc, r, RGB(0, 0, 0));
  if (def) frame(dc, make_rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), RGB(0, 0, 0));
  int in = def ? 2 : 1;
  RECT b = make_rect(r.left + in, r.top + in, r.right - in, r.bottom - in);
  COLORREF light = GetSysColor(pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
  COLORREF dark = GetSysColor(pushed ? COLOR_BTNFACE : COLOR_BTNSHADOW);
  fill(dc, make_rect(b.left, b.top, b.right, b.top + 1), light);
  fill(dc, make_rect(b.left, b.top, b.left + 1, b.bottom), light);
  fill(dc, make_rect(b.left, b.bottom - 1, b.right, b.bottom), dark);
  fill(dc, make_rect(b.right - 1, b.top, b.right, b.bottom), dark);
  RECT t = pushed ? rect_offset(r, 1, 1) : r;
  SetTextColor(dc, text_colour(hwnd, COLOR_BTNTEXT));
  DrawText(dc, window_text(hwnd).c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (GetFocus() == hwnd) frame(dc, make_rect(b.left + 2, b.top + 2, b.right - 2, b.bottom - 2), GetSysColor(COLOR_BTNSHADOW));
}

void check_or_radio(HWND hwnd, HDC dc, RECT r, WPARAM check, bool radio, bool pushed) {
  fill(dc, r, GetSysColor(COLOR_WINDOW));
  int top = (r.top + r.bottom - kCheckBox) / 2;
  RECT box = make_rect(r.left, top, r.left + kCheckBox, top + kCheckBox);
  HBRUSH face = CreateSolidBrush(GetSysColor(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
  HGDIOBJ old_brush = SelectObject(dc, face);
  if (radio) Ellipse(dc, box.left, box.top, box.right, box.bottom);
  else Rectangle(dc, box.left, box.top, box.right, box.bottom);
  SelectObject(dc, old_brush);
  DeleteObject(face);
  if (check && radio) fill(dc, make_rect(box.left + 4, box.top + 4, box.right - 4, box.bottom - 4), RGB(0, 0, 0));
  if (check == BST_CHECKED && !radio) {
    MoveTo(dc, box.left + 2, box.top + 2);
    LineTo(dc, box.right - 2, box.bottom - 2);
    MoveTo(dc, box.right - 3, box.top + 2);
    LineTo(dc, box.left + 1, box.bottom - 2);
  }
  if (check == BST_INDETERMINATE && !radio)
    fill(dc, make_rect(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2), GetSysColor(COLOR_BTNSHADOW));
  RECT t = make_rect(box.right + 4, r.top, r.right, r.bottom);
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  DrawText(dc, window_text(hwnd).c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (GetFocus() == hwnd) {
    RECT m = t;
    DrawText(dc, window_text(hwnd).c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE);
    int h = rect_height(m);
    m = make_rect(t.left - 1, (r.top + r.bottom - h) / 2 - 1, m.right + 1, (r.top + r.bottom + h) / 2 + 1);
    frame(dc, m, GetSysColor(COLOR_BTNSHADOW));
  }
}

void group_box(HWND hwnd, HDC dc, RECT r) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  frame(dc, make_rect(r.left, r.top + tm.tmHeight / 2, r.right, r.bottom), RGB(0, 0, 0));
  std::string text = window_text(hwnd);
  if (text.empty()) return;
  RECT t = make_rect(r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight);
  RECT m = t;
  DrawText(dc, text.c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE);
  fill(dc, make_rect(m.left - 2, m.top, m.right + 2, m.bottom), GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  DrawText(dc, text.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE);
}

}  // namespace

void paint_button(HWND hwnd, WPARAM check, bool pushed, HFONT font) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD kind = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  SetBkMode(dc, TRANSPARENT);
  switch (kind) {
    case BS_OWNERDRAW: {
      DRAWITEMSTRUCT di;
      di.CtlType = ODT_BUTTON;
      di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = (pushed ? ODS_SELECTED : 0) | (GetFocus() == hwnd ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
      di.hwndItem = hwnd;
      di.hDC = dc;
      di.rcItem = r;
      SendMessage(GetParent(hwnd), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      break;
    }
    case BS_GROUPBOX:
      group_box(hwnd, dc, r);
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      check_or_radio(hwnd, dc, r, check, false, pushed);
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      check_or_radio(hwnd, dc, r, check, true, pushed);
      break;
    default:
      push_button(hwnd, dc, r, pushed, kind == BS_DEFPUSHBUTTON);
      break;
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

void paint_static(HWND hwnd, const StaticState& st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  switch (style & SS_TYPEMASK) {
    case SS_BLACKRECT: fill(dc, r, RGB(0, 0, 0)); break;
    case SS_GRAYRECT: fill(dc, r, GetSysColor(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: fill(dc, r, RGB(255, 255, 255)); break;
    case SS_BLACKFRAME: frame(dc, r, RGB(0, 0, 0)); break;
    case SS_ICON:
      fill(dc, r, GetSysColor(COLOR_WINDOW));
      if (st.icon) DrawIcon(dc, 0, 0, st.icon);
      break;
    default: {
      fill(dc, r, GetSysColor(COLOR_WINDOW));
      HGDIOBJ old = SelectObject(dc, font_or_system(st.font));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
      UINT align = (style & SS_TYPEMASK) == SS_CENTER ? DT_CENTER : (style & SS_TYPEMASK) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      UINT wrap = ((style & SS_TYPEMASK) == SS_SIMPLE || (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
      DrawText(dc, window_text(hwnd).c_str(), -1, &r, align | wrap | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
      SelectObject(dc, old);
      break;
    }
  }
  EndPaint(hwnd, &ps);
}

int edit_line_height(HWND hwnd, HFONT font) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return std::max<int>(tm.tmHeight, 1);
}

int edit_column_at(HWND hwnd, HFONT font, const std::string& line, int x) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  int col = 0;
  for (int i = 1; i <= static_cast<int>(line.size()); ++i) {
    int left = GetTextExtent(dc, line.c_str(), i - 1).cx;
    int right = GetTextExtent(dc, line.c_str(), i).cx;
    if (x < (left + right) / 2) break;
    col = i;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return col;
}

void paint_edit(HWND hwnd, const std::string& shown, int sel_start, int sel_end, int caret, int first_line, HFONT font) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  fill(dc, r, GetSysColor(COLOR_WINDOW));
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  bool show_sel = GetFocus() == hwnd || (style & ES_NOHIDESEL);
  int line = 0;
  size_t start = 0;
  POINT caret_at = make_point(kEditMargin, 0);
  while (start <= shown.size()) {
    size_t end = shown.find("\r\n", start);
    if (end == std::string::npos) end = shown.size();
    int y = (line - first_line) * tm.tmHeight + ((style & ES_MULTILINE) ? 0 : (rect_height(r) - tm.tmHeight) / 2);
    if (line >= first_line) {
      const char* p = shown.c_str() + start;
      int n = static_cast<int>(end - start);
      TextOut(dc, kEditMargin, y, p, n);
      int a = std::clamp(sel_start - static_cast<int>(start), 0, n);
      int b = std::clamp(sel_end - static_cast<int>(start), 0, n);
      if (show_sel && a < b) {
        RECT sel = make_rect(kEditMargin + GetTextExtent(dc, p, a).cx, y, kEditMargin + GetTextExtent(dc, p, b).cx, y + tm.tmHeight);
        InvertRect(dc, &sel);
      }
      if (caret >= static_cast<int>(start) && caret <= static_cast<int>(end))
        caret_at = make_point(kEditMargin + GetTextExtent(dc, p, caret - static_cast<int>(start)).cx, y);
    }
    if (end == shown.size()) break;
    start = end + 2;
    ++line;
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
  if (caret_owner() == hwnd) SetCaretPos(caret_at.x, caret_at.y);
}

void draw_owner_row(HWND list, HDC dc, int row, UINT action, bool selected, bool focus, const RECT& r, LPARAM data) {
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_LISTBOX;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(list));
  di.itemID = static_cast<UINT>(row);
  di.itemAction = action;
  di.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (IsWindowEnabled(list) ? 0 : ODS_DISABLED);
  di.hwndItem = list;
  di.hDC = dc;
  di.rcItem = r;
  di.itemData = data;
  SendMessage(GetParent(list), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void draw_text_row(HDC dc, const std::string& text, const RECT& r, bool selected, bool focus, HFONT font) {
  fill(dc, r, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TextOut(dc, r.left + 2, r.top, text.c_str(), static_cast<int>(text.size()));
  SelectObject(dc, old);
  if (focus) frame(dc, r, GetSysColor(COLOR_BTNSHADOW));
}

}  // namespace pl::detail
