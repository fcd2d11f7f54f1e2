// diag_paint: painting a diagram window.
//
// A diagram window is painted only in answer to FM_DESSINE, and painting
// never changes data. In order: the grey margins outside the drawing, the
// drawing in the background colour, the grid lattice (light grey), the page
// lattice (black, over the grid), every visible object that meets the update
// rectangle in drawing order, the selection marks of those selected, and the
// overlay of a line being drawn. The current base, the cursor and the port's
// foreground colour are put back however the paint ends, also when a class
// handler raises. Lattice steps are guarded (grid steps within the grid's
// limits, diag_grid.h; page sizes of at least 1), so every loop ends. Start
// with diag_paint.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "windowing/win.h"

struct MdocView;

constexpr int32_t DIAG_PAINT_MARGIN = 1000;    // grey painted beyond the window's edges
constexpr int32_t DIAG_MIN_GRID_STEP = 500;

// FM_DESSINE of a diagram window; the event's rect is the update rectangle.
void diag_paint(MdocView* view, WinEvent* event);
// Sends RG_MSG_DRAW on the view's port to every visible object of query 1
// (all) or 2 (the selected ones) that meets the rectangle, in drawing order,
// with its colours (black, white and black where it has none); answers how
// many, and the handle of the last one's kind object in *last_kind (0 none).
uint32_t diag_draw_objects(MdocView* view, const GeoRect& update, uint16_t query, uint32_t* last_kind);
// Vertical lines at step_x, 2 step_x ... strictly inside the extent, then
// horizontal lines at -step_y, -2 step_y ...; none on the border. A step
// below 1 draws no line of its direction.
void diag_draw_lattice(MdocView* view, int32_t step_x, int32_t step_y);
// The overlay of a line being drawn: its fixed points as one NOT-XOR polyline.
void diag_paint_default_overlay(MdocView* view);

// Printing. Every visible object of query 1 that meets the rectangle, in
// drawing order, handed to the visit with its kind object's handle, surface,
// outlined flag and colours (null where it has none).
using DiagPrintVisit = void (*)(void* context, uint32_t kind, const GeoRect& surface, int16_t outlined,
                                const GpColour* line, const GpColour* fill, const GpColour* text);
void diag_each_printed_object(MdocView* view, const GeoRect& area, DiagPrintVisit visit, void* context);
// RG_MSG_DRAW to the kind object's class handler, on the given port.
void diag_draw_printed_object(uint32_t kind, MmHandle port, const GeoRect* surface, const GpColour* line,
                              const GpColour* fill, const GpColour* text, int16_t outlined, MdocView* view);
