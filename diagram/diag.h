// diag: the diagram editor: how its files divide the work.
//
// Everything drawn on a diagram is one rep_graphique whose kind object
// (le_role) decides how it looks and behaves. The editor never looks at the
// kind: it sends the kind's class an RgMessage, a typed record per code
// (rg.h), and acts on the answer. One way in, one way out: the shell hands
// every paint of a model window to diag_paint, which walks the diagram's
// objects through the shell's query library and sends each RG_MSG_DRAW and
// RG_MSG_DRAW_MARKS; every change reaches the windows back through the
// rep_graphique triggers, which invalidate rectangles with rg_redraw.
//
// | file         | holds                                                         |
// |--------------|---------------------------------------------------------------|
// | rg           | the message records, the dispatch, the rep_graphique class,   |
// |              | numbering and redraw, the class handlers' installation        |
// | rg_box       | the box behaviour of every rectangular kind, and the figures  |
// | rg_pts       | point lists: drawing, marks, hits, vertex drags, squaring     |
// | rg_line      | lines: their class, triggers and the line tools               |
// | rg_image     | images: pictures stretched into their rectangle               |
// | rg_text      | free texts, their in-place editing and the Free Text Font     |
// | rg_title     | title blocks: layout, drawing, fitting, their triggers        |
// | rg_arc*      | arcs, their connectivities and labels, and the arc tools      |
// | diag_inplace | the in-place edit forms of entities, attributes and arcs      |
// | diag_paint   | painting a diagram window: margins, page, grid, objects, marks|
// | diag_grid    | grid snapping, the Grid and Drawing Size dialogs              |
// | diag_view    | zoom, pages, the port and scrolling, and their subscriptions  |
// | diag_mouse   | presses, the pointer tool, selection, double clicks, nudges   |
// | diag_tool    | the tools of a view, the palettes, and what a click does      |
// | diag_select  | the commands over the selection, moves, the two point tools   |
// | diag_command | the editor's share of a model window's events and commands    |
// | diag_drag    | dragging the selection onto another object (the merge)        |
// | diag_clip    | Copy and Paste of a diagram window                            |
// | diag_colour  | the Colors pane, the paint and colour pick-up tools           |
// | rg_symbol    | entity and relationship symbols, the model classes' routines  |
// | diag_create  | creating and placing them, merging symbols, the key tool      |
// | diag_index   | the indexes of each diagram's selection and each model's names|
// | diag_sync    | the triggers that keep symbols in step with the model         |
// | layout*      | the automatic layout engine (a target of its own)             |
// | diag_layout_cmd | Graphical Layout: the engine run on a diagram, one undo step |
//
// A click in a diagram reaches the tools through diag_tool_click, and a tool
// that draws follows the mouse in the tracking loop until its drawing ends.
// A reader starts with rg.h, then diag_paint.cpp.
#pragma once

#include "diagram/diag_clip.h"
#include "diagram/diag_colour.h"
#include "diagram/diag_command.h"
#include "diagram/diag_create.h"
#include "diagram/diag_drag.h"
#include "diagram/diag_grid.h"
#include "diagram/diag_mouse.h"
#include "diagram/diag_paint.h"
#include "diagram/diag_select.h"
#include "diagram/diag_sync.h"
#include "diagram/diag_tool.h"
#include "diagram/diag_view.h"
#include "diagram/rg.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_box.h"
#include "diagram/rg_image.h"
#include "diagram/rg_line.h"
#include "diagram/rg_pts.h"
#include "diagram/rg_symbol.h"
#include "diagram/rg_text.h"
#include "diagram/rg_title.h"

// Binds the editor into the shell: the class handlers and subscriptions at
// the module's start, the painting, events and commands of model windows,
// their palette events, mouse moves and tools, and the routines of the
// Drawing Tools and Colors panes. Called once before the program runs.
void diag_bind_shell();
