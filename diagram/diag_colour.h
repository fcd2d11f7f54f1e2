// diag_colour: the Colors pane: the three current colours, the paint tool
// and the colour pick-up tool.
//
// Every rep_graphique has a line colour (couleur), a fill (coul_bgd) and a
// text colour (coul_txt). The pane holds the three current colours, lets the
// user set the chosen one (foreground, background or text sample) from a
// grid of 16, paints them onto objects with the paint tool and takes them
// from an object with the pick-up tool; new objects take them for the
// colours they lack. The pane is made once at the module's start and only
// ever hidden, so its colours live until shut-down (no model saves them);
// its window is kept in one program-wide variable, through which the tools
// reach its state. A colour that an object does not have reads as black for
// lines and text and white for the fill. Start with pal_colours_routine.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;

// The controls of DIALOG 9120.
constexpr uint16_t PAL_COLOURS_DIALOG = 9120;
constexpr uint16_t PAL_GRID_ID = 1, PAL_FORE_ID = 2, PAL_BACK_ID = 3, PAL_TEXT_ID = 4, PAL_COMBINED_ID = 5,
                   PAL_COLOURS_TOOLS_ID = 6;
constexpr uint16_t PAL_PAINT_TOOL = 9002, PAL_PICK_TOOL = 9003;
constexpr uint16_t PAL_TEXT_BITMAP = 9010;     // drawn in the text sample
constexpr uint16_t PAL_SAMPLE_STRING = 9120;   // "Abc"
constexpr uint16_t PAL_GRID_ROWS = 4, PAL_GRID_COLUMNS = 4, PAL_GRID_CELLS = 16;
constexpr uint16_t PAL_SAMPLE_MAX = 20;
// Insets of the samples' frames (world units: five pixels and one).
constexpr int32_t PAL_INSET = 135, PAL_INSET_STEP = 27;

// The pane's own part of its pane record (50 bytes), fields in this order.
struct PalColoursState {
  uint16_t combined_id;
  uint16_t selected_id;
  uint16_t grid_id;
  uint16_t fore_id, back_id, text_id;
  GpColour fore, back, text;
  char sample[PAL_SAMPLE_MAX];  // NUL-ended when shorter
};
static_assert(sizeof(PalColoursState) == 50, "the pane's part is 50 bytes");

// The grid's colours, by cell row by row.
extern const GpColour pal_colour_grid[PAL_GRID_CELLS];
// The grid cell of a CASIER cell (which the control numbers column by column).
uint16_t pal_grid_cell(uint16_t casier_cell);

// The pane.
int16_t pal_colours_routine(pl::HWND window, WinEvent* event);
pl::HWND pal_colours_window();  // 0 while the pane does not exist
// The current colours; black, white and black while the pane does not exist.
void pal_current_colours(pl::HWND pane, GpColour* fore, GpColour* back, GpColour* text);
// Makes the three colours current and redraws the samples.
void pal_set_current_colours(const GpColour& fore, const GpColour& back, const GpColour& text);

// The tools, each in its own transaction.
// Writes the current colours into the object; only-missing: only those it lacks.
void pal_apply_colours(const BdObjectKey* rep, uint16_t only_missing);
// The paint tool: the object under the point, or every selected object
// when it is selected; beeps on empty space.
void pal_tool_paint(MdocView* view, GeoPoint point);
// The pick-up tool: the colours of the given object, else of the object
// under the point; revert, or empty space, gives black, white and black.
void pal_tool_pick_colours(MdocView* view, GeoPoint point, uint16_t etat, const BdObjectKey* object, uint16_t revert);
