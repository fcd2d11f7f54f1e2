// track: the interactive loops that run inside a handler: the mouse tracking
// loop with which a document window follows a drag while scrolling by itself
// at its edges, the right-button drag of list rows (to reorder them or to
// drop them on a document window), and the in-place text editor laid over a
// document window.
//
// Each loop holds the mouse capture while it runs and gives it back, with its
// timer killed and the cursor restored, however it ends, also when an error
// passes through it. The tracker hears the phases in order: 16 start, then
// for each mouse message (buttons + 1) before the point moves while the
// window is not scrolling by itself, (buttons + 2) once the point moved
// inside the window, (button + 4) for a button event, 256 for Escape, and 80
// at the end; buttons are the last button bits (64 down, 32 up, 128 double
// click; 64 before any). Auto-scrolling uses timer 1 of the window: 250 ms,
// then 150 ms; while it runs the window's painting waits until more than
// three quarters of the client area has scrolled or a tick scrolled nothing.
// The list drag uses timer 1 of the list at 100 ms. Start with
// win_track_mouse.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "platform/types.h"
#include "windowing/rap_loops.h"
#include "windowing/win.h"

// Error codes.
constexpr ErrCode DLG_E_INPLACE_OPEN = 2161;    // an editor is open already
constexpr ErrCode DLG_E_INPLACE_CLOSED = 2162;  // no editor is open
constexpr ErrCode DLG_E_INPLACE_NO_FONT = 2163; // no editor to give the font

// Phases.
constexpr uint16_t WIN_TRACK_BEFORE_MOVE = 1, WIN_TRACK_MOVED = 2, WIN_TRACK_BUTTON = 4,
                   WIN_TRACK_START = 16, WIN_TRACK_UP = 32, WIN_TRACK_DOWN = 64, WIN_TRACK_END = 80,
                   WIN_TRACK_DOUBLE = 128, WIN_TRACK_ESCAPE = 256;
// Edge flags of the tracking loop.
constexpr uint16_t WIN_EDGE_VERTICAL = 1, WIN_EDGE_BOTTOM = 2, WIN_EDGE_HORIZONTAL = 4, WIN_EDGE_RIGHT = 8;
// Timers.
constexpr uint16_t WIN_TRACK_TIMER = 1;
constexpr uint32_t WIN_TRACK_FIRST_MS = 250, WIN_TRACK_NEXT_MS = 150, WIN_LIST_DRAG_MS = 100;

// Mouse tracking. *point is the last world point the pointer had inside the
// window. Raises what the tracker and the window's handler raise.
void win_track_mouse(pl::HWND window, GeoPoint* point, WinTracker tracker, void* data);
int16_t win_call_tracker(WinTracker tracker, uint16_t phase, void* data, const GeoPoint* point);

// The list drag, started by the list procedure after an accepted
// FM_LISTE_DEPL_DEBUT: answers the dialog's answer to the final event, or 0.
int16_t dlg_list_drag(pl::HWND list, const WinEvent* start);

// The in-place editor: edit control WIN_EDITOR_ID of a document window.
// Opens it over rect (world) or, without one, at point one line high and 16
// widest characters wide; text 0 starts it empty. Raises 2161 when one is open.
void dlg_inplace_begin(pl::HWND window, MmHandle text, const GpFontSpec& spec, const GeoRect* rect, GeoPoint point);
// Reads its text (flags 1: into *text, resized; else a new block), its font
// and its text rectangle in world units; raises 2162 when none is open.
void dlg_inplace_end(pl::HWND window, uint16_t flags, MmHandle* text, GpFontSpec* spec, GeoRect* rect);
void dlg_inplace_close(pl::HWND window);  // nothing when none is open
bool dlg_inplace_is_open(pl::HWND window);
void dlg_inplace_set_font(pl::HWND window, const GpFontSpec& spec);  // 2163 when none is open
void dlg_inplace_get_font(pl::HWND window, GpFontSpec* out);
