// CASIER: a grid of cells drawn and clicked through the dialog's handler.

#include <cstdlib>
#include <cstring>

#include "platform/gdi.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "windowing/ctl.h"
#include "windowing/ctl_internal.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/win.h"

namespace {

constexpr int kTextMax = 16;
constexpr int kCellBorder = 2;  // a cell given in world units is that many pixels larger

CtlCasierState* state(pl::HWND control) { return ctl_data<CtlCasierState>(control); }

// Cell sizes that share the client area out, one pixel kept for the last line.
void fit_cells(pl::HWND control, CtlCasierState* s) {
  pl::RECT client;
  pl::GetClientRect(control, &client);
  // Division rounds down: a client 104 pixels wide with 5 columns gives cells of 103 / 5 = 20. A
  // count of zero gives size 0 instead of a division by zero.
  s->cell_width = static_cast<int16_t>(s->columns > 0 ? (client.right - 1) / s->columns : 0);
  s->cell_height = static_cast<int16_t>(s->rows > 0 ? (client.bottom - 1) / s->rows : 0);
}

void resize(pl::HWND control, CtlCasierState* s) {
  s->grid_width = static_cast<int16_t>(s->cell_width * s->columns);
  s->grid_height = static_cast<int16_t>(s->cell_height * s->rows);
  // Takes up what the rounding left over: 5 cells of 20 shrink a 104 pixel control to 101.
  ctl_size_to_grid(control, s->grid_width, s->grid_height);
}

// The template's text is a number: columns + 100 x rows, + 10000 for grid lines.
void create(pl::HWND hwnd) {
  char text[kTextMax] = {};
  pl::GetWindowText(hwnd, text, sizeof text);
  // A leading # is skipped, and text that is not a number counts as 0, an empty grid. For 10305,
  // lines is set and the remaining 305 gives 5 columns and 3 rows.
  long n = std::strtol(text[0] == '#' ? text + 1 : text, nullptr, 10);
  if (n < 0) n = 0;
  ctl_state_create(hwnd, sizeof(CtlCasierState));
  CtlCasierState* s = state(hwnd);
  s->lines = n >= static_cast<long>(CTL_CASIER_LINES);
  long m = n % CTL_CASIER_LINES;
  s->columns = static_cast<int16_t>(m % CTL_CASIER_ROW_FACTOR);
  s->rows = static_cast<int16_t>(m / CTL_CASIER_ROW_FACTOR);
  fit_cells(hwnd, s);
  resize(hwnd, s);
}

void paint(pl::HWND hwnd) {
  pl::PAINTSTRUCT ps;
  pl::HDC dc = pl::BeginPaint(hwnd, &ps);
  // Kept for the loop below, which draws the cells after EndPaint through the dialog's port rather
  // than the control's own paint DC.
  pl::RECT update = ps.rcPaint;
  // A copy, so a handler that calls ctl_casier_setup while it draws a cell does not change the
  // sizes this loop is using.
  CtlCasierState s = *state(hwnd);
  if (dc && s.lines) ctl_draw_grid(dc, s.columns, s.rows, s.cell_width, s.cell_height);
  pl::EndPaint(hwnd, &ps);
  pl::HWND dialog = pl::GetParent(hwnd);
  MmHandle port;
  win_get_port(dialog, &port);
  win_select_port_dc(port);
  pl::HDC dialog_dc = gp_port_data(port)->dc;
  for (int cell = 0, n = s.columns * s.rows; cell < n; ++cell) {
    pl::RECT inside = ctl_cell_inside(cell, s.rows, s.cell_width, s.cell_height);
    pl::RECT meet;
    // Cells outside the update area are neither cleared nor sent to the handler.
    if (!pl::IntersectRect(&meet, &inside, &update)) continue;
    pl::POINT c[2] = {{inside.left, inside.top}, {inside.right, inside.bottom}};
    pl::MapWindowPoints(hwnd, dialog, c, 2);
    pl::RECT in_dialog{c[0].x, c[0].y, c[1].x, c[1].y};
    // Each cell is cleared to white first, so the handler draws on a clean ground and need not
    // erase.
    if (dialog_dc) pl::FillRect(dialog_dc, &in_dialog, static_cast<pl::HBRUSH>(pl::GetStockObject(pl::WHITE_BRUSH)));
    WinEvent e = win_event(FM_CASIER_DESSINE);
    e.casier_dessine.item = ctl_id(hwnd);
    e.casier_dessine.casier = static_cast<uint16_t>(cell);
    GeoRect world;
    // Given in the dialog's world units, because the handler draws with the dialog's port.
    ctl_rect_in_dialog(hwnd, inside, &world);
    std::memcpy(&e.casier_dessine.rect, &world, sizeof world);
    win_send(dialog, &e);
  }
}

void click(pl::HWND hwnd, pl::UINT msg, pl::LPARAM lp) {
  const CtlCasierState* s = state(hwnd);
  int cell = ctl_cell_at(pl::lparam_point(lp), s->columns, s->rows, s->cell_width, s->cell_height);
  // The last grid line belongs to no cell: with 5 columns of 20, x = 100 gives column 5 and the
  // click is dropped.
  if (cell < 0) return;
  WinEvent e = win_event(FM_CASIER_ACTION);
  e.casier_action.item = ctl_id(hwnd);
  e.casier_action.action = ctl_click_action(msg);
  e.casier_action.casier = static_cast<uint16_t>(cell);
  e.casier_action.etat = win_key_state();
  GeoRect world;
  ctl_rect_in_dialog(hwnd, ctl_cell_inside(cell, s->rows, s->cell_width, s->cell_height), &world);
  std::memcpy(&e.casier_action.rect, &world, sizeof world);
  win_send(pl::GetParent(hwnd), &e);
}

}  // namespace

pl::LRESULT PROCCASIER(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  static constexpr CtlGridProcs kProcs{create, paint, click};
  return ctl_grid_proc(kProcs, hwnd, msg, wp, lp);
}

// The control must already have its state block. Counts are set before the sizes, since fit_cells
// divides the present client area by the new counts.
void ctl_casier_setup(pl::HWND dialog, uint16_t id, int16_t rows, int16_t columns, const GeoPoint* cell_size,
                      bool lines) {
  pl::HWND control = dlg_item(dialog, id);
  CtlCasierState* s = state(control);
  if (rows > 0) s->rows = rows;
  if (columns > 0) s->columns = columns;
  s->lines = lines;
  if (cell_size) {
    s->cell_width = static_cast<int16_t>(gp_fixmul(cell_size->x, gp_screen.px_per_hu_x) + kCellBorder);
    s->cell_height = static_cast<int16_t>(gp_fixmul(cell_size->y, gp_screen.px_per_hu_y) + kCellBorder);
  } else {
    fit_cells(control, s);
  }
  resize(control, s);
  // The whole control is redrawn, because a change of counts or lines can leave its size the same.
  pl::InvalidateRect(control, nullptr, 1);
}

void ctl_casier_cell_rect(pl::HWND dialog, uint16_t id, uint16_t cell, GeoRect* out) {
  pl::HWND control = dlg_item(dialog, id);
  const CtlCasierState* s = state(control);
  // The same rectangle that FM_CASIER_DESSINE and FM_CASIER_ACTION carry for this cell, so a
  // handler can redraw one cell outside a paint.
  ctl_rect_in_dialog(control, ctl_cell_inside(cell, s->rows, s->cell_width, s->cell_height), out);
}
