// PALETTE: a grid of tool pictures with a primary and a secondary selection.

#include <cstdio>
#include <cstring>

#include "foundation/app.h"
#include "platform/bitmap.h"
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

// Draws a grid of tool pictures, marks up to two of its cells by inverting them, and reports
// clicks to the parent dialog as FM_PALETTE events. The window text gives the tools and the grid
// at creation; the state and its cells then live in one block tied to the window. A click changes
// no selection: the dialog gets the event and moves the marks itself through ctl_palette_select.
// Tools are named by number outside and turned into cell indexes here, with -1 for no cell and
// tool 0 for an empty one.
constexpr int16_t kNone = -1;
constexpr int kTextMax = 64;
constexpr pl::COLORREF kGreyedFill = pl::RGB(192, 192, 192);

// How a cell is marked: by the primary selection, the secondary, or not.
enum Mark { kUnmarked, kPrimaryMark, kSecondaryMark };

CtlPaletteState* state(pl::HWND control) { return ctl_data<CtlPaletteState>(control); }
// The cells lie straight after the state in the same block, so a pointer to them is good only as
// long as the state pointer it came from.
CtlPaletteCell* cells(CtlPaletteState* s) { return reinterpret_cast<CtlPaletteCell*>(s + 1); }

Mark mark_of(const CtlPaletteState* s, int cell) {
  // Without this test, no cell (-1) would equal a selection that is also -1 and count as marked.
  if (cell < 0) return kUnmarked;
  // A cell that is both selections shows the primary mark.
  if (cell == s->primary) return kPrimaryMark;
  return cell == s->secondary ? kSecondaryMark : kUnmarked;
}

// Inverts a cell's mark; inverting it again takes it away.
void invert_mark(pl::HDC dc, const CtlPaletteState* s, int cell, Mark mark) {
  if (mark == kUnmarked) return;
  pl::RECT r = ctl_cell_inside(cell, s->rows, s->cell_width, s->cell_height);
  pl::InvertRect(dc, &r);
  // The second inversion restores the inner part, so the secondary mark is a frame one pixel wide
  // where the primary fills the cell.
  if (mark == kSecondaryMark) {
    pl::InflateRect(&r, -1, -1);
    pl::InvertRect(dc, &r);
  }
}

void create(pl::HWND hwnd) {
  char text[kTextMax] = {};
  pl::GetWindowText(hwnd, text, sizeof text);
  // Numbers missing from the text stay 0, so an empty text gives one cell without a tool.
  int first = 0, count = 0, rows = 0, columns = 0;
  std::sscanf(text, "%d %d %d %d", &first, &count, &rows, &columns);
  // The largest product let through is 32767 / 16 = 2047 cells; beyond it the grid becomes a
  // single cell.
  if (rows < 1 || columns < 1 || rows * columns > INT16_MAX / 16) rows = columns = 1;
  // For example, "100 5 2 3" puts tools 100 to 104 in a grid of 2 rows and 3 columns. The sixth
  // cell keeps the zeros of the new block and so stays empty.
  if (count < 0 || count > rows * columns) count = rows * columns;
  ctl_state_create(hwnd, sizeof(CtlPaletteState) + sizeof(CtlPaletteCell) * rows * columns);
  CtlPaletteState* s = state(hwnd);
  s->columns = static_cast<int16_t>(columns);
  s->rows = static_cast<int16_t>(rows);
  // Pictures are half the system cursor size, rounded up: a 32 pixel cursor gives a picture of 16,
  // margins of 4 and cells of 24.
  s->picture_width = static_cast<int16_t>((pl::GetSystemMetrics(pl::SM_CXCURSOR) + 1) / 2);
  s->picture_height = static_cast<int16_t>((pl::GetSystemMetrics(pl::SM_CYCURSOR) + 1) / 2);
  s->x_margin = static_cast<int16_t>(s->picture_width / 4);
  s->y_margin = static_cast<int16_t>(s->picture_height / 4);
  s->cell_width = static_cast<int16_t>(s->picture_width + 2 * s->x_margin);
  s->cell_height = static_cast<int16_t>(s->picture_height + 2 * s->y_margin);
  s->grid_width = static_cast<int16_t>(s->cell_width * columns);
  s->grid_height = static_cast<int16_t>(s->cell_height * rows);
  s->primary = s->secondary = s->remembered = kNone;
  for (int i = 0; i < count; ++i) {
    auto tool = static_cast<uint16_t>(first + i);
    pl::HCURSOR cursor = pl::LoadCursor(app_instance(), pl::MAKEINTRESOURCE(tool));
    // The pointer is taken again after LoadCursor rather than kept across the call.
    s = state(hwnd);
    cells(s)[i] = CtlPaletteCell{tool, 0, cursor};
  }
  ctl_size_to_grid(hwnd, s->grid_width, s->grid_height);
}

void draw_picture(pl::HDC dc, const CtlPaletteState* s, int cell, const CtlPaletteCell& c) {
  pl::RECT inside = ctl_cell_inside(cell, s->rows, s->cell_width, s->cell_height);
  // The inside starts one pixel in from the grid lines, so taking 1 off measures the margin from
  // the line itself.
  int x = inside.left - 1 + s->x_margin, y = inside.top - 1 + s->y_margin;
  pl::HBITMAP picture;
  win_cursor_bitmap(&picture, c.cursor);
  pl::HDC memory = pl::CreateCompatibleDC(dc);
  pl::HGDIOBJ old = pl::SelectObject(memory, picture);
  uint32_t rop = pl::SRCCOPY;
  // SRCPAINT combines picture and grey with OR: white stays white, while black takes the grey,
  // which leaves a faded picture.
  if (c.flags & CTL_PALETTE_GREYED) {
    pl::HBRUSH grey = pl::CreateSolidBrush(kGreyedFill);
    pl::FillRect(dc, &inside, grey);
    pl::DeleteObject(grey);
    rop = pl::SRCPAINT;
  }
  pl::BitBlt(dc, x, y, s->picture_width, s->picture_height, memory, 0, 0, rop);
  // A bitmap can't be deleted while it is selected in a device context, so the old one goes back
  // first. The picture made for this drawing is released here.
  pl::SelectObject(memory, old);
  pl::DeleteDC(memory);
  pl::DeleteObject(picture);
}

void paint(pl::HWND hwnd) {
  pl::PAINTSTRUCT ps;
  pl::HDC dc = pl::BeginPaint(hwnd, &ps);
  CtlPaletteState* s = state(hwnd);
  if (s && dc) {
    ctl_draw_grid(dc, s->columns, s->rows, s->cell_width, s->cell_height);
    for (int i = 0, n = s->columns * s->rows; i < n; ++i)
      if (cells(s)[i].tool && cells(s)[i].cursor) draw_picture(dc, s, i, cells(s)[i]);
    // Marks invert what is already on screen, so they come after the pictures, which would
    // otherwise paint over them.
    invert_mark(dc, s, s->primary, kPrimaryMark);
    if (s->secondary != s->primary) invert_mark(dc, s, s->secondary, kSecondaryMark);
  }
  // EndPaint is reached even without a state, since an unfinished paint would leave the window
  // asking for another.
  pl::EndPaint(hwnd, &ps);
}

void click(pl::HWND hwnd, pl::UINT msg, pl::LPARAM lp) {
  CtlPaletteState* s = state(hwnd);
  int cell = ctl_cell_at(pl::lparam_point(lp), s->columns, s->rows, s->cell_width, s->cell_height);
  if (cell < 0) return;
  // The cell is copied, so the event doesn't depend on the state block once other windows have
  // been activated.
  CtlPaletteCell c = cells(s)[cell];
  if (!c.tool || (c.flags & CTL_PALETTE_GREYED)) return;
  pl::HWND dialog = pl::GetParent(hwnd);
  WinKind kind = 0;
  win_get_kind(dialog, &kind);
  // A click in a floating palette hands activation back to the frame before the dialog hears of
  // the tool.
  if (kind == WIN_KIND_FLOATING && win_frame()) pl::SetActiveWindow(win_frame());
  WinEvent e = win_event(FM_PALETTE);
  e.palette.item = ctl_id(hwnd);
  e.palette.action = ctl_click_action(msg);
  e.palette.etat = win_key_state();
  e.palette.no_curs = c.tool;
  e.palette.curseur = c.cursor;
  e.palette.info = nullptr;
  win_send(dialog, &e);
}

// The palette control of a dialog, and the cell of a tool (CTL_E_NO_TOOL when none holds it).
pl::HWND palette(pl::HWND dialog, uint16_t id) { return dlg_item(dialog, id); }

int cell_of(pl::HWND control, uint16_t tool) {
  CtlPaletteState* s = state(control);
  // The first match wins. Tool 0 would match the first empty cell, so ctl_palette_select handles 0
  // before calling this.
  for (int i = 0, n = s->columns * s->rows; i < n; ++i)
    if (cells(s)[i].tool == tool) return i;
  err_raise(CTL_E_NO_TOOL);
}

}  // namespace

pl::LRESULT PROCPALETTE(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  static constexpr CtlGridProcs kProcs{create, paint, click};
  return ctl_grid_proc(kProcs, hwnd, msg, wp, lp);
}

void ctl_palette_get_tool(pl::HWND dialog, uint16_t id, uint16_t which, uint16_t* tool) {
  CtlPaletteState* s = state(palette(dialog, id));
  // Any value of which other than the two selections reads the remembered cell, the previous
  // primary.
  int16_t cell = which == CTL_PRIMARY ? s->primary : which == CTL_SECONDARY ? s->secondary : s->remembered;
  *tool = cell < 0 ? 0 : cells(s)[cell].tool;
}

void ctl_palette_select(pl::HWND dialog, uint16_t id, uint16_t which, uint16_t tool) {
  pl::HWND control = palette(dialog, id);
  // Tool 0 clears the selection. An unknown tool raises here, before anything has changed.
  int16_t cell = tool ? static_cast<int16_t>(cell_of(control, tool)) : kNone;
  CtlPaletteState* s = state(control);
  if (which != CTL_PRIMARY && which != CTL_SECONDARY) {
    s->remembered = cell;
    return;
  }
  int16_t& moved = which == CTL_PRIMARY ? s->primary : s->secondary;
  int16_t old = moved;
  // Both marks are read before the selection moves, because they say what is on screen now. With
  // primary 2 and secondary 5, making 5 primary takes the primary mark off 2, then swaps the frame
  // on 5 for a full inversion.
  Mark old_before = mark_of(s, old), new_before = mark_of(s, cell);
  if (which == CTL_PRIMARY) s->remembered = old;
  moved = cell;
  pl::HDC dc = pl::GetDC(control);
  if (!dc) return;
  // Each affected cell loses the mark it showed and takes the one it has now.
  invert_mark(dc, s, old, old_before);
  invert_mark(dc, s, old, mark_of(s, old));
  // When the cell doesn't change, the pair above already cancels out and a second pair isn't
  // needed.
  if (cell != old) {
    invert_mark(dc, s, cell, new_before);
    invert_mark(dc, s, cell, mark_of(s, cell));
  }
  pl::ReleaseDC(control, dc);
}

void ctl_palette_get_cursor(pl::HWND dialog, uint16_t id, uint16_t tool, pl::HCURSOR* out) {
  pl::HWND control = palette(dialog, id);
  *out = cells(state(control))[cell_of(control, tool)].cursor;
}

void ctl_palette_set_cursor(pl::HWND dialog, uint16_t id, uint16_t tool, pl::HCURSOR cursor) {
  pl::HWND control = palette(dialog, id);
  cells(state(control))[cell_of(control, tool)].cursor = cursor;
  pl::InvalidateRect(control, nullptr, 1);
}

void ctl_palette_enable_tool(pl::HWND dialog, uint16_t id, uint16_t tool, bool enable) {
  pl::HWND control = palette(dialog, id);
  CtlPaletteCell& c = cells(state(control))[cell_of(control, tool)];
  uint16_t flags = enable ? c.flags & ~CTL_PALETTE_GREYED : c.flags | CTL_PALETTE_GREYED;
  // Nothing is repainted when the tool already has the wanted state, which avoids flicker.
  if (flags == c.flags) return;
  c.flags = flags;
  pl::InvalidateRect(control, nullptr, 1);
}
