// app: the program's entry and exit: window classes, the module table, and
// the run between start-up and shut-down.
//
// WinMain registers the seven window classes (first instance only) and calls
// app_run, which initialises the fourteen modules in table order, runs the
// shell's main run, and terminates exactly the modules whose initialisers
// returned, in reverse order, each half under its own error frame. The table's
// order is binding: a module may use every module before it. Modules of higher
// subsystems take their places through app_module_bind before WinMain runs,
// and the shell's main run through shell_main_run_hook; an unbound place does
// nothing. Read app_run first.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "platform/types.h"

// One entry of the module table.
struct AppModule {
  void (*init)();
  void (*term)();
  uint16_t initialised;  // set when init has returned; never cleared
};

constexpr int APP_MODULE_COUNT = 14;
constexpr int APP_CLASS_COUNT = 7;

// Positions in the module table, from 1.
enum AppModulePosition : int {
  APP_MOD_INTL = 1,
  APP_MOD_MEMORY,
  APP_MOD_ARRAYS,
  APP_MOD_IMAGES,
  APP_MOD_ARENA,
  APP_MOD_BASE_UTILS,
  APP_MOD_FILES,
  APP_MOD_GRAPHICS,
  APP_MOD_DATABASE,
  APP_MOD_WINDOWS,
  APP_MOD_SHELL,
  APP_MOD_SCREENS,
  APP_MOD_REPOSITORY,
  APP_MOD_TRACKER,
};

// The program's entry; answers the process exit code.
int16_t WinMain(pl::HINSTANCE instance, pl::HINSTANCE previous, const char* command_line, int show);

// The run between start-up and exit: 0, or the code of the last error that reached it.
ErrCode app_run();
void app_modules_init();
void app_modules_term();

// The instance and the version word (major << 8 | minor) kept by WinMain.
pl::HINSTANCE app_instance();
uint16_t app_windows_version();

// Wiring of higher subsystems into the table, before WinMain.
void app_module_bind(int position, void (*init)(), void (*term)());
AppModule* app_module_table();  // the fourteen entries, for tests
void app_modules_reset();       // clears the initialised flags

// The window procedures of the seven classes, in class-table order
// ("DESKTOP", "FENETRE", "PALETTE", "SURFACE", "DESSIN", "POPUP", "CASIER");
// the window manager sets them, the default is the system's.
extern pl::WNDPROC app_class_procs[APP_CLASS_COUNT];
const char* app_class_name(int index);

// The shell's main run: creates the frame, runs the message loop, destroys
// the frame. The shell sets it; the default returns at once.
extern void (*shell_main_run_hook)();
