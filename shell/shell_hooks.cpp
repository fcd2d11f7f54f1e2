/*
 * Defines the hook variables and the small functions they start on, so the shell can call nearly
 * every one without testing it first. A subsystem takes over by assigning its own function to the
 * variable, and later calls through it then reach that subsystem. Two entries start null,
 * mod_page_routine and mod_hier_name_to_text, and their callers must test them before a call.
 */
#include "shell/shell_hooks.h"

#include "screens/ecran_pane.h"

namespace {

void nothing() {}
uint16_t no_command(MdocView*, uint16_t) { return 0; }
void no_verify(pl::HWND, const BdObjectKey*) {}
void no_window(pl::HWND) {}
uint16_t none_open() { return 0; }
MmHandle no_base() { return 0; }
void no_module_window(pl::HWND, ShellModuleDesc*) {}
int16_t key_not_taken(const WinEvent*) { return 0; }
void no_paint(MdocView*, WinEvent*) {}
// Takes a routine number and returns a pointer to a behaviour function. The hook itself can be
// called, but its result here is null, so a caller tests the result before calling it.
uint16_t (*no_behaviour(uint16_t))(const BdObjectKey*, void*) { return nullptr; }
int16_t event_not_taken(MdocView*, WinEvent*) { return 0; }
void no_tool(MdocView*, GeoPoint, uint16_t, uint16_t, uint16_t) {}
// Hands back the cursor the caller passed in, so the caller's own choice stands.
pl::HCURSOR fallback_cursor(const ShellModuleDesc*, uint16_t, uint16_t, pl::HCURSOR fallback) { return fallback; }

}  // namespace

void (*diag_install_class_handlers)() = nothing;
void (*diag_paint_hook)(MdocView*, WinEvent*) = no_paint;
int16_t (*diag_palette_hook)(MdocView*, WinEvent*) = event_not_taken;
int16_t (*diag_mouse_move_hook)(MdocView*, WinEvent*) = event_not_taken;
void (*diag_tool_action_hook)(MdocView*, GeoPoint, uint16_t, uint16_t, uint16_t) = no_tool;
pl::HCURSOR (*diag_tool_cursor_hook)(const ShellModuleDesc*, uint16_t, uint16_t, pl::HCURSOR) = fallback_cursor;
// Unlike its neighbours this starts on a working handler, pane_dialog_event; a replacement takes
// over that handling too, unless it passes events on.
int16_t (*pal_message_hook)(PaneRecord*, WinEvent*) = pane_dialog_event;
int16_t (*diag_view_event_hook)(MdocView*, WinEvent*) = event_not_taken;
void (*diag_component_menu_hook)(MdocView*, pl::HMENU, uint16_t) = [](MdocView*, pl::HMENU, uint16_t) {};
uint16_t (*diag_component_command_hook)(MdocView*, uint16_t) = no_command;
void (*diag_component_palettes_activate_hook)(MdocView*) = [](MdocView*) {};

uint16_t (*(*diag_class_behaviour)(uint16_t))(const BdObjectKey*, void*) = no_behaviour;
uint16_t (*(*mod_class_behaviour)(uint16_t))(const BdObjectKey*, void*) = no_behaviour;
ResRoutine (*mod_page_routine)(uint16_t) = nullptr;
uint16_t (*mod_menu_command)(MdocView*, uint16_t) = no_command;
void (*mod_hier_name_to_text)(char*, size_t, const void*) = nullptr;

void (*exp_module_init)() = nothing;
uint16_t (*exp_menu_command)(MdocView*, uint16_t) = no_command;
void (*exp_verify_integrity)(pl::HWND, const BdObjectKey*) = no_verify;
// Expert Mode is kept in two separate words that start in agreement, 0 here and 1 below. Nothing
// links them, so code that switches the mode must set both.
uint16_t exp_active_flag = 0;
uint16_t exp_off_flag = 1;

void (*repo_open_window)(pl::HWND) = no_window;
uint16_t (*repo_window_exists)() = none_open;
void (*repo_save_for_repository)(pl::HWND) = no_window;
MmHandle (*repo_dictionary_base)() = no_base;
uint16_t repo_transfer_active = 0;
uint16_t mod_stamping_off = 0;

void (*trf_open_window)(pl::HWND, ShellModuleDesc*) = no_module_window;
uint16_t (*trf_window_is_open)() = none_open;
void (*rpt_open_parameters_window)(pl::HWND, ShellModuleDesc*) = no_module_window;
uint16_t (*rpt_parameters_window_is_open)() = none_open;

void (*rap_register_keys_hook)() = nothing;
int16_t (*keyseq_feed_key_hook)(const WinEvent*) = key_not_taken;
