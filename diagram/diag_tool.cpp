/*
 * Manages the drawing tools of a diagram view: which tool is primary, which is secondary, how the
 * palettes mark them and what a click does. Palette events reach diag_select_tool, which records
 * the choice in the view and marks it in the palette. A click first lets modifier keys switch the
 * primary tool, then reads the marked tool, runs its action through the module or
 * diag_tool_action, and finally makes the secondary tool primary again. The view's primary_tool,
 * secondary_tool, last_tool and current_pane carry this state between events.
 */
#include "diagram/diag_tool.h"

#include "diagram/diag_clip.h"
#include "diagram/diag_colour.h"
#include "diagram/diag_create.h"
#include "diagram/diag_mouse.h"
#include "diagram/diag_select.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_box.h"
#include "diagram/rg_line.h"
#include "diagram/rg_text.h"
#include "diagram/rg_title.h"
#include "screens/ecran_pane.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "shell/shell_desc.h"
#include "windowing/ctl.h"

DiagHitTest diag_tool_hit_test = diag_hit_test;
// The tool routines are called through these pointers, so a module can put its own in place.
// diag_tool_action tests them first, and a null one makes the tool do nothing.
DiagToolRoutine diag_pointer_tool_hook = diag_pointer_tool;
DiagToolRoutine diag_magnify_tool_hook = [](MdocView* view, GeoPoint point, uint16_t) {
  mdoc_tool_magnify(view, point);
};
DiagToolRoutine diag_comment_tool_hook = [](MdocView* view, GeoPoint point, uint16_t) {
  mdoc_tool_comment(view, point);
};

namespace {

// Any value other than DIAG_TOOL_SECONDARY gives the primary tool. The result is a reference, so
// assigning to it changes the view.
MdocTool& tool_field(MdocView* view, uint16_t which) {
  return which == DIAG_TOOL_SECONDARY ? view->secondary_tool : view->primary_tool;
}

// The pane of a tool when its window is open and it has a palette; else null.
PalPaneDesc* open_palette(const MdocView* view, uint16_t pane) {
  if (!view->desc || pane >= view->desc->pane_count) return nullptr;
  PalPaneDesc* p = &view->desc->panes[pane];
  return p->window && win_exists(p->window) && p->palette_id ? p : nullptr;
}

// The index is not checked: it must be a DIAG_TOOL_ position within the module's table.
MdocTool table_tool(const ShellModuleDesc* desc, int16_t index) {
  const PalToolEntry& e = desc->tools[index];
  return MdocTool{e.pane, e.tool};
}

void send_command(MdocView* view, uint16_t id) {
  WinEvent e = win_event(FM_MENU);
  e.menu.action = id;
  win_send(view->window, &e);
}


// The pane whose window is the palette event's.
PalPaneDesc* pane_of_event(MdocView* view, const WinEvent* event) {
  // The event carries the palette's window handle in its info field. The current pane is tried
  // first and the full search is made only when that fails.
  auto window = static_cast<pl::HWND>(reinterpret_cast<uintptr_t>(event->palette.info));
  if (view->current_pane && view->current_pane->window == window) return view->current_pane;
  for (uint16_t i = 0; i < view->desc->pane_count; ++i)
    if (view->desc->panes[i].window == window) return &view->desc->panes[i];
  return nullptr;
}

void figure_tool(MdocView* view, GeoPoint point, int16_t category) {
  // The rectangle starts empty at the click, and tracking drags its bottom right corner. The
  // figure is added only when the tracking reports success.
  GeoRect r{point.x, point.y, point.x, point.y};
  RgHandleMessage m = diag_handle_message(view, point, nullptr, &r, nullptr);
  m.code = RG_MSG_TRACK;
  m.handle = RG_EDGE_BOTTOM | RG_EDGE_RIGHT;
  if (rg_box_track(&r, 0, &m)) rg_figure_add(view, category, r);
}

}  // namespace

// The tools of a view.

MdocTool diag_get_tool(const MdocView* view, uint16_t which) {
  switch (which) {
    case DIAG_TOOL_PRIMARY: return view->primary_tool;
    case DIAG_TOOL_SECONDARY: return view->secondary_tool;
    default: return view->last_tool;
  }
}

uint16_t diag_store_tool(MdocView* view, uint16_t which, MdocTool tool) {
  // last_tool is what an Alt click brings back. The secondary tool is not recorded there, because
  // it becomes primary after each click and would otherwise wipe out the tool the user last chose.
  // This part runs even if the palette is closed; the tool field itself changes only when it is
  // open.
  if (which == DIAG_TOOL_PRIMARY && tool.tool != view->secondary_tool.tool) {
    view->last_tool = tool;
    if (view->desc && tool.pane < view->desc->pane_count) view->current_pane = &view->desc->panes[tool.pane];
  }
  PalPaneDesc* pane = open_palette(view, tool.pane);
  if (!pane) return 0;
  tool_field(view, which) = tool;
  ctl_palette_select(pane->window, pane->palette_id, which, tool.tool);
  return 1;
}

uint16_t diag_select_tool(MdocView* view, uint16_t which, MdocTool tool) {
  // The old mark is removed first, using tool 0, since the new tool may sit in another palette
  // that knows nothing of the old one.
  MdocTool now = tool_field(view, which);
  if (PalPaneDesc* pane = open_palette(view, now.pane)) ctl_palette_select(pane->window, pane->palette_id, which, 0);
  return diag_store_tool(view, which, tool);
}

MdocTool diag_current_tool(MdocView* view, uint16_t which) {
  ShellModuleDesc* desc = view->desc;
  MdocTool kind = tool_field(view, which);
  // The pointer with the arrow cursor is the answer when the palette is closed or marks nothing.
  // Otherwise the palette's mark decides, not the tool number stored in the view.
  MdocTool tool = table_tool(desc, DIAG_TOOL_POINTER);
  pl::HCURSOR cursor = app_arrow_cursor;
  if (PalPaneDesc* pane = open_palette(view, kind.pane)) {
    uint16_t marked = 0;
    ctl_palette_get_tool(pane->window, pane->palette_id, which, &marked);
    if (marked) {
      tool = MdocTool{kind.pane, marked};
      ctl_palette_get_cursor(pane->window, pane->palette_id, marked, &cursor);
    }
  }
  // The module has the last word on the cursor; a null result leaves the present cursor in place.
  if (desc->tool_cursor) cursor = desc->tool_cursor(view, tool.pane, tool.tool, cursor);
  if (cursor) win_set_cursor(cursor);
  // Asking for the secondary tool also makes it primary. diag_tool_click relies on this to return
  // to the secondary tool after an action.
  if (which == DIAG_TOOL_SECONDARY) diag_select_tool(view, DIAG_TOOL_PRIMARY, tool);
  return tool;
}

int16_t pal_tool_index(const ShellModuleDesc* desc, uint16_t pane, uint16_t tool) {
  // A missing module or table gives -1 like an unknown tool. diag_tool_action uses -1 in pane 0 to
  // recognise symbol tools, which are not in the table.
  for (uint16_t i = 0; desc && desc->tools && i < SHELL_TOOL_COUNT; ++i)
    if (desc->tools[i].pane == pane && desc->tools[i].tool == tool) return static_cast<int16_t>(i);
  return -1;
}

pl::HCURSOR diag_tool_cursor(const ShellModuleDesc* desc, uint16_t pane, uint16_t tool, pl::HCURSOR fallback) {
  int16_t index = pal_tool_index(desc, pane, tool);
  if (index == DIAG_TOOL_FREE_TEXT) return mdoc_ibeam_cursor ? mdoc_ibeam_cursor : fallback;
  // The range includes the first line tool and stops before the title block, so lines and figures
  // share the drawing cursor.
  if (index >= DIAG_TOOL_FIRST_LINE && index < DIAG_TOOL_TITLE_BLOCK) return mdoc_draw_cursor ? mdoc_draw_cursor : fallback;
  return fallback;
}

// Clicks.

void diag_tool_click(MdocView* view, GeoPoint point, uint16_t etat) {
  ShellModuleDesc* desc = view->desc;
  diag_clip_note_click(view, point);
  // The modifiers are compared exactly, so Ctrl+Alt matches none of these and keeps the current
  // tool. The change lasts one click, since the secondary tool takes over at the end.
  if (etat == WIN_KEY_CTRL)
    diag_select_tool(view, DIAG_TOOL_PRIMARY, table_tool(desc, DIAG_TOOL_MAGNIFY));
  else if (etat == (WIN_KEY_CTRL | WIN_KEY_SHIFT))
    diag_select_tool(view, DIAG_TOOL_PRIMARY, table_tool(desc, DIAG_TOOL_COMMENT));
  else if (etat == WIN_KEY_ALT)
    diag_select_tool(view, DIAG_TOOL_PRIMARY, view->last_tool);
  MdocTool tool = diag_current_tool(view, DIAG_TOOL_PRIMARY);
  // During a click with Ctrl+Alt moved arcs take only their connectivities along.
  MdocViewPart* part = mdoc_view_part(view);
  part->click_flag = etat != DIAG_CLICK_CONNECTIVITY_ONLY;
  // Errors are held back until click_flag is 1 again and the secondary tool is in place; otherwise
  // a failed action would leave its settings behind for the next click.
  ErrCode code = err_catch([&] {
    if (desc->tool_action)
      desc->tool_action(view, point, etat, tool.pane, tool.tool);
    else
      diag_tool_action(view, point, etat, tool.pane, tool.tool);
  });
  part->click_flag = 1;
  diag_current_tool(view, DIAG_TOOL_SECONDARY);
  if (code) err_raise(code);
}

int16_t diag_tool_mouse_move(MdocView* view, WinEvent*) {
  pl::HWND active = 0;
  win_get_active(&active);
  // The cursor is changed only while the view's own window is active, so moving over a background
  // diagram returns 0 and does nothing.
  if (!view->window || active != view->window) return 0;
  diag_current_tool(view, DIAG_TOOL_PRIMARY);
  return 1;
}

void diag_tool_action(MdocView* view, GeoPoint point, uint16_t etat, uint16_t pane, uint16_t tool) {
  uint16_t category = 0;
  // Arc tools are recognised before the table lookup, and only in the pointer's pane, because the
  // same tool number may mean something else in another pane.
  if (pane == view->desc->tools[DIAG_TOOL_POINTER].pane && diag_is_arc_tool(tool, &category))
    return diag_tool_arc(view, category, point, etat);
  int16_t index = pal_tool_index(view->desc, pane, tool);
  switch (index) {
    case DIAG_TOOL_POINTER:
      if (diag_pointer_tool_hook) diag_pointer_tool_hook(view, point, etat);
      return;
    case DIAG_TOOL_MAGNIFY:
      if (diag_magnify_tool_hook) diag_magnify_tool_hook(view, point, etat);
      return;
    case DIAG_TOOL_COMMENT:
      if (diag_comment_tool_hook) diag_comment_tool_hook(view, point, etat);
      return;
    case DIAG_TOOL_PAINT: pal_tool_paint(view, point); return;
    case DIAG_TOOL_PICK_COLOURS: pal_tool_pick_colours(view, point, etat, nullptr, 0); return;
    default:
      if (index >= DIAG_TOOL_FREE_TEXT && index <= DIAG_TOOL_TITLE_BLOCK) rg_tool_create(view, &point, etat, index);
      else if (index < 0 && pane == 0) diag_symbol_tool(view, point, etat, tool);
      return;
  }
}

void rg_tool_create(MdocView* view, const GeoPoint* point, uint16_t etat, int16_t type) {
  // The type is the tool's position in the module's table as diag_tool_action found it, so these
  // cases must stay in line with the DIAG_TOOL_ order from free text to title block.
  switch (type) {
    case 5: diag_begin_text_edit(view, point, etat); return;
    case 6: rg_line_tool(view, *point, etat, RG_LINE_FREE); return;
    case 7: rg_line_tool(view, *point, etat, RG_LINE_RIGHT_ANGLE); return;
    case 8: rg_line_tool(view, *point, etat, RG_LINE_CURVE); return;
    case 9: figure_tool(view, *point, RG_FIGURE_RECTANGLE); return;
    case 10: figure_tool(view, *point, RG_FIGURE_ROUNDED); return;
    case 11: figure_tool(view, *point, RG_FIGURE_ELLIPSE); return;
    case 12: rg_title_block_add(view, point); return;
    default: return;
  }
}

// The palettes.

int16_t diag_palette_event(MdocView* view, WinEvent* event) {
  PalPaneDesc* pane = pane_of_event(view, event);
  if (!pane) return 1;
  // Subtracting the start of the array gives the pane's index, which requires current_pane to
  // point into this module's panes.
  auto pane_index = static_cast<uint16_t>(pane - view->desc->panes);
  uint16_t tool = event->palette.no_curs;
  bool twice = event->palette.action == 1;
  switch (pal_tool_index(view->desc, pane_index, tool)) {
    case DIAG_TOOL_ZOOM_OUT: send_command(view, twice ? DIAG_CMD_REDUCE_TO_FIT : DIAG_CMD_REDUCE); return 1;
    case DIAG_TOOL_ZOOM_IN: send_command(view, twice ? DIAG_CMD_NORMAL_SIZE : DIAG_CMD_ENLARGE); return 1;
    case DIAG_TOOL_COMMENT:
      // Ctrl on these three tools opens a font command instead of selecting the tool. Without it,
      // the break leads on to the normal selection below.
      if (event->palette.etat != WIN_KEY_CTRL) break;
      send_command(view, DIAG_CMD_COMMENTS_FONT);
      return 1;
    case DIAG_TOOL_FREE_TEXT:
      if (event->palette.etat != WIN_KEY_CTRL) break;
      send_command(view, DIAG_CMD_FREE_TEXT_FONT);
      return 1;
    case DIAG_TOOL_TITLE_BLOCK:
      if (event->palette.etat != WIN_KEY_CTRL) break;
      send_command(view, DIAG_CMD_FONTS);
      return 1;
    default: break;
  }
  pl::HCURSOR cursor = event->palette.curseur;
  if (view->desc->tool_cursor) cursor = view->desc->tool_cursor(view, pane_index, tool, cursor);
  // A null cursor means the tool cannot be chosen just now, and the present tools stay. Otherwise
  // action 1 sets the secondary tool and any other action the primary one.
  if (!cursor) return 1;
  diag_select_tool(view, twice ? DIAG_TOOL_SECONDARY : DIAG_TOOL_PRIMARY, MdocTool{pane_index, tool});
  return 1;
}

int16_t pal_message_handler(PaneRecord* pane, WinEvent* event) {
  PalPaneDesc* desc = pane->desc;
  switch (event->code) {
    case FM_CREER: {
      // The dialog handles creation first, because diag_store_tool can mark tools only in a
      // palette whose window exists. The view's two tools are then marked in the new palette.
      int16_t result = pane_dialog_event(pane, event);
      if (!desc->palette_id) return result;
      MdocView* view = diag_active_view();
      ErrCode code = err_catch([&] {
        if (!view) return;
        diag_store_tool(view, DIAG_TOOL_PRIMARY, view->primary_tool);
        diag_store_tool(view, DIAG_TOOL_SECONDARY, view->secondary_tool);
      });
      // diag_active_view returns a view that its caller has to release, so errors are caught and
      // raised again only after the release.
      mdoc_view_release(view);
      if (code) err_raise(code);
      return result;
    }
    case FM_FERMER: {
      const ShellModuleDesc* module = shell_current_desc;
      // The pane holding the zoom-out tool is only hidden while a document view is there; with no
      // view it closes normally, as other panes do. After the release the view pointer is used
      // just for its null test.
      bool zoom_pane = module && desc->palette_id && &module->panes[module->tools[DIAG_TOOL_ZOOM_OUT].pane] == desc;
      MdocView* view = zoom_pane ? diag_active_view() : nullptr;
      mdoc_view_release(view);
      if (!view) return pane_dialog_event(pane, event);
      win_show(pane->window, false);
      return 1;
    }
    default: return pane_dialog_event(pane, event);
  }
}

int16_t pal_drawing_tools_routine(pl::HWND window, WinEvent* event) {
  return pane_run(window, event, pal_message_handler);
}

MdocView* diag_active_view() {
  pl::HWND active = 0;
  win_get_active(&active);
  pl::HWND doc = active ? mdoc_document_window_of(active) : 0;
  // When the active window belongs to no document, such as a palette on its own, a document window
  // found by kind is used instead. The result is null if there is none.
  if (!doc) doc = win_find_kind(WIN_KIND_DOCUMENT);
  return doc ? mdoc_view_of_window(doc) : nullptr;
}
