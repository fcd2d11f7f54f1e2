// diag_grid: grid snapping, and the Grid and Drawing Size dialogs.
//
// A rectangle snaps to the grid by its top-left corner (x1, y2), to the
// nearest grid line for x >= 0 and y <= 0, and keeps its size. Grid spacings
// are at least DIAG_MIN_GRID_STEP and at most DIAG_MAX_GRID_STEP on each
// axis; a stored spacing outside them is brought inside before it divides,
// and the Grid dialog keeps what the user types inside them. Lengths are
// hundredths of a millimetre; the dialogs show them in the representation's
// unit (1 centimetres, 2 inches). The Drawing Size dialog offers the pages
// across and down from the fewest that still hold every object to the most
// that the largest drawing (list 9005) holds, never fewer than one page;
// every division by a page size is guarded. The dialogs are modal; each
// answers 1 when confirmed with the values updated in place. Start with
// diag_grid_dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/geo.h"
#include "windowing/win.h"

constexpr int32_t DIAG_MAX_GRID_STEP = 60000;

// The spacing as snapping uses it: clamped to the limits.
int32_t diag_grid_step(int32_t step);
void diag_snap_rect(int32_t gx, int32_t gy, GeoRect* r);

// The dialogs and their controls.
constexpr uint16_t DIAG_GRID_DIALOG = 9002, DIAG_DRAWING_SIZE_DIALOG = 9005;
constexpr uint16_t DIAG_GRID_X_ID = 5, DIAG_GRID_Y_ID = 6, DIAG_GRID_UNIT_ID = 10, DIAG_GRID_SHOWN_ID = 11,
                   DIAG_GRID_ACTIVE_ID = 12;
constexpr uint16_t DIAG_SIZE_SURFACE_ID = 4, DIAG_SIZE_UNIT_ID = 8, DIAG_SIZE_PAGES_ID = 10, DIAG_SIZE_SIZE_ID = 11,
                   DIAG_SIZE_SHOWN_ID = 12;
constexpr uint16_t DIAG_LARGEST_DRAWING_LIST = 9005, DIAG_UNIT_LABELS_LIST = 9006;
constexpr uint16_t DIAG_UNIT_CM = 1, DIAG_UNIT_INCH = 2;
constexpr uint16_t DIAG_GRID_TEXT_MAX = 240;

// Units: hundredths of a millimetre in one unit (1000 a centimetre, 2540 an
// inch), and a length as the unit's number.
int32_t diag_unit_factor(uint16_t unit);
double diag_in_unit(int32_t hundredths, uint16_t unit);

// The Grid dialog's arithmetic. A typed spacing above the largest: true, and
// the largest's text in the unit. The spacing OK keeps for a text: within
// the limits.
bool diag_grid_over_limit(const char* text, uint16_t unit, char* limit, size_t size);
int32_t diag_grid_accepted(const char* text, uint16_t unit);

// The Drawing Size dialog's arithmetic: the fewest pages that hold the
// objects' extent, and the largest drawing in whole pages (world units).
void diag_minimum_pages(const int32_t page[2], const GeoRect& extent, int32_t out[2]);
void diag_largest_drawing(const int32_t page[2], int32_t out[2]);

// What the dialogs show and change.
struct DiagGridValues {
  int32_t spacing[2];
  uint16_t shown, active, unit;
  uint16_t confirmed;
};
struct DiagDrawingSizeValues {
  int32_t page[2];
  uint16_t pages_shown;
  int32_t pages[2];
  GeoRect extent;  // of every object
  uint16_t unit;
  uint16_t confirmed;
};

uint16_t diag_grid_dialog(pl::HWND parent, int32_t spacing[2], uint16_t* shown, uint16_t* active, uint16_t unit);
uint16_t diag_drawing_size_dialog(pl::HWND parent, const int32_t page[2], uint16_t* pages_shown, int32_t pages[2],
                                  const GeoRect& extent, uint16_t unit);
// The dialogs' handlers; their creator data is the address of the values.
int16_t diag_grid_event(pl::HWND dialog, WinEvent* event);
int16_t diag_drawing_size_event(pl::HWND dialog, WinEvent* event);
