/*
 * Routes a model window's events and menu commands to the editor code that carries them out.
 * diag_view_event deals with size, menu and activation first, then makes the view's base current
 * for scrolling, mouse, arrow-key and text events. Menu ids go through command, which tries
 * printing, then the commands on the selection, then those run under a base scope opened here, and
 * last the zoom ladder. A result of 0 tells the caller that nothing here took the event. The
 * dialog commands edit local copies and write them back once confirmed.
 */
#include "diagram/diag_command.h"

#include "diagram/diag_clip.h"
#include "diagram/diag_grid.h"
#include "diagram/diag_layout_cmd.h"
#include "diagram/diag_mouse.h"
#include "diagram/diag_print.h"
#include "diagram/diag_select.h"
#include "diagram/diag_view.h"
#include "diagram/rg.h"
#include "diagram/rg_text.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

constexpr uint16_t kCopy = 772, kPaste = 773, kFreeTextFont = 4357;
constexpr uint16_t kClear = 774, kDuplicate = 776, kSelectDialog = 777, kSelectAll = 778, kRepositionLabels = 1028,
                   kStraightenArcs = 1029, kFit = 1031, kRestoreDefaultSize = 1033, kOutline = 1035, kRemoveOutline = 1036, kHide = 1037,
                   kShowAll = 1038, kDrawingSize = 1040, kGrid = 1041, kSpecify = 1545;

// A point-valued attribute of the view's diagram, read through its two components.
void read_pair(const MdocView* view, const char* x, const char* y, int32_t out[2]) {
  // The components are separate attributes for reading, while the callers write a pair back
  // through one point attribute such as grille or nb_page.
  out[0] = static_cast<int32_t>(shell_read_number(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, x), nullptr));
  out[1] = static_cast<int32_t>(shell_read_number(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, y), nullptr));
}

uint16_t read_flag(const MdocView* view, const char* name) {
  return shell_read_bool(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, name));
}

// The unit of measure belongs to the representation, so this reads repres_key where the other
// readers use diagram_key.
uint16_t unit_of(const MdocView* view) {
  return static_cast<uint16_t>(
      shell_read_number(&view->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_UNITE_MESURE), nullptr));
}

// Presentation > Grid: the diagram's spacing and flags, written back in one
// transaction when the dialog is confirmed.
void grid_command(MdocView* view) {
  int32_t spacing[2] = {};
  read_pair(view, "grille_x", "grille_y", spacing);
  uint16_t shown = read_flag(view, "grille_montre"), active = read_flag(view, "grille_active");
  // The dialog edits the locals. A cancelled dialog leaves before the transaction begins, so
  // nothing is written.
  if (!diag_grid_dialog(view->window, spacing, &shown, &active, unit_of(view))) return;
  bd_trans_begin();
  shell_write_point(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "grille"), spacing[0], spacing[1]);
  shell_write_bool(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "grille_montre"), shown);
  shell_write_bool(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "grille_active"), active);
  bd_trans_end();
}

// Presentation > Drawing Size: the pages across and down and whether their
// limits show, written back in one transaction when confirmed.
void drawing_size_command(MdocView* view) {
  GeoRect extent{};
  diag_objects_extent(view, &extent, 2);
  int32_t page[2] = {}, pages[2] = {};
  // The page size is input for the dialog: after confirmation just the page counts and the flag
  // are written.
  read_pair(view, "page_x", "page_y", page);
  read_pair(view, "nb_page_x", "nb_page_y", pages);
  uint16_t shown = read_flag(view, "page_montre");
  if (!diag_drawing_size_dialog(view->window, page, &shown, pages, extent, unit_of(view))) return;
  bd_trans_begin();
  shell_write_point(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "nb_page"), pages[0], pages[1]);
  shell_write_bool(&view->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "page_montre"), shown);
  bd_trans_end();
}

// Fit acts on symbols even when the diagram does not fit them by itself.
// Texts are measured as they will print; a failed Fit commits nothing, so
// the window gets its port back here.
void fit_selection(MdocView* view) {
  MdocViewPart* part = mdoc_view_part(view);
  mdoc_view_use_printer_port(view);
  part->fit_running = 1;
  // The error is caught so that fit_running drops back to 0 on both paths; left at 1, it would
  // make later work look like part of a Fit.
  ErrCode code = err_catch([&] { mdoc_batch_command(view, RG_MSG_FIT); });
  part->fit_running = 0;
  if (code) {
    mdoc_restore_view_port(view);
    err_raise(code);
  }
}

int16_t command(MdocView* view, uint16_t id) {
  // Printing gets the first look at each id; a non-zero answer ends the search.
  if (diag_print_command(view, id)) return 1;
  switch (id) {
    case kClear:
      mdoc_batch_command(view, RG_MSG_CAN_DELETE);
      // The object that the last click selected may just have been deleted, so a following double
      // click must not act on it.
      diag_click_scan.just_selected = 0;
      return 1;
    case kDuplicate: mdoc_batch_command(view, RG_MSG_DUPLICATE); return 1;
    case kRepositionLabels: mdoc_batch_command(view, RG_MSG_REPOSITION_LABELS); return 1;
    case kStraightenArcs: mdoc_batch_command(view, RG_MSG_STRAIGHTEN); return 1;
    case kFit: fit_selection(view); return 1;
    case kRestoreDefaultSize: mdoc_batch_command(view, RG_MSG_DEFAULT_SIZE); return 1;
    case kOutline:
    case kRemoveOutline: mdoc_outline(view, id == kOutline); return 1;
    case kSelectAll: mdoc_select_all(view); return 1;
    case kSpecify: diag_specify(view); return 1;
    default: break;
  }
  // The commands above return before this scope exists; diag_specify opens its own. The ones
  // below, including the zoom lookup, run with the view's base current.
  ShellBaseScope base(view->base);
  switch (id) {
    case kHide: mdoc_hide_objects(&view->diagram_key); return 1;
    case kShowAll: mdoc_show_all(&view->diagram_key); return 1;
    case kSelectDialog: diag_select_dialog(view->frame, &view->diagram_key); return 1;
    case kGrid: grid_command(view); return 1;
    case kDrawingSize: drawing_size_command(view); return 1;
    case kCopy: mdoc_copy_selection(view); return 1;
    case kPaste: mdoc_paste(view); return 1;
    case kFreeTextFont: diag_free_text_font(view); return 1;
    case DIAG_CMD_GRAPHICAL_LAYOUT: lay_graphical_layout(view); return 1;
    default: break;
  }
  // Zoom commands are known by their index in the module's descriptor, not by a fixed id. An index
  // outside the ladder returns 0, which leaves the command to the caller.
  int16_t index = shell_command_index(view->desc, id);
  if (index < DIAG_ZOOM_NORMAL || index > DIAG_ZOOM_FIT) return 0;
  diag_zoom(view, static_cast<uint16_t>(index));
  return 1;
}

}  // namespace

int16_t diag_view_event(MdocView* view, WinEvent* event) {
  switch (event->code) {
    case FM_TAILLE:
      // While the log mode is not normal or a window is being placed, the size is not recorded,
      // yet the event still counts as handled.
      if (bd_log_mode != BD_LOG_NORMAL || diag_window_being_placed()) return 1;
      diag_visible_area(view, view->visible_size);
      mdoc_save_window_position(view);
      return 1;
    case FM_MENU: return command(view, event->menu.action);
    case FM_ACTIVER:
      // A double click in another window must not open what a click here selected.
      diag_click_scan.just_selected = 0;
      diag_update_zoom_tools(view);
      return 1;
    default: break;
  }
  ShellBaseScope base(view->base);
  switch (event->code) {
    case FM_SCROLL: diag_scroll(view, event); return 1;
    case FM_CLICK: diag_mouse_down(view, event); return 1;
    case FM_DOUBLECLICK: diag_double_click(view, event); return 1;
    case FM_CTRL: return static_cast<int16_t>(diag_nudge_selection(view, event));
    case FM_FLUSH_TEXTE: diag_end_text_edit(view); return 1;
    default: return 0;
  }
}

void diag_specify(MdocView* view) {
  ShellBaseScope base(view->base);
  BdObjectKey rep{};
  BdValueRoom surf{};
  bool found = false;
  // The selection query may match several objects; a single fetch takes the first one.
  BdCursor c = bd_cursor_open(mdoc_rep_query(9), &view->diagram_key, &rep, &surf);
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
  bd_cursor_close(c);
  // The cursor is closed on both paths before the error goes on, so a failed fetch leaves none
  // open.
  if (code) err_raise(code);
  if (!found) return;
  BdObjectKey kind{};
  // The message goes to the object linked by le_role, not to its graphical representation.
  shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
  RgPointMessage m{RG_MSG_OPEN, view->window, GeoPoint{}, GeoPoint{}, view};
  rg_send(&kind, &m);
}
