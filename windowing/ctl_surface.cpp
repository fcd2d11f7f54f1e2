// SURFACE: a grid on which the user drags out a number of columns and rows.

#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/ctl.h"
#include "windowing/ctl_internal.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/win.h"

namespace {

// Lets the user drag over a grid to choose a number of columns and rows, shown as an inverted
// block from the top left corner. ctl_surface_setup must run first: until it gives a grid,
// max_columns is 0, and painting and dragging do nothing. Mouse messages become counts in track,
// which asks the dialog through an FM_SURFACE event and takes the new choice only if the answer is
// 0. The state block holds the limits, the choice and the cell size.
CtlSurfaceState* state(pl::HWND control) { return ctl_data<CtlSurfaceState>(control); }

// The choice shown inverted: from (1, 1) to the corner of its last cell.
void invert_choice(pl::HDC dc, const CtlSurfaceState* s, int columns, int rows) {
  // Right and bottom edges are excluded: 3 columns of 20 pixels invert 1 to 59 and leave the grid
  // line at 60 alone.
  pl::RECT r = pl::make_rect(1, 1, columns * s->cell_width, rows * s->cell_height);
  pl::InvertRect(dc, &r);
}

void paint(pl::HWND hwnd) {
  pl::PAINTSTRUCT ps;
  pl::HDC dc = pl::BeginPaint(hwnd, &ps);
  CtlSurfaceState* s = state(hwnd);
  if (dc && s && s->max_columns > 0) {
    ctl_draw_grid(dc, s->max_columns, s->max_rows, s->cell_width, s->cell_height);
    invert_choice(dc, s, s->columns, s->rows);
  }
  pl::EndPaint(hwnd, &ps);
}

// A cell count under a pixel position, within its limits.
int16_t count_at(int pixels, int cell, int16_t minimum, int16_t maximum) {
  // The cell touched counts as chosen: pixel 45 with cells of 20 gives 45 / 20 + 1 = 3. Cells of
  // no width give the minimum rather than a division by zero.
  int n = cell > 0 ? pixels / cell + 1 : minimum;
  // Division rounds towards zero, so -5 would otherwise count as the first cell.
  if (pixels < 0) n = minimum;
  // Clamping needs ordered bounds; if the maximum is below the minimum, the minimum wins.
  return static_cast<int16_t>(std::clamp<int>(n, minimum, std::max(minimum, maximum)));
}

void track(pl::HWND hwnd, pl::LPARAM lp) {
  CtlSurfaceState* s = state(hwnd);
  if (s->max_columns <= 0) return;
  pl::POINT p = pl::lparam_point(lp);
  int16_t columns = count_at(p.x, s->cell_width, s->min_columns, s->max_columns);
  int16_t rows = count_at(p.y, s->cell_height, s->min_rows, s->max_rows);
  // Movement within the same cell sends no event.
  if (columns == s->columns && rows == s->rows) return;
  WinEvent e = win_event(FM_SURFACE);
  e.surface.item = ctl_id(hwnd);
  GeoPoint counts{columns, rows};
  // The event carries both counts as one GeoPoint, columns in x and rows in y.
  std::memcpy(&e.surface.nb_page, &counts, sizeof counts);
  // Any answer but 0 refuses the choice, and the old one stays shown and stored.
  if (win_send(pl::GetParent(hwnd), &e) != 0) return;
  s = state(hwnd);
  pl::HDC dc = pl::GetDC(hwnd);
  if (dc) {
    // Inverting the old choice again removes it, so the stored counts may change only after this.
    invert_choice(dc, s, s->columns, s->rows);
    invert_choice(dc, s, columns, rows);
    pl::ReleaseDC(hwnd, dc);
  }
  s->columns = columns;
  s->rows = rows;
}

}  // namespace

pl::LRESULT PROCSURFACE(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CREATE:
      ctl_state_create(hwnd, sizeof(CtlSurfaceState));
      return 0;
    case pl::WM_DESTROY:
      ctl_state_release(hwnd);
      return 0;
    case pl::WM_PAINT:
      paint(hwnd);
      return 0;
    case pl::WM_LBUTTONDOWN:
    case pl::WM_LBUTTONDBLCLK:
      pl::SetFocus(hwnd);
      // With the mouse captured, the drag goes on outside the control, where count_at holds the
      // counts within their limits.
      pl::SetCapture(hwnd);
      track(hwnd, lp);
      return 0;
    case pl::WM_MOUSEMOVE:
      if (pl::GetCapture() == hwnd) track(hwnd, lp);
      return 0;
    case pl::WM_LBUTTONUP:
      if (pl::GetCapture() == hwnd) {
        // The release point is tracked too, as it may differ from the last move.
        track(hwnd, lp);
        pl::ReleaseCapture();
      }
      return 0;
    default:
      return pl::DefWindowProc(hwnd, msg, wp, lp);
  }
}

void ctl_surface_setup(pl::HWND dialog, uint16_t id, GeoPoint page, GeoPoint minimum, GeoPoint current,
                       GeoPoint total) {
  pl::HWND control = dlg_item(dialog, id);
  CtlSurfaceState* s = state(control);
  // A page of no size holds no grid: the surface stays not set up.
  auto fit = [](int32_t whole, int32_t part) {
    // Only whole pages count: a total of 1000 over pages of 300 gives 3.
    return static_cast<int16_t>(part > 0 ? std::clamp<int32_t>(whole / part, 0, INT16_MAX) : 0);
  };
  s->max_columns = fit(total.x, page.x);
  s->max_rows = fit(total.y, page.y);
  s->min_columns = static_cast<int16_t>(minimum.x);
  s->min_rows = static_cast<int16_t>(minimum.y);
  // The starting choice is stored as given, without being held to the limits.
  s->columns = static_cast<int16_t>(current.x);
  s->rows = static_cast<int16_t>(current.y);
  pl::RECT client;
  pl::GetClientRect(control, &client);
  // One pixel is kept back for the closing grid line: a client width of 101 with 5 columns gives
  // cells of 20.
  s->cell_width = s->max_columns > 0 ? static_cast<int16_t>((client.right - 1) / s->max_columns) : 0;
  s->cell_height = s->max_rows > 0 ? static_cast<int16_t>((client.bottom - 1) / s->max_rows) : 0;
  s->grid_width = static_cast<int16_t>(s->cell_width * s->max_columns);
  s->grid_height = static_cast<int16_t>(s->cell_height * s->max_rows);
  // Paint and track test only the columns, so a grid without rows must have none either.
  if (s->max_rows <= 0) s->max_columns = 0;
  pl::InvalidateRect(control, nullptr, 1);
}

void ctl_surface_get(pl::HWND dialog, uint16_t id, uint16_t which, GeoPoint* out) {
  CtlSurfaceState* s = state(dlg_item(dialog, id));
  *out = which == CTL_SURFACE_CURRENT ? GeoPoint{s->columns, s->rows} : GeoPoint{s->min_columns, s->min_rows};
}

void ctl_surface_set(pl::HWND dialog, uint16_t id, uint16_t which, GeoPoint counts) {
  pl::HWND control = dlg_item(dialog, id);
  CtlSurfaceState* s = state(control);
  // The current choice is set without an event to the dialog or a check against the limits. A new
  // minimum isn't drawn, so it needs no repaint and first shows its effect in the next drag.
  if (which == CTL_SURFACE_CURRENT) {
    s->columns = static_cast<int16_t>(counts.x);
    s->rows = static_cast<int16_t>(counts.y);
    pl::InvalidateRect(control, nullptr, 1);
  } else {
    s->min_columns = static_cast<int16_t>(counts.x);
    s->min_rows = static_cast<int16_t>(counts.y);
  }
}
