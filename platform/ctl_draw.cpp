// Drawing of the standard controls.

#include <algorithm>

#include "platform/ctl_internal.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

constexpr int kCharWidth = 8;

void validate(HWND hwnd) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

}  // namespace

void paint_button(HWND hwnd, WPARAM, bool, HFONT) { validate(hwnd); }
void paint_static(HWND hwnd, HFONT) { validate(hwnd); }
void paint_edit(HWND hwnd, const std::string&, int, int, int, int, HFONT) { validate(hwnd); }
int edit_line_height(HWND, HFONT) { return kListRowHeight; }

int edit_column_at(HWND, HFONT, const std::string& line, int x) {
  int col = (x + kCharWidth / 2) / kCharWidth;
  return std::clamp(col, 0, static_cast<int>(line.size()));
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

void draw_text_row(HDC, const std::string&, const RECT&, bool, bool, HFONT) {}

}  // namespace pl::detail
