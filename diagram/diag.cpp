#include "diagram/diag.h"

#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"

namespace {

void install() {
  mdoc_module_desc.layers = rg_layer_table;
  mdoc_module_desc.move_hook = mdoc_move_hook;
  rg_query_cache_clear();
  rg_install_class_handlers();
  diag_view_subscribe();
}

// Through the variable at each press, so a dispatcher set later is used.
void tool_action(MdocView* view, GeoPoint point, uint16_t state, uint16_t pane, uint16_t tool) {
  diag_tool_action(view, point, state, pane, tool);
}

}  // namespace

void diag_bind_shell() {
  diag_install_class_handlers = install;
  diag_paint_hook = diag_paint;
  diag_view_event_hook = diag_view_event;
  diag_tool_action_hook = tool_action;
  diag_collect_selected = diag_collect_selected_row;
}
