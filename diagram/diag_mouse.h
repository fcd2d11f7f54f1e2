// diag_mouse: presses, double clicks and arrow keys in a diagram window.
//
// A press goes to a tool: the view's primary tool, or for this press only
// the magnifying glass (Ctrl), the comment tool (Ctrl+Shift) or the view's
// last tool (Alt); afterwards the secondary tool is the primary one again.
// The pointer tool selects by click or rubber band, resizes through the
// handles of a selected object and drags the selection. Every change of
// selection or position is one transaction, so one undo step; the windows
// are repainted by the change notifications, never here. The scan of the
// last pointer press (DiagClickScan, one per program: the editor has one
// mouse) is what the double click and the arrow keys read. Start with
// diag_mouse_down, then diag_pointer_tool.
//
// How a tool plugs in: diag_tool_action is the editor's dispatcher of a
// press to the tool chosen for it (the model module's own tools go first,
// through the descriptor's tool_action slot). It is a variable: the palette
// module sets it to its dispatcher, which hands the pointer tool (208), the
// magnifying glass (201) and the comment tool (202) to diag_builtin_tool; its
// default is diag_builtin_tool, which beeps for every other tool.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;

constexpr uint16_t DIAG_TOOL_POINTER = 208, DIAG_TOOL_MAGNIFY = 201, DIAG_TOOL_COMMENT = 202;
// Tool-table entries chosen by key combinations.
constexpr uint16_t DIAG_ENTRY_MAGNIFY = 3, DIAG_ENTRY_COMMENT = 4;
// Key state bits of mouse and key events.
constexpr uint16_t DIAG_KEY_SHIFT = 1, DIAG_KEY_CTRL = 2, DIAG_KEY_ALT = 4;
constexpr uint16_t DIAG_SCAN_KEYS = 20;
constexpr int32_t DIAG_NUDGE = 27, DIAG_NUDGE_ALT = 135;
constexpr uint16_t DIAG_VK_LEFT = 37, DIAG_VK_UP = 38, DIAG_VK_RIGHT = 39, DIAG_VK_DOWN = 40;
constexpr uint16_t DIAG_RUBBER_CURSOR = 9001;

// The scan of the last pointer press.
struct DiagClickScan {
  GeoRect bounds;                    // of the selected objects met; (0, 0, 0, 0) for none
  uint32_t keys[DIAG_SCAN_KEYS];     // the first selected objects met, topmost first
  int32_t count;                     // selected objects met (may exceed 20)
  uint16_t just_selected;            // the press hit a selectable object
};
extern DiagClickScan diag_click_scan;

// Events.
void diag_mouse_down(MdocView* view, WinEvent* event);    // FM_CLICK
void diag_double_click(MdocView* view, WinEvent* event);  // FM_DOUBLECLICK
// Arrow keys with Ctrl (and Alt for a larger step); 1 when something moved.
uint16_t diag_nudge_selection(MdocView* view, WinEvent* event);
// The step of a key: 1 with dx, dy of the key, 0 when the key is not one of them.
uint16_t diag_nudge_step(uint16_t key, uint16_t etat, int32_t* dx, int32_t* dy);

// The tools.
extern void (*diag_tool_action)(MdocView* view, GeoPoint point, uint16_t etat, uint16_t pane, uint16_t tool);
void diag_builtin_tool(MdocView* view, GeoPoint point, uint16_t etat, uint16_t pane, uint16_t tool);
void diag_pointer_tool(MdocView* view, GeoPoint point, uint16_t etat);
void diag_rubber_band(MdocView* view, GeoPoint point, uint16_t etat);

// Queries of the view.
// The topmost object under the point: 1 with its rep_graphique and kind
// object, 0 when none or when the view has no window.
uint16_t diag_hit_test(MdocView* view, GeoPoint point, BdObjectKey* rep, BdObjectKey* kind);
// Mode 1 bounds the selected objects, any other mode all of them; answers
// how many were bounded ((0, 0, 0, 0) for none).
uint32_t diag_objects_extent(MdocView* view, GeoRect* out, uint16_t mode);
// The hit rectangle of a point: the tolerance each side, one pixel more to
// the right and the top.
GeoRect diag_hit_rect(const MdocView* view, GeoPoint point);
// The scan's collector: adds a selected object to diag_click_scan.
int16_t diag_collect_selected_row(const BdValue* object, const BdValue* datum);
// In the caller's transaction: est_select of every visible object of the diagram.
void diag_select_visible(MdocView* view, uint16_t value);
