// ctl: the program's own controls inside dialog templates: POPUP (a labelled
// button that opens a menu beside itself), PALETTE (a grid of tool pictures
// with a primary and a secondary selection), SURFACE (a grid on which the
// user drags out a number of columns and rows) and CASIER (a grid of cells
// that the dialog's handler draws and hears clicks on).
//
// Each control keeps a state block (MmHandle) in its first window long; its
// procedure (PROCPOPUP, PROCPALETTE, PROCSURFACE, PROCCASIER) runs it and
// tells the dialog's handler what the user did with FM_POPUP, FM_PALETTE,
// FM_SURFACE, FM_CASIER_DESSINE and FM_CASIER_ACTION; the calls below change
// it, each addressed by (dialog, control id) and raising DLG_E_NO_CONTROL for
// a missing control. Sizes are pixels; a grid of c columns of width w is
// c x w + 1 pixels wide so that its last line shows, and the inside of a cell
// leaves out its grid lines. Cells are numbered column by column
// (cell = row + column x rows). Marks (the palette's selections, the
// surface's choice) are drawn by inversion, so drawing one twice removes it.
// Start with PROCPALETTE.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "platform/types.h"
#include "platform/win_types.h"

// Error codes.
constexpr ErrCode CTL_E_NO_TOOL = 2159;  // no PALETTE cell holds the tool

// Which selection or choice a call means.
constexpr uint16_t CTL_PRIMARY = 1, CTL_SECONDARY = 2, CTL_REMEMBERED = 0;
constexpr uint16_t CTL_SURFACE_CURRENT = 2, CTL_SURFACE_MINIMUM = 1;
constexpr uint16_t CTL_POPUP_CHECK = 2;          // ctl_popup_set_menu: mark the checked item
constexpr uint16_t CTL_PALETTE_GREYED = 1;       // cell flags
constexpr uint32_t CTL_CASIER_LINES = 10000;     // a CASIER's number from this up draws grid lines
constexpr uint32_t CTL_CASIER_ROW_FACTOR = 100;  // columns + 100 x rows

// The state blocks.
struct CtlPopupState {
  pl::HMENU menu;       // 0 none
  int16_t checked;      // checked item id, -1 none
  uint16_t length;      // of the text that follows
  uint16_t width;       // pixels of the drawn part (label and arrow)
  // then the text, not terminated
};
struct CtlPaletteCell {
  uint16_t tool;        // 0 empty
  uint16_t flags;       // CTL_PALETTE_GREYED
  pl::HCURSOR cursor;   // the picture
};
struct CtlPaletteState {
  int16_t columns, rows, cell_width, cell_height, grid_width, grid_height;
  int16_t picture_width, picture_height, x_margin, y_margin;
  int16_t primary, secondary, remembered;  // cells, -1 none
  // then columns x rows CtlPaletteCell
};
struct CtlSurfaceState {
  int16_t max_columns, max_rows;  // 0 columns: not set up yet
  int16_t cell_width, cell_height, grid_width, grid_height;
  int16_t min_columns, min_rows, columns, rows;
};
struct CtlCasierState {
  int16_t columns, rows, cell_width, cell_height, grid_width, grid_height, lines;
};

// The procedures of the classes "POPUP", "PALETTE", "SURFACE" and "CASIER".
pl::LRESULT PROCPOPUP(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT PROCPALETTE(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT PROCSURFACE(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
pl::LRESULT PROCCASIER(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);

// Grid lines at 0, cell width, 2 x cell width ... across and down.
void ctl_draw_grid(pl::HDC dc, int columns, int rows, int cell_width, int cell_height);

// POPUP. A control of another class (a template's placeholder push button)
// is first replaced by a POPUP control with its id, place and size. The menu
// it had is destroyed; menu null attaches none. Memory errors.
void ctl_popup_set_menu(pl::HWND dialog, uint16_t id, uint16_t mode, const pl::HMENU* menu, const char* text,
                        int16_t checked);
void ctl_popup_get_menu(pl::HWND dialog, uint16_t id, pl::HMENU* out);
// The pixels a POPUP control must be wide to show that text and its arrow
// whole; a narrower one cuts the text.
int ctl_popup_width(const char* text);
void ctl_popup_check_item(pl::HWND dialog, uint16_t id, int16_t item);  // -1: none

// PALETTE; a tool that no cell holds raises CTL_E_NO_TOOL.
void ctl_palette_get_tool(pl::HWND dialog, uint16_t id, uint16_t which, uint16_t* tool);  // 0 none
void ctl_palette_select(pl::HWND dialog, uint16_t id, uint16_t which, uint16_t tool);    // tool 0: none
void ctl_palette_get_cursor(pl::HWND dialog, uint16_t id, uint16_t tool, pl::HCURSOR* out);
void ctl_palette_set_cursor(pl::HWND dialog, uint16_t id, uint16_t tool, pl::HCURSOR cursor);
void ctl_palette_enable_tool(pl::HWND dialog, uint16_t id, uint16_t tool, bool enable);

// SURFACE: sizes in world units; counts as (columns, rows).
void ctl_surface_setup(pl::HWND dialog, uint16_t id, GeoPoint page, GeoPoint minimum, GeoPoint current,
                       GeoPoint total);
void ctl_surface_get(pl::HWND dialog, uint16_t id, uint16_t which, GeoPoint* out);
void ctl_surface_set(pl::HWND dialog, uint16_t id, uint16_t which, GeoPoint counts);

// CASIER: rows and columns change only when nonzero; cell size in world units or null.
void ctl_casier_setup(pl::HWND dialog, uint16_t id, int16_t rows, int16_t columns, const GeoPoint* cell_size,
                      bool lines);
void ctl_casier_cell_rect(pl::HWND dialog, uint16_t id, uint16_t cell, GeoRect* out);  // in the dialog's world
