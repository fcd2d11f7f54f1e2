// gdi_internal: what the window layer needs of the GDI to give windows DCs.
//
// The window manager owns the geometry of windows; the GDI owns pixels. A
// window's DC is a screen DC with a device origin (the top-left corner of
// what it draws on, the client area or the whole window, in screen pixels)
// and a visible region (screen pixels: the part of that area not covered by
// other windows, already clipped to the screen). Nothing drawn through the DC
// ever lands outside its visible region, whatever the DC's own clip region,
// mapping mode or raster operation. GetDC and BeginPaint make one with
// screen_dc_open (or reuse a window's own DC, moving it with
// screen_dc_set_area when windows change), ReleaseDC and EndPaint free it with
// DeleteDC. screen_fill paints the background of areas the window manager
// uncovers, and screen_copy moves pixels for scrolling. All of these take
// screen pixels and raise nothing. This interface is kept small and stable.
#pragma once

#include "platform/gdi.h"
#include "platform/region.h"

namespace pl {

// A screen DC in its default state (stock black pen, white brush, system
// font, MM_TEXT, no clip region of its own): device point (0, 0) is screen
// pixel (x, y); it draws only inside `visible`. 0 when the DC table is full.
HDC screen_dc_open(int x, int y, const Region& visible);

// Moves a screen DC and gives it a new visible region, keeping its state.
// FALSE when dc is not a screen DC.
BOOL screen_dc_set_area(HDC dc, int x, int y, const Region& visible);

// Paints `area` of the screen in one colour (no DC involved).
void screen_fill(const Region& area, COLORREF colour);

// Copies the pixels of `from` to `from` moved by (dx, dy), writing only
// inside `clip`; the pixels left behind are unchanged.
void screen_copy(const RECT& from, int dx, int dy, const Region& clip);

}  // namespace pl
