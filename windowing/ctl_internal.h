// ctl_internal: what the custom controls' sources share.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "graphics/geo.h"
#include "platform/types.h"
#include "platform/win_types.h"

// The state block in the first window long; 0 before WM_CREATE.
MmHandle ctl_state(pl::HWND control);
// A new zero-filled state block of size bytes, kept in the window long.
MmHandle ctl_state_create(pl::HWND control, uint32_t size);
void ctl_state_release(pl::HWND control);
template <class T>
T* ctl_data(pl::HWND control) {
  return mm_deref_as<T>(ctl_state(control), 1);
}

// The inside of a cell: from one pixel in from its grid lines, right and bottom edges excluded.
pl::RECT ctl_cell_inside(int cell, int rows, int cell_width, int cell_height);
// The cell under a client point of a grid, -1 outside it.
int ctl_cell_at(pl::POINT p, int columns, int rows, int cell_width, int cell_height);
// Sizes the control to a grid plus one pixel, keeping its place.
void ctl_size_to_grid(pl::HWND control, int grid_width, int grid_height);
// A client rectangle of a control in its dialog's world coordinates.
void ctl_rect_in_dialog(pl::HWND control, const pl::RECT& r, GeoRect* out);
uint16_t ctl_id(pl::HWND control);
// 0 click, 1 double click.
uint16_t ctl_click_action(pl::UINT msg);

// The procedure of a grid control (PALETTE, CASIER): its state made at
// WM_CREATE and released at WM_DESTROY, its painting, and its clicks.
struct CtlGridProcs {
  void (*create)(pl::HWND control);
  void (*paint)(pl::HWND control);
  void (*click)(pl::HWND control, pl::UINT msg, pl::LPARAM lp);
};
pl::LRESULT ctl_grid_proc(const CtlGridProcs& procs, pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp);
