// shell_main: the model module's start-up and shut-down, between the
// foundations' module table and the message loop.
//
// mdoc_module_init runs in the module table before the frame exists and
// touches no database state: cursors, the loaded-file list, the view
// registry, the empty Palettes popup. shell_main_run creates the frame and
// runs shell_bootstrap: shell_init (the compiled tables through the routine
// registry, the title triggers, the Expert, shell_module_start, the
// sub-menus), shell_module_run (the panes and the message loop with its
// error recovery), shell_term. Every class of the meta-dictionary receives
// ShellClassMessage code 1 from the first class to the last at start-up and
// code 2 from the last to the first at shut-down. An error of the start
// passes on to app_run, which shows it and ends the program. Start with
// shell_init.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "windowing/win.h"

struct ShellModuleDesc;

// The message every class receives.
constexpr uint16_t RG_MSG_CLASS_INIT = 1;
constexpr uint16_t RG_MSG_CLASS_TERM = 2;
struct ShellClassMessage {
  uint16_t code;
  ShellModuleDesc* desc;  // code 1 only
};

constexpr uint16_t SHELL_LIST_ARC_LABELS = 20999;
constexpr uint16_t SHELL_CURSOR_DRAW = 9000;
constexpr uint16_t SHELL_CURSOR_RECTANGLE = 9001;
constexpr uint16_t SHELL_CMD_PALETTES = 1025;
constexpr uint16_t SHELL_STR_WORD_CATEGORY = 25050;  // a new word's category, "1"
constexpr uint16_t SHELL_STR_WORD_GENDER = 25051;    // a new word's gender, "3"
constexpr uint16_t SHELL_MAX_SPECIAL_ENTRIES = 5;

// The module-table entry (entry 11).
void mdoc_module_init();
void mdoc_module_term();

// The main run and its steps. The documents named on the command line are
// handed to the window manager's start-up event once the frame exists.
void shell_set_command_files(uint16_t count, const char* const* names);
void shell_main_run();
void shell_bootstrap(pl::HWND frame);
void shell_init();
// The load hook of the compiled tables: turns the edit-text fields of a
// word's category and gender and of a member's choice indicator into popup
// choices; more than five raise 2304.
void shell_special_entries_hook();
void shell_term();
void shell_module_start(ShellModuleDesc* desc);
void shell_module_run(pl::HWND frame, ShellModuleDesc* desc);
void shell_module_stop(ShellModuleDesc* desc);
void mdoc_subscribe();
// Sends every class the message, first to last (code 1) or last to first (code 2).
void shell_send_class_message(uint16_t code, ShellModuleDesc* desc);

// The arc-end labels (list 20999), loaded by shell_init.
extern MmHandle mdoc_arc_end_labels;
// The submenu of a command's high byte in the module's model menu (0 none).
pl::HMENU shell_module_submenu(ShellModuleDesc* desc, uint16_t id);
void shell_build_submenu_table(ShellModuleDesc* desc);
