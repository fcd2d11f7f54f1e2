// diag_mouse: presses, double clicks and arrow keys in a diagram window.
//
// A press inside the drawing goes to diag_tool_click (diag_tool.h), which
// picks the press's tool (the primary one, or for this press the magnifying
// glass, the comment tool or the last tool) and runs it. The pointer tool,
// here, selects by click or rubber band, resizes through the handles of a
// selected object, hands a press on a selected object to its class (a line
// inserts and drags a vertex) and else drags the selection. Every change of
// selection or position is one transaction, so one undo step; the windows
// are repainted by the change notifications, never here. The scan of the
// last pointer press (DiagClickScan, one per program: the editor has one
// mouse) is what the double click and the arrow keys read. Start with
// diag_mouse_down, then diag_pointer_tool.
#pragma once

#include <cstdint>

#include "diagram/rg.h"
#include "graphics/geo.h"
#include "objectdb/value.h"
#include "windowing/win.h"

struct MdocView;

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
void diag_pointer_tool(MdocView* view, GeoPoint point, uint16_t etat);
void diag_rubber_band(MdocView* view, GeoPoint point, uint16_t etat);

// Queries of the view.
// The topmost object under the point: 1 with its rep_graphique and kind
// object, 0 when none or when the view has no window.
int16_t diag_hit_test(MdocView* view, GeoPoint point, BdObjectKey* rep, BdObjectKey* kind);
// Mode 1 bounds the selected objects, any other mode all of them; answers
// how many were bounded ((0, 0, 0, 0) for none).
uint32_t diag_objects_extent(MdocView* view, GeoRect* out, uint16_t mode);
// RG_MSG_HANDLE_HIT of the view at the point for the object (the fields the
// trackers read: window, port, extent, tolerance).
RgHandleMessage diag_handle_message(MdocView* view, GeoPoint point, const BdObjectKey* rep, const GeoRect* surface,
                                    const int16_t* outlined);
// The hit rectangle of a point: the tolerance each side, one pixel more to
// the right and the top.
GeoRect diag_hit_rect(const MdocView* view, GeoPoint point);
// The scan's collector: adds a selected object to diag_click_scan.
int16_t diag_collect_selected_row(const BdValue* object, const BdValue* datum);
// In the caller's transaction: est_select of every visible object of the diagram.
void diag_select_visible(MdocView* view, uint16_t value);
