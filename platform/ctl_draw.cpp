// Drawing of the standard controls, and the text measures of edits.

#include <algorithm>

#include "platform/ctl_internal.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/stock.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

constexpr int kCheckBox = 12;     // side of a check box or radio circle
constexpr int kCheckGap = 4;      // between the box or circle and its text
constexpr int kGroupIndent = 8;   // from a group box's side to its caption
constexpr int kPushTextInset = 2; // from a push button's bevel to the room of its text (its focus frame)

HFONT font_or_system(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// Where a control's label goes: the box its text is drawn in (and must fit
// in) and the DrawText format. Painting and control_label both ask here, so
// the check of a layout sees what the screen shows. The DC holds the
// control's font (a group box's caption is one line of it high).
struct LabelPlace {
  RECT box;
  UINT format = 0;
};

int bevel_inset(DWORD kind) { return kind == BS_DEFPUSHBUTTON ? 2 : 1; }

bool button_label_place(HDC dc, const RECT& r, DWORD style, LabelPlace* out) {
  DWORD kind = style & BS_TYPEMASK;
  switch (kind) {
    case BS_OWNERDRAW:
      return false;
    case BS_GROUPBOX: {
      TEXTMETRIC tm;
      GetTextMetrics(dc, &tm);
      *out = {make_rect(r.left + kGroupIndent, r.top, r.right - kGroupIndent, r.top + tm.tmHeight), DT_LEFT | DT_SINGLELINE};
      return true;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      *out = {make_rect(r.left + kCheckBox + kCheckGap, r.top, r.right, r.bottom), DT_LEFT | DT_VCENTER | DT_SINGLELINE};
      return true;
    default: {
      int in = bevel_inset(kind) + kPushTextInset;
      *out = {make_rect(r.left + in, r.top + in, r.right - in, r.bottom - in), DT_CENTER | DT_VCENTER | DT_SINGLELINE};
      return true;
    }
  }
}

bool static_label_place(const RECT& r, DWORD style, LabelPlace* out) {
  DWORD kind = style & SS_TYPEMASK;
  switch (kind) {
    case SS_ICON:
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
      return false;
    default: {
      UINT align = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      UINT wrap = (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
      UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
      *out = {r, static_cast<UINT>(align | wrap | prefix)};
      return true;
    }
  }
}

COLORREF text_colour(HWND hwnd, int normal) {
  return IsWindowEnabled(hwnd) ? GetSysColor(normal) : GetSysColor(COLOR_GRAYTEXT);
}

void push_button(HWND hwnd, HDC dc, RECT r, bool pushed, bool def, const LabelPlace& label) {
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
  // The box is inset alike on every side, so the text sits where it would centred on the whole button.
  RECT t = pushed ? rect_offset(label.box, 1, 1) : label.box;
  SetTextColor(dc, text_colour(hwnd, COLOR_BTNTEXT));
  DrawText(dc, window_text(hwnd).c_str(), -1, &t, label.format);
  if (GetFocus() == hwnd) frame(dc, make_rect(b.left + 2, b.top + 2, b.right - 2, b.bottom - 2), GetSysColor(COLOR_BTNSHADOW));
}

void check_or_radio(HWND hwnd, HDC dc, RECT r, WPARAM check, bool radio, bool pushed, const LabelPlace& label) {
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
  RECT t = label.box;
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  DrawText(dc, window_text(hwnd).c_str(), -1, &t, label.format);
  if (GetFocus() == hwnd) {
    RECT m = t;
    DrawText(dc, window_text(hwnd).c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE);
    int h = rect_height(m);
    m = make_rect(t.left - 1, (r.top + r.bottom - h) / 2 - 1, m.right + 1, (r.top + r.bottom + h) / 2 + 1);
    frame(dc, m, GetSysColor(COLOR_BTNSHADOW));
  }
}

void group_box(HWND hwnd, HDC dc, RECT r, const LabelPlace& label) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  frame(dc, make_rect(r.left, r.top + tm.tmHeight / 2, r.right, r.bottom), RGB(0, 0, 0));
  std::string text = window_text(hwnd);
  if (text.empty()) return;
  RECT t = label.box;
  RECT m = t;
  DrawText(dc, text.c_str(), -1, &m, DT_CALCRECT | label.format);
  fill(dc, make_rect(m.left - 2, m.top, m.right + 2, m.bottom), GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  DrawText(dc, text.c_str(), -1, &t, label.format);
}

}  // namespace

void paint_button(HWND hwnd, WPARAM check, bool pushed, HFONT font) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  DWORD kind = style & BS_TYPEMASK;
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  SetBkMode(dc, TRANSPARENT);
  LabelPlace label;
  button_label_place(dc, r, style, &label);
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
      group_box(hwnd, dc, r, label);
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      check_or_radio(hwnd, dc, r, check, false, pushed, label);
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      check_or_radio(hwnd, dc, r, check, true, pushed, label);
      break;
    default:
      push_button(hwnd, dc, r, pushed, kind == BS_DEFPUSHBUTTON, label);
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
      LabelPlace label;
      static_label_place(r, style, &label);
      DrawText(dc, window_text(hwnd).c_str(), -1, &label.box, label.format);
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

namespace pl {

using namespace detail;

bool control_label(HWND control, ControlLabel* out) {
  Window* w = win_ptr(control);
  if (!w || !out) return false;
  bool button = class_name_equal(w->class_name, "Button");
  if (!button && !class_name_equal(w->class_name, "Static")) return false;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font_or_system(static_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0))));
  RECT r;
  GetClientRect(control, &r);
  LabelPlace place;
  bool has = button ? button_label_place(dc, r, w->style, &place) : static_label_place(r, w->style, &place);
  if (has) {
    RECT m = place.box;
    DrawText(dc, window_text(control).c_str(), -1, &m, place.format | DT_CALCRECT);
    out->box = place.box;
    out->format = place.format;
    out->text = SIZE{static_cast<int16_t>(rect_width(m)), static_cast<int16_t>(rect_height(m))};
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return has;
}

}  // namespace pl
