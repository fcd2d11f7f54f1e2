// Drawing of the standard controls, and the text measures of edits.

#include <algorithm>

#include "platform/ctl_internal.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/stock.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

// Paints buttons, statics, edits and list rows, and measures edit text for the code that moves the
// caret. The button and static painters take the place of a label from the same two functions as
// control_label, which measures it without painting. For edits, edit_rows cuts the text into rows,
// edit_row_of finds the row of a position, and paint_edit draws the rows it is given. Each
// function that selects a font puts the old object back before it gives up the DC.
constexpr int kCheckBox = 12;     // side of a check box or radio circle
constexpr int kCheckGap = 4;      // between the box or circle and its text
constexpr int kFocusGap = 2;      // between a box without text and its focus frame
constexpr int kGroupIndent = 8;   // from a group box's side to its caption
constexpr int kPushTextInset = 2; // from a push button's bevel to the room of its text (its focus frame)

// A control that was sent no WM_SETFONT has font 0 and falls back to the system font.
HFONT font_or_system(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// Where a control's label goes: the box its text is drawn in (and must fit
// in) and the DrawText format. Painting and control_label both ask here, so
// the check of a layout sees what the screen shows. The DC holds the
// control's font (a group box's caption is one line of it high).
struct LabelPlace {
  RECT box;
  UINT format = 0;
};

// A default button has a second black frame inside the first, so its bevel starts 2 pixels in
// instead of 1. push_button works out the same inset for itself; the two must agree.
int bevel_inset(DWORD kind) { return kind == BS_DEFPUSHBUTTON ? 2 : 1; }

// Answers false and leaves out as it was for an owner-drawn button, whose parent draws everything.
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
      // A default button gets 2 + 2 = 4, so one of 80 by 20 pixels leaves its text the box from
      // (4, 4) to (76, 16); a plain one gets 3.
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
      // Two kinds stay on one line; the other text kinds, centred and right-aligned ones too, wrap
      // at words.
      UINT wrap = (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
      // Without DT_NOPREFIX, DrawText takes an & as the mark of an underlined letter and does not
      // show it.
      UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
      *out = {r, static_cast<UINT>(align | wrap | prefix)};
      return true;
    }
  }
}

// normal is a COLOR_ index, not a colour; a disabled window gets the grey text colour in its
// place.
COLORREF text_colour(HWND hwnd, int normal) {
  return IsWindowEnabled(hwnd) ? GetSysColor(normal) : GetSysColor(COLOR_GRAYTEXT);
}

void push_button(HWND hwnd, HDC dc, RECT r, bool pushed, bool def, const LabelPlace& label) {
  fill(dc, r, GetSysColor(COLOR_BTNFACE));
  frame(dc, r, RGB(0, 0, 0));
  if (def) frame(dc, make_rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), RGB(0, 0, 0));
  int in = def ? 2 : 1;
  RECT b = make_rect(r.left + in, r.top + in, r.right - in, r.bottom - in);
  // Pressed, the top and left edges take the shadow colour and the bottom and right ones the face
  // colour, which makes the button look sunken. The dark lines are drawn after the light ones and
  // so own the corners they share.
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
  // Lies 2 pixels inside the bevel, which is the edge of the label box as kPushTextInset sets it,
  // and does not shift with the text when the button is pressed.
  if (GetFocus() == hwnd) frame(dc, make_rect(b.left + 2, b.top + 2, b.right - 2, b.bottom - 2), GetSysColor(COLOR_BTNSHADOW));
}

// A box without a text of its own (a static beside it is its label) sits in
// the middle of its control, and its focus frame goes round the box: a frame
// round an empty text would be a stray bar beside it.
void check_or_radio(HWND hwnd, HDC dc, RECT r, WPARAM check, bool radio, bool pushed, const LabelPlace& label) {
  fill(dc, r, GetSysColor(COLOR_WINDOW));
  std::string text = window_text(hwnd);
  int top = (r.top + r.bottom - kCheckBox) / 2;
  // In a control 30 pixels wide, a box without text starts at (30 - 12) / 2 = 9. The max keeps the
  // box from starting left of a control narrower than itself.
  int left = text.empty() ? std::max<int>(r.left, (r.left + r.right - kCheckBox) / 2) : r.left;
  RECT box = make_rect(left, top, left + kCheckBox, top + kCheckBox);
  HBRUSH face = CreateSolidBrush(GetSysColor(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
  HGDIOBJ old_brush = SelectObject(dc, face);
  if (radio) Ellipse(dc, box.left, box.top, box.right, box.bottom);
  else Rectangle(dc, box.left, box.top, box.right, box.bottom);
  // The brush must leave the DC before it is deleted, since GDI does not allow deleting a selected
  // object.
  SelectObject(dc, old_brush);
  DeleteObject(face);
  // Any check but 0 shows the dot, a square of 12 - 2 * 4 = 4 pixels.
  if (check && radio) fill(dc, make_rect(box.left + 4, box.top + 4, box.right - 4, box.bottom - 4), RGB(0, 0, 0));
  if (check == BST_CHECKED && !radio) {
    // LineTo leaves out its end point, hence the uneven offsets: with the box at 0, one stroke
    // runs from (2, 2) to (9, 9) and the other from (9, 2) to (2, 9), mirror images of each other.
    MoveTo(dc, box.left + 2, box.top + 2);
    LineTo(dc, box.right - 2, box.bottom - 2);
    MoveTo(dc, box.right - 3, box.top + 2);
    LineTo(dc, box.left + 1, box.bottom - 2);
  }
  if (check == BST_INDETERMINATE && !radio)
    fill(dc, make_rect(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2), GetSysColor(COLOR_BTNSHADOW));
  // The frame goes round the box, 12 + 2 * 2 = 16 pixels a side, and with no text there is nothing
  // left to draw.
  if (GetFocus() == hwnd && text.empty()) {
    frame(dc, make_rect(box.left - kFocusGap, box.top - kFocusGap, box.right + kFocusGap, box.bottom + kFocusGap),
          GetSysColor(COLOR_BTNSHADOW));
    return;
  }
  RECT t = label.box;
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  DrawText(dc, text.c_str(), -1, &t, label.format);
  if (GetFocus() == hwnd) {
    RECT m = t;
    // DT_CALCRECT draws nothing and sets m to the size of the text. The frame then takes the
    // text's width and is centred by hand, as the measured rectangle starts at the top of the box:
    // a text 13 high in a control 20 high gives a frame from 2 to 17.
    DrawText(dc, text.c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE);
    int h = rect_height(m);
    m = make_rect(t.left - 1, (r.top + r.bottom - h) / 2 - 1, m.right + 1, (r.top + r.bottom + h) / 2 + 1);
    frame(dc, m, GetSysColor(COLOR_BTNSHADOW));
  }
}

void group_box(HWND hwnd, HDC dc, RECT r, const LabelPlace& label) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // The top line runs through the middle of the caption's height, at 8 for a font 16 high. The
  // inside is not filled, so that controls standing in the box are not painted over.
  frame(dc, make_rect(r.left, r.top + tm.tmHeight / 2, r.right, r.bottom), RGB(0, 0, 0));
  std::string text = window_text(hwnd);
  if (text.empty()) return;
  RECT t = label.box;
  RECT m = t;
  DrawText(dc, text.c_str(), -1, &m, DT_CALCRECT | label.format);
  // Clears the border behind the caption, with 2 pixels to spare on either side. It has to come
  // after the frame and before the text: the text is drawn with a transparent background, and the
  // line would show through it.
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
  // The answer can be ignored: it is false for owner-drawn buttons, and their branch below does
  // not use label.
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
      // The parent draws into this paint's DC, with the control's font selected, before
      // SendMessage returns; di lives on the stack and must not be kept by the handler.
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
    // Draws just the border; what lies inside it is left as it was.
    case SS_BLACKFRAME: frame(dc, r, RGB(0, 0, 0)); break;
    case SS_ICON:
      fill(dc, r, GetSysColor(COLOR_WINDOW));
      if (st.icon) DrawIcon(dc, 0, 0, st.icon);
      break;
    // Every other kind shows text. The background is filled first because the text is drawn
    // transparent and would otherwise land on the old one.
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
  // At least 1, because the edit code divides by this height to find rows.
  return std::max<int>(tm.tmHeight, 1);
}

int edit_text_width(HWND hwnd, HFONT font, const std::string& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  int width = GetTextExtent(dc, text.c_str(), static_cast<int>(text.size())).cx;
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return width;
}

namespace {

// Breaks the line [from, to) of text into rows no wider than room pixels:
// each row ends at the last blank that lets it fit, the blank going to no
// row; a word wider than the room is broken after its last character that
// fits (one at least, so that every row moves on).
void wrap_line(const std::string& text, int from, int to, int room, const int16_t* widths,
               std::vector<EditRow>& rows) {
  int start = from;
  for (;;) {
    int x = 0, i = start, blank = -1;
    for (; i < to; ++i) {
      // The cast matters where char is signed: a byte from 0x80 up would give a negative index
      // into widths.
      auto c = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
      // A blank is taken even beyond the room, so blanks hang over the edge and the next row does
      // not start with them. With characters 10 wide and a room of 50, "aaa bbb" stops at position
      // 5 and breaks at the blank, into rows 0 to 3 and 4 to 7.
      if (c == ' ') blank = i;
      else if (x + widths[c] > room) break;
      x += widths[c];
    }
    // An empty line also ends up here and gives one empty row, so that the caret has a row to
    // stand on.
    if (i >= to) {
      rows.push_back({start, to, to});
      return;
    }
    if (blank >= 0) rows.push_back({start, blank, blank + 1});
    else rows.push_back({start, std::max(i, start + 1), std::max(i, start + 1)});
    start = rows.back().next;
  }
}

}  // namespace

// Gives at least one row, even for an empty text. Starts ascend, and each row's next is the start
// of the row after it; positions between end and next, a swallowed blank or a CR LF, are drawn in
// no row.
std::vector<EditRow> edit_rows(HWND hwnd, HFONT font, const std::string& shown, bool wrap) {
  std::vector<EditRow> rows;
  int16_t widths[256] = {};
  int room = 0;
  if (wrap) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font_or_system(font));
    GetCharWidth(dc, 0, 255, widths);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    RECT r;
    GetClientRect(hwnd, &r);
    // The room leaves a margin on both sides. In a very narrow window it can be zero or less, and
    // wrap_line then puts one character on a row.
    room = rect_width(r) - 2 * kEditMargin;
  }
  int size = static_cast<int>(shown.size());
  int start = 0;
  for (;;) {
    size_t found = shown.find("\r\n", static_cast<size_t>(start));
    int end = found == std::string::npos ? size : static_cast<int>(found);
    if (wrap) wrap_line(shown, start, end, room, widths, rows);
    else rows.push_back({start, end, end});
    if (end == size) return rows;
    // After wrapping, the last row pushed is the one that ends the line, so it is the one to skip
    // the CR LF. For "ab\r\n" the rows are 0 to 2 with next 4, and an empty one at 4.
    rows.back().next = end + 2;
    start = end + 2;
  }
}

int edit_row_of(const std::vector<EditRow>& rows, int pos) {
  // Finds the first row that starts after pos and steps back one. With rows starting at 0 and 4,
  // position 3 is in row 0, even if it is the swallowed blank, and position 4 is in row 1.
  auto after = std::upper_bound(rows.begin(), rows.end(), pos, [](int p, const EditRow& r) { return p < r.start; });
  return std::max(0, static_cast<int>(after - rows.begin()) - 1);
}

int edit_column_at(HWND hwnd, HFONT font, const std::string& line, int x) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  int col = 0;
  for (int i = 1; i <= static_cast<int>(line.size()); ++i) {
    int left = GetTextExtent(dc, line.c_str(), i - 1).cx;
    int right = GetTextExtent(dc, line.c_str(), i).cx;
    // A character is passed once x reaches its middle: with characters 10 wide, x = 14 gives
    // column 1 and x = 15 gives column 2. x counts from the start of the text, not from the
    // window's edge; left of it gives 0, beyond the end the line's length.
    if (x < (left + right) / 2) break;
    col = i;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return col;
}

// A disabled edit shows on the face colour, as a button does, so that nobody
// takes it for a place to type; a read-only one that is enabled stays white,
// since its text can still be selected and copied.
void paint_edit(HWND hwnd, const std::string& shown, const std::vector<EditRow>& rows, int sel_start, int sel_end,
                int caret, int first_row, HFONT font) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  fill(dc, r, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_colour(hwnd, COLOR_WINDOWTEXT));
  bool show_sel = GetFocus() == hwnd || (style & ES_NOHIDESEL);
  int centre = (style & ES_MULTILINE) ? 0 : (rect_height(r) - tm.tmHeight) / 2;
  POINT caret_at = make_point(kEditMargin, centre);
  int caret_row = edit_row_of(rows, caret);
  if (caret_row < static_cast<int>(rows.size())) {
    const EditRow& row = rows[static_cast<size_t>(caret_row)];
    // A caret on the swallowed blank or inside the line end is held at the row's end.
    int n = std::clamp(caret - row.start, 0, row.end - row.start);
    caret_at = make_point(kEditMargin + GetTextExtent(dc, shown.c_str() + row.start, n).cx,
                          (caret_row - first_row) * tm.tmHeight + centre);
  }
  for (size_t i = static_cast<size_t>(std::max(first_row, 0)); i < rows.size(); ++i) {
    int y = (static_cast<int>(i) - first_row) * tm.tmHeight + centre;
    if (y >= r.bottom) break;
    const EditRow& row = rows[i];
    const char* p = shown.c_str() + row.start;
    int n = row.end - row.start;
    TextOut(dc, kEditMargin, y, p, n);
    // Cuts the selection down to this row: 2 to 6 over rows 0 to 3 and 4 to 7 gives columns 2 to 3
    // and 0 to 2. A row outside it gets a equal to b and shows nothing.
    int a = std::clamp(sel_start - row.start, 0, n);
    int b = std::clamp(sel_end - row.start, 0, n);
    if (show_sel && a < b) {
      RECT sel = make_rect(kEditMargin + GetTextExtent(dc, p, a).cx, y, kEditMargin + GetTextExtent(dc, p, b).cx, y + tm.tmHeight);
      // Inverts pixels already drawn, so it has to follow the TextOut of the row.
      InvertRect(dc, &sel);
    }
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
  // The edit code moves its caret by asking for a repaint and relies on this call to put it on the
  // screen. A window that does not own the caret must leave it alone.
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
  // di is valid just for the length of this call. The caller lends the DC and gives the row's
  // rectangle in it.
  SendMessage(GetParent(list), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void draw_text_row(HDC dc, const std::string& text, const RECT& r, bool selected, bool focus, HFONT font) {
  fill(dc, r, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  HGDIOBJ old = SelectObject(dc, font_or_system(font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TextOut(dc, r.left + 2, r.top, text.c_str(), static_cast<int>(text.size()));
  SelectObject(dc, old);
  // Drawn last, so that neither the fill nor the text covers it.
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
    // A copy, since DT_CALCRECT overwrites the rectangle and the box is reported too. For a
    // wrapping static the width is kept and the height grows: two lines of 16 in a box 16 high
    // report a text 32 high, which shows that it does not fit.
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
