// diag_tool: the tools of a diagram view and what a click with them does.
//
// Each view holds three tools (MdocTool: pane index and tool id): the
// primary tool serves the next click in the diagram, the secondary tool is
// the one the view returns to after each click, and the last tool is the
// last primary tool chosen that was not the secondary one (Alt+click reuses
// it). A single click in a palette makes a tool primary, so it serves once;
// a double click makes it secondary as well, so it stays. A tool is stored
// only while its palette window is open, and the palette's mark follows it,
// so the palette always shows the view's tools. The tool table of the
// module descriptor maps (pane, tool id) to its index, by which
// diag_tool_action dispatches the tools the module does not handle itself.
//
// The mouse handler of a diagram window calls, for a press with the
// pointer's key state etat (1 Shift, 2 Ctrl, 4 Alt):
//   diag_tool_click (view, point, etat)
// which picks the tool for the press (Ctrl the magnifying glass, Ctrl+Shift
// the comment tool, Alt the last tool), runs it through the module's tool
// slot, and returns the view to its secondary tool. A drag and a double
// click with a drawing tool belong to the press that started it: the tool
// follows the mouse in its own tracking loop until the drawing ends. The
// pointer tool, the magnifying glass and the comment tool reach the mouse
// handler's routines through the hooks below. Start with diag_tool_click.
#pragma once

#include <cstdint>

#include "shell/mdoc_view.h"
#include "windowing/win.h"

struct ShellModuleDesc;
struct PaneRecord;

// Which tool of a view.
constexpr uint16_t DIAG_TOOL_PRIMARY = 1, DIAG_TOOL_SECONDARY = 2, DIAG_TOOL_LAST = 3;
// Indexes of the tool table (the model module's order).
constexpr int16_t DIAG_TOOL_POINTER = 0, DIAG_TOOL_ZOOM_OUT = 1, DIAG_TOOL_ZOOM_IN = 2, DIAG_TOOL_MAGNIFY = 3,
                  DIAG_TOOL_COMMENT = 4, DIAG_TOOL_FREE_TEXT = 5, DIAG_TOOL_FIRST_LINE = 6,
                  DIAG_TOOL_FIRST_FIGURE = 9, DIAG_TOOL_TITLE_BLOCK = 12, DIAG_TOOL_PAINT = 13,
                  DIAG_TOOL_PICK_COLOURS = 14;
// Commands that zoom and font tools send to the view's window.
constexpr uint16_t DIAG_CMD_NORMAL_SIZE = 3841, DIAG_CMD_ENLARGE = 3842, DIAG_CMD_REDUCE = 3843,
                   DIAG_CMD_REDUCE_TO_FIT = 3844, DIAG_CMD_FONTS = 4356, DIAG_CMD_FREE_TEXT_FONT = 4357,
                   DIAG_CMD_COMMENTS_FONT = 4358;
// The cursor of the lines and figures.
constexpr uint16_t DIAG_DRAW_CURSOR = 9000;

// The hooks of the mouse handler's routines: the diagram hit test (1 with
// the topmost object under the point, its rep_graphique and kind object;
// diag_hit_test), the pointer tool (diag_pointer_tool), and the magnifying
// glass and comment tools (mdoc_tool_magnify, mdoc_tool_comment). A test may
// stand in for them. Null: the hit test finds nothing and the tools do
// nothing.
using DiagHitTest = int16_t (*)(MdocView* view, GeoPoint point, BdObjectKey* rep, BdObjectKey* kind);
using DiagToolRoutine = void (*)(MdocView* view, GeoPoint point, uint16_t etat);
extern DiagHitTest diag_tool_hit_test;
extern DiagToolRoutine diag_pointer_tool_hook;
extern DiagToolRoutine diag_magnify_tool_hook;
extern DiagToolRoutine diag_comment_tool_hook;

// The tools of a view.
// The view of the document window that commands go to (the active window's
// document, else the topmost document window); or null.
MdocView* diag_active_view();
MdocTool diag_get_tool(const MdocView* view, uint16_t which);
// Stores the primary (1) or secondary (2) tool while its palette is open and
// moves the palette's mark; answers 0 when the palette is closed.
uint16_t diag_store_tool(MdocView* view, uint16_t which, MdocTool tool);
// Removes the mark of the view's tool of that kind, then stores the tool.
uint16_t diag_select_tool(MdocView* view, uint16_t which, MdocTool tool);
// The tool marked in the palette of the view's tool of that kind, or the
// pointer; its cursor is set. For the secondary tool, it becomes the
// primary tool again.
MdocTool diag_current_tool(MdocView* view, uint16_t which);
// The tool's index in the module's tool table, or -1.
int16_t pal_tool_index(const ShellModuleDesc* desc, uint16_t pane, uint16_t tool);
// The cursor of a tool: the I-beam for free text, cursor 9000 for lines and
// figures, else the given default.
pl::HCURSOR diag_tool_cursor(const ShellModuleDesc* desc, uint16_t pane, uint16_t tool, pl::HCURSOR fallback);

// Clicks.
// A press in the diagram with the view's current tool.
void diag_tool_click(MdocView* view, GeoPoint point, uint16_t etat);
// A mouse move over the diagram: the primary tool's cursor, while the
// view's window is the one commands go to (1; else 0).
int16_t diag_tool_mouse_move(MdocView* view, WinEvent* event);
// The generic tool dispatcher (the module's tool slot calls it for the tools
// it does not handle).
void diag_tool_action(MdocView* view, GeoPoint point, uint16_t etat, uint16_t pane, uint16_t tool);
// The drawing tools by type: 6 to 8 lines of category 0 to 2, 9 to 11
// figures of category 1, 3, 2 (5 free text and 12 title block: their kinds
// draw them).
void rg_tool_create(MdocView* view, const GeoPoint* point, uint16_t etat, int16_t type);

// The palettes.
// FM_PALETTE forwarded by a pane to the view's window (info: the pane window).
int16_t diag_palette_event(MdocView* view, WinEvent* event);
// The handling that the three tool palettes share.
int16_t pal_message_handler(PaneRecord* pane, WinEvent* event);
// The routine of the Drawing Tools pane.
int16_t pal_drawing_tools_routine(pl::HWND window, WinEvent* event);
