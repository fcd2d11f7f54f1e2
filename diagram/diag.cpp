/*
 * Plugs the diagram editor into the shell by storing function addresses in the shell's hooks and
 * in the module description. Binding draws nothing and opens nothing: two of the stored functions,
 * install and behaviour_of, do their work later, when they are called through their hooks. The
 * pane entries decide which routine runs each palette pane and what dropping one of its items
 * does.
 */
#include "diagram/diag.h"

#include "diagram/diag_colour.h"
#include "diagram/diag_component.h"
#include "diagram/diag_inplace.h"
#include "diagram/diag_print.h"
#include "diagram/diag_tool.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_symbol.h"
#include "schema/meta_codes.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"
#include "shell/shell_hooks.h"

namespace {

// The query cache and the remembered names are emptied before the class handlers and symbols go
// in, and the view and component subscriptions come last.
void install() {
  mdoc_module_desc.layers = rg_layer_table;
  mdoc_module_desc.move_hook = mdoc_move_hook;
  rg_query_cache_clear();
  rg_names_forget();
  rg_install_class_handlers();
  rg_symbol_install();
  diag_view_subscribe();
  pal_component_subscribe();
}

struct Bound {
  uint16_t number;
  ShellBehaviour behaviour;
};

// The routine numbers of the class table whose behaviours are the diagram's.
constexpr Bound kBehaviours[] = {
    {META_ROUTINE_obj_arc, obj_arc},           {META_ROUTINE_obj_association, obj_association},
    {META_ROUTINE_obj_attribut, obj_attribut}, {META_ROUTINE_obj_entite, obj_entite},
    {META_ROUTINE_obj_ent_ass, obj_ent_ass},   {META_ROUTINE_obj_rg_arc, obj_rg_arc},
    {META_ROUTINE_obj_rg_asso, obj_rg_asso},   {META_ROUTINE_obj_rg_conn, obj_rg_conn},
    {META_ROUTINE_obj_rg_entite, obj_rg_entite}, {META_ROUTINE_obj_rg_libelle, obj_rg_libelle},
};

// A linear search that gives null for a routine number the table does not list, so a new behaviour
// needs its line in kBehaviours to be found.
ShellBehaviour behaviour_of(uint16_t number) {
  for (const Bound& b : kBehaviours)
    if (b.number == number) return b.behaviour;
  return nullptr;
}

}  // namespace

void diag_bind_shell() {
  diag_class_behaviour = behaviour_of;
  diag_install_class_handlers = install;
  diag_paint_hook = diag_paint;
  diag_install_print_services();
  diag_view_event_hook = diag_view_event;
  diag_palette_hook = diag_palette_event;
  diag_mouse_move_hook = diag_tool_mouse_move;
  diag_tool_action_hook = diag_tool_action;
  diag_tool_cursor_hook = diag_tool_cursor;
  pal_message_hook = pal_message_handler;
  diag_inplace_edit_hook = diag_edit_in_place;
  diag_collect_selected = diag_collect_selected_row;
  // The indexes are positions in the module's pane table, so a change of order there must be
  // followed here.
  mdoc_module_desc.panes[1].routine = pal_drawing_tools_routine;
  mdoc_module_desc.panes[2].routine = pal_colours_routine;
  // The dictionary item palettes: the Common Items and Data Structures
  // panes, the component palettes' menu items, the object service's defaults.
  for (uint16_t pane : {4, 5}) mdoc_module_desc.panes[pane].routine = pal_item_list_routine;
  // Panes 4 and 5 share one list routine and differ only in their drop function.
  mdoc_module_desc.panes[4].drop = pal_drop_common_item;
  mdoc_module_desc.panes[5].drop = pal_drop_data_structure;
  diag_component_menu_hook = [](MdocView* view, pl::HMENU popup, uint16_t base) {
    pal_component_menu_items(view, popup, base);
  };
  diag_component_command_hook = pal_component_menu_command;
  diag_component_palettes_activate_hook = pal_component_palettes_activate;
  shell_object_service_hook = pal_object_service;
  pane_object_service = pal_pane_service;
}
