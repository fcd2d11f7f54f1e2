// The custom controls' shared steps: state blocks, grids and cells.

#include "windowing/ctl.h"
#include "windowing/ctl_internal.h"

#include <cstring>

#include "platform/gdi.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr int kStateLong = 0;

}  // namespace

MmHandle ctl_state(pl::HWND control) { return static_cast<MmHandle>(pl::GetWindowLong(control, kStateLong)); }

MmHandle ctl_state_create(pl::HWND control, uint32_t size) {
  MmHandle h = mm_alloc(kSpace, size);
  // Zeroed, so counts and sizes start at 0 until the control's own setup fills them.
  std::memset(mm_deref(h, 1), 0, size);
  pl::SetWindowLong(control, kStateLong, static_cast<pl::LONG>(h));
  return h;
}

void ctl_state_release(pl::HWND control) {
  if (MmHandle h = ctl_state(control)) mm_release(h, 0);
  // Cleared so that ctl_state answers 0 afterwards and ctl_grid_proc ignores later clicks.
  pl::SetWindowLong(control, kStateLong, 0);
}

void ctl_draw_grid(pl::HDC dc, int columns, int rows, int cell_width, int cell_height) {
  int width = columns * cell_width, height = rows * cell_height;
  // Runs to columns inclusive, because n cells need n + 1 lines. LineTo leaves out its end point,
  // hence the extra pixel that closes the corner.
  for (int c = 0; c <= columns; ++c) {
    pl::MoveTo(dc, c * cell_width, 0);
    pl::LineTo(dc, c * cell_width, height + 1);
  }
  for (int r = 0; r <= rows; ++r) {
    pl::MoveTo(dc, 0, r * cell_height);
    pl::LineTo(dc, width + 1, r * cell_height);
  }
}

// With 3 rows of height 10 and columns 20 wide, cell 7 is column 2, row 1, and its inside is 41,
// 11 to 60, 20; right and bottom are exclusive.
pl::RECT ctl_cell_inside(int cell, int rows, int cell_width, int cell_height) {
  int x = rows > 0 ? cell / rows * cell_width : 0;
  int y = rows > 0 ? cell % rows * cell_height : 0;
  return pl::make_rect(x + 1, y + 1, x + cell_width, y + cell_height);
}

int ctl_cell_at(pl::POINT p, int columns, int rows, int cell_width, int cell_height) {
  // Negative points are refused before dividing: -5 / 20 truncates to 0 and would hit the first
  // column.
  if (cell_width <= 0 || cell_height <= 0 || p.x < 0 || p.y < 0) return -1;
  int column = p.x / cell_width, row = p.y / cell_height;
  if (column >= columns || row >= rows) return -1;
  // Undoes the split in ctl_cell_inside: row 1 of column 2 with 3 rows is 1 + 2 * 3 = 7.
  return row + column * rows;
}

void ctl_size_to_grid(pl::HWND control, int grid_width, int grid_height) {
  pl::SetWindowPos(control, 0, 0, 0, grid_width + 1, grid_height + 1,
                   pl::SWP_NOMOVE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
}

void ctl_rect_in_dialog(pl::HWND control, const pl::RECT& r, GeoRect* out) {
  pl::HWND dialog = pl::GetParent(control);
  pl::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  pl::MapWindowPoints(control, dialog, corners, 2);
  MmHandle port;
  win_get_port(dialog, &port);
  gp_device_to_world_rect(port, pl::RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, out);
  // Device y runs down and world y up, so the converted corners can come out swapped.
  geo_rect_normalise(out);
}

uint16_t ctl_id(pl::HWND control) { return static_cast<uint16_t>(pl::GetDlgCtrlID(control)); }

// Windows sends a plain button-down before the double click, so a handler hears action 0 first and
// then 1.
uint16_t ctl_click_action(pl::UINT msg) { return msg == pl::WM_LBUTTONDBLCLK ? 1 : 0; }

pl::LRESULT ctl_grid_proc(const CtlGridProcs& procs, pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CREATE:
      procs.create(hwnd);
      return 0;
    case pl::WM_DESTROY:
      ctl_state_release(hwnd);
      return 0;
    case pl::WM_PAINT:
      procs.paint(hwnd);
      return 0;
    case pl::WM_LBUTTONDOWN:
    case pl::WM_LBUTTONDBLCLK:
      if (ctl_state(hwnd)) procs.click(hwnd, msg, lp);
      return 0;
    default:
      return pl::DefWindowProc(hwnd, msg, wp, lp);
  }
}
