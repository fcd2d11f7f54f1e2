// The toolkit's list calls. Rows are usually owner-drawn, so their contents
// live in the handler and only their number counts here.

#include <algorithm>
#include <cstdint>

#include "platform/ctl.h"
#include "platform/msg.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/win_internal.h"

namespace {

// Drives the dialogs' list boxes by message: dlg_item turns a dialog and an id into a window, or
// raises, and the calls work on that window. The helpers that follow supply the facts the calls
// share: selection style, row count, row height and the number of whole rows that fit.
// dlg_list_next_selected hides the difference between single and multiple selection, and
// dlg_list_show_selection walks the selection through it before scrolling with dlg_list_set_top.
// Rows count from 0, so -1 stands for no row or for a walk's start.
bool is_multiple(pl::HWND list) {
  auto style = static_cast<pl::DWORD>(pl::GetWindowLong(list, pl::GWL_STYLE));
  return style & (pl::LBS_MULTIPLESEL | pl::LBS_EXTENDEDSEL);
}

int32_t count_of(pl::HWND list) { return static_cast<int32_t>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0)); }

// At least 1 even when the message fails with a negative answer, since visible_rows divides by it.
int32_t row_height(pl::HWND list) {
  return std::max<int32_t>(1, static_cast<int32_t>(pl::SendMessage(list, pl::LB_GETITEMHEIGHT, 0, 0)));
}

// Whole rows only: a client height of 100 with rows of 16 gives 6, and the partial seventh is not
// counted.
int32_t visible_rows(pl::HWND list) {
  pl::RECT r{};
  pl::GetClientRect(list, &r);
  return pl::rect_height(r) / row_height(list);
}

// Keeps the list from redrawing while rows come and go.
struct NoRedraw {
  pl::HWND list;
  explicit NoRedraw(pl::HWND l) : list(l) { pl::SendMessage(list, pl::WM_SETREDRAW, 0, 0); }
  // Runs on every way out. What changed while redrawing was off is not on the screen, so the whole
  // list is invalidated with its background.
  ~NoRedraw() {
    pl::SendMessage(list, pl::WM_SETREDRAW, 1, 0);
    pl::InvalidateRect(list, nullptr, 1);
  }
};

}  // namespace

void dlg_list_get_count(pl::HWND dialog, uint16_t id, uint32_t* count) {
  *count = static_cast<uint32_t>(std::max(0, count_of(dlg_item(dialog, id))));
}

void dlg_list_clear(pl::HWND dialog, uint16_t id) {
  pl::SendMessage(dlg_item(dialog, id), pl::LB_RESETCONTENT, 0, 0);
}

void dlg_list_set_count(pl::HWND dialog, uint16_t id, uint32_t n) {
  pl::HWND list = dlg_item(dialog, id);
  NoRedraw quiet(list);
  auto count = static_cast<uint32_t>(std::max(0, count_of(list)));
  // When at least half the rows would go, the list is emptied and refilled: 10 rows to 5 resets
  // and adds 5, while 10 to 6 deletes 4. A count of 0 comes here too.
  if (count / 2 >= n) {
    pl::SendMessage(list, pl::LB_RESETCONTENT, 0, 0);
    count = 0;
  } else {
    // The kept rows lose their selection and scroll position, so both branches end with nothing
    // selected and row 0 on top.
    ChangingScope changing;
    if (is_multiple(list)) pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
    else pl::SendMessage(list, pl::LB_SETCURSEL, static_cast<pl::WPARAM>(-1), 0);
    pl::SendMessage(list, pl::LB_SETTOPINDEX, 0, 0);
  }
  // Deletes from the end, so the rows still to be deleted keep their indices. At most one of the
  // two loops does anything.
  for (; count > n; --count) pl::SendMessage(list, pl::LB_DELETESTRING, static_cast<pl::WPARAM>(count - 1), 0);
  for (; count < n; ++count) pl::SendMessage(list, pl::LB_ADDSTRING, 0, 0);
}

void dlg_list_select(pl::HWND dialog, uint16_t id, int32_t row, bool select) {
  pl::HWND list = dlg_item(dialog, id);
  ChangingScope changing;
  if (is_multiple(list)) {
    pl::SendMessage(list, pl::LB_SETSEL, select ? 1 : 0, row);
    return;
  }
  // With single selection, deselecting clears whichever row is selected; the row argument then
  // plays no part.
  pl::SendMessage(list, pl::LB_SETCURSEL, static_cast<pl::WPARAM>(select ? row : -1), 0);
}

// Finds the first selected row strictly after the given one; start with -1 and pass each answer
// back in. On false *row is left as it was.
bool dlg_list_next_selected(pl::HWND dialog, uint16_t id, int32_t after, int32_t* row) {
  pl::HWND list = dlg_item(dialog, id);
  if (!is_multiple(list)) {
    auto sel = static_cast<int32_t>(pl::SendMessage(list, pl::LB_GETCURSEL, 0, 0));
    if (sel < 0 || sel <= after) return false;
    *row = sel;
    return true;
  }
  int16_t rows[DLG_SELECTED_BATCH];
  auto n = static_cast<int>(pl::SendMessage(list, pl::LB_GETSELITEMS, DLG_SELECTED_BATCH,
                                            reinterpret_cast<pl::LPARAM>(rows)));
  if (n <= 0) return false;
  // The batch holds the lowest selected rows in ascending order, so the answer is in it if its
  // last row lies beyond after: with 2, 5, 9 selected and after 5, it is 9.
  if (after < rows[n - 1]) {
    for (int i = 0; i < n; ++i)
      if (rows[i] > after) {
        *row = rows[i];
        return true;
      }
  }
  // A batch that is not full held the whole selection, so nothing follows. A full one may have
  // left rows out, and those are looked for one by one.
  if (n < DLG_SELECTED_BATCH) return false;
  for (int32_t r = after + 1, count = count_of(list); r < count; ++r)
    if (pl::SendMessage(list, pl::LB_GETSEL, static_cast<pl::WPARAM>(r), 0) > 0) {
      *row = r;
      return true;
    }
  return false;
}

void dlg_list_selected_count(pl::HWND dialog, uint16_t id, uint32_t* count) {
  pl::HWND list = dlg_item(dialog, id);
  if (is_multiple(list)) {
    *count = static_cast<uint32_t>(std::max<pl::LRESULT>(0, pl::SendMessage(list, pl::LB_GETSELCOUNT, 0, 0)));
    return;
  }
  *count = pl::SendMessage(list, pl::LB_GETCURSEL, 0, 0) >= 0 ? 1 : 0;
}

void dlg_list_get_top(pl::HWND dialog, uint16_t id, int32_t* row) {
  *row = static_cast<int32_t>(pl::SendMessage(dlg_item(dialog, id), pl::LB_GETTOPINDEX, 0, 0));
}

void dlg_list_set_top(pl::HWND dialog, uint16_t id, int32_t row, bool to_end) {
  pl::HWND list = dlg_item(dialog, id);
  // The highest top row that still fills the window: 100 rows with 8 visible give 92. A list that
  // fits gives 0.
  int32_t last_page = std::max(0, count_of(list) - visible_rows(list));
  if (to_end || row > last_page) row = last_page;
  pl::SendMessage(list, pl::LB_SETTOPINDEX, static_cast<pl::WPARAM>(std::max(0, row)), 0);
}

void dlg_list_visible_rows(pl::HWND dialog, uint16_t id, uint32_t* count) {
  *count = static_cast<uint32_t>(visible_rows(dlg_item(dialog, id)));
}

void dlg_list_redraw_rows(pl::HWND dialog, uint16_t id, int32_t first, int32_t last) {
  pl::HWND list = dlg_item(dialog, id);
  last = std::min(last, count_of(list) - 1);
  auto top = static_cast<int32_t>(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0));
  // One past the last whole row, so that the partly visible row at the bottom is redrawn too: top
  // 10 with 6 whole rows covers 10 to 16.
  int32_t bottom = top + visible_rows(list);
  first = std::max(first, top);
  last = std::min(last, bottom);
  if (first > last) return;
  int32_t h = row_height(list);
  pl::RECT client{};
  pl::GetClientRect(list, &client);
  // Row positions are relative to the top row: with top 10 and height 16, rows 12 to 13 cover
  // pixels 32 to 64.
  pl::RECT r = pl::make_rect(client.left, (first - top) * h, client.right, (last - top + 1) * h);
  pl::InvalidateRect(list, &r, 1);
}

void dlg_list_show_selection(pl::HWND dialog, uint16_t id) {
  pl::HWND list = dlg_item(dialog, id);
  int32_t count = count_of(list);
  int32_t visible = visible_rows(list);
  if (count <= visible) return;
  int32_t first = -1, last = -1, r = -1;
  int32_t selected = 0;
  while (dlg_list_next_selected(dialog, id, r, &r)) {
    if (first < 0) first = r;
    last = r;
    ++selected;
  }
  if (selected == 0) return;
  int32_t top;
  dlg_list_get_top(dialog, id, &top);
  int32_t new_top;
  if (selected == 1) {
    if (first >= top && first < top + visible) return;
    // Puts the row just above the middle: row 50 with 8 visible gives top 47, and the row appears
    // fourth. dlg_list_set_top holds the result to the last page.
    new_top = first - (visible / 2 - 1);
  } else if (last - first > visible) {
    new_top = first;
  } else {
    // Centres the middle of the selection the same way: rows 40 to 44 with 8 visible give 40 + 2 -
    // 3 = 39.
    new_top = first + (last - first) / 2 - (visible / 2 - 1);
  }
  dlg_list_set_top(dialog, id, std::max(0, new_top), false);
}

void dlg_list_get_row_height(pl::HWND dialog, uint16_t id, int32_t* height) {
  *height = gp_fixmul(row_height(dlg_item(dialog, id)), gp_screen.hu_per_px_y);
}

void dlg_list_set_row_height(pl::HWND dialog, uint16_t id, int32_t height) {
  pl::HWND list = dlg_item(dialog, id);
  int32_t pixels = std::max(1, gp_fixmul(height, gp_screen.px_per_hu_y));
  // Compared in pixels and before the row count, so asking for the present height succeeds even on
  // a list with rows.
  if (pixels == row_height(list)) return;
  if (count_of(list) > 0) err_raise(DLG_E_LIST_NOT_EMPTY);
  win_rec(dialog)->list_row_height = static_cast<int16_t>(std::min<int32_t>(pixels, INT16_MAX));
  // Fixed rows measure themselves once, when made: the list is made again.
  pl::RECT r{};
  pl::GetWindowRect(list, &r);
  pl::POINT c[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // A child window is placed relative to its parent, whereas GetWindowRect answers in screen
  // coordinates.
  pl::MapWindowPoints(0, dialog, c, 2);
  auto style = static_cast<pl::DWORD>(pl::GetWindowLong(list, pl::GWL_STYLE));
  style |= pl::WS_CHILD | pl::WS_BORDER | pl::WS_VSCROLL | pl::WS_GROUP | pl::WS_TABSTOP;
  // The predecessor and the class name must be read while the old list exists. The predecessor
  // gives the new list the same place in the tab order.
  pl::HWND before = pl::GetWindow(list, pl::GW_HWNDPREV);
  std::string cls = pl::window_class_name(list);
  pl::DestroyWindow(list);
  pl::HWND made = pl::CreateWindow(cls.c_str(), "", style, c[0].x, c[0].y, c[1].x - c[0].x, c[1].y - c[0].y,
                                   dialog, id, 0, 0);
  if (!made) err_raise(WIN_E_CREATE);
  pl::SetWindowPos(made, before ? before : pl::HWND_TOP, 0, 0, 0, 0,
                   pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE);
  // The new window starts with its class's procedure, so the toolkit's own is put in again. The
  // window handle has changed as well: callers must look the list up by id afterwards.
  pl::SetWindowLongPtr(made, pl::GWLP_WNDPROC, reinterpret_cast<pl::LONG_PTR>(LISTBOXWNDPROC));
}
