/*
 * Hands the application a start and a stop function for each of five modules, then points hooks at
 * the subsystems, so that these are reached through pointers. Binding calls none of the five start
 * functions itself.
 */
#include "app/quillstar.h"

#include "devtools/keyseq.h"
#include "devtools/rap_record.h"
#include "diagram/diag.h"
#include "expert/exp.h"
#include "foundation/app.h"
#include "graphics/gp.h"
#include "model/mod.h"
#include "objectdb/module.h"
#include "reports/rpt_window.h"
#include "repository/repo.h"
#include "screens/ecran.h"
#include "shell/shell_hooks.h"
#include "shell/shell_main.h"
#include "transfer/trf_window.h"
#include "windowing/win.h"

void quillstar_bind(int count, const char* const* documents) {
  app_module_bind(APP_MOD_GRAPHICS, gp_startup, gp_shutdown);
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_WINDOWS, win_module_init, win_module_term);
  app_module_bind(APP_MOD_SHELL, mdoc_module_init, mdoc_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  shell_main_run_hook = shell_main_run;
  diag_bind_shell();
  mod_bind_shell();
  exp_bind_shell();
  // The Expert reaches the key-sequence tool through this pointer.
  exp_keyseq_register_hook = keyseq_register;
  repo_bind_shell();
  trf_bind_shell();
  rpt_bind_shell();
  shell_set_command_files(static_cast<uint16_t>(count), documents);
  win_install_class_procs();
  rap_register_keys_hook = rap_register_keys;
  keyseq_feed_key_hook = keyseq_feed_key;
  rap_install();
}

// Ends the key-sequence module alone; the module table and the hooks keep what quillstar_bind gave
// them.
void quillstar_unbind() { keyseq_module_term(); }
