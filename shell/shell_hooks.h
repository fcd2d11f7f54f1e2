// shell_hooks: what the shell and the model documents call of the
// subsystems built above them: the diagram editor, the Expert, the
// repository, import and export, reports and the developer tools.
//
// Each entry is a variable that the later subsystem sets at its start; its
// default does the least its callers need, so the shell links and runs
// alone: the Expert starts and handles no command, no repository is open,
// no transfer or report window exists, and typed keys arm nothing. The flags
// are the process-wide words those subsystems keep; the shell reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "graphics/geo.h"
#include "windowing/win.h"

struct MdocView;
struct ShellModuleDesc;
#include "objectdb/value.h"

// The diagram editor.
extern void (*diag_install_class_handlers)();  // default: the classes keep their behaviours
extern void (*diag_paint_hook)(MdocView* view, WinEvent* event);  // default: nothing is painted
// The tools: a palette event and a mouse move of a model window (default: 0,
// not taken), the tools the module does not handle itself (default: none
// acts), their cursors (default: the fallback), and the palettes' shared
// event handling (default: the pane's own).
struct PaneRecord;
extern int16_t (*diag_palette_hook)(MdocView* view, WinEvent* event);
extern int16_t (*diag_mouse_move_hook)(MdocView* view, WinEvent* event);
extern void (*diag_tool_action_hook)(MdocView* view, GeoPoint point, uint16_t state, uint16_t pane, uint16_t tool);
extern pl::HCURSOR (*diag_tool_cursor_hook)(const ShellModuleDesc* desc, uint16_t pane, uint16_t tool,
                                            pl::HCURSOR fallback);
extern int16_t (*pal_message_hook)(PaneRecord* pane, WinEvent* event);

// The editor's share of a model window's events and commands: 1 when handled.
extern int16_t (*diag_view_event_hook)(MdocView* view, WinEvent* event);  // default: 0
// The component palettes' items of the Palettes submenu (command ids from
// base + 1 on; default: none), and their commands (default: 0, not taken).
extern void (*diag_component_menu_hook)(MdocView* view, pl::HMENU popup, uint16_t base);
extern uint16_t (*diag_component_command_hook)(MdocView* view, uint16_t id);
// A model window became active: its component palettes are shown and those
// of another base hidden (default: nothing).
extern void (*diag_component_palettes_activate_hook)(MdocView* view);
// The behaviour of a class routine number that the diagram writes (the
// entities, relationships, attributes and arcs and their symbols); null when
// it has none for it (the default: none).
extern uint16_t (*(*diag_class_behaviour)(uint16_t number))(const BdObjectKey* object, void* message);

// The model semantics.
// The behaviour of a class routine number (127 to 180); null when the model
// has none for it (the default: none).
extern uint16_t (*(*mod_class_behaviour)(uint16_t number))(const BdObjectKey* object, void* message);
// The page routine of a routine number that the model writes; null (the
// default) leaves the page to the screen engine.
extern ResRoutine (*mod_page_routine)(uint16_t number);
// The dictionary tools of the Project and Model menus; default: 0, not handled.
extern uint16_t (*mod_menu_command)(MdocView* view, uint16_t id);
// The display form of a hierarchical name value (its payload: the text
// block); null until the model sets it, the stored text being shown then.
extern void (*mod_hier_name_to_text)(char* buffer, size_t size, const void* payload);

// The Expert.
extern void (*exp_module_init)();                                  // default: nothing to start
extern uint16_t (*exp_menu_command)(MdocView* view, uint16_t id);  // default: 0, not handled
extern void (*exp_verify_integrity)(pl::HWND frame, const BdObjectKey* repres);  // default: nothing
extern uint16_t exp_active_flag;  // Expert Mode of the shown model (1 on)
extern uint16_t exp_off_flag;     // 1 when Expert Mode is off

// The repository.
extern void (*repo_open_window)(pl::HWND frame);            // default: nothing
extern uint16_t (*repo_window_exists)();                    // default: 0
extern void (*repo_save_for_repository)(pl::HWND frame);    // default: nothing
extern MmHandle (*repo_dictionary_base)();                  // default: 0, no dictionary open
extern uint16_t repo_transfer_active;  // repository transfers run: titles and options wait
extern uint16_t mod_stamping_off;      // copies of the repository run: no stamps

// Import and export, and reports.
extern void (*trf_open_window)(pl::HWND frame, ShellModuleDesc* desc);              // default: nothing
extern uint16_t (*trf_window_is_open)();                                            // default: 0
extern void (*rpt_open_parameters_window)(pl::HWND frame, ShellModuleDesc* desc);   // default: nothing
extern uint16_t (*rpt_parameters_window_is_open)();                                 // default: 0

// The developer tools.
// They carry the tools' own names with "_hook", since the program that sets
// them sees both.
extern void (*rap_register_keys_hook)();                         // default: no key sequence
extern int16_t (*keyseq_feed_key_hook)(const WinEvent* event);   // default: 0, the key is not taken
