#include "windowing/dlg_std.h"

#include "foundation/file.h"
#include "foundation/strm.h"
#include "windowing/alert.h"
#include "windowing/filedlg.h"

void dlg_std_init() {
  file_alert_hook = dlg_alert;
  strm_open_dialog_hook = dlg_open_file;
  strm_save_dialog_hook = dlg_save_file;
}

void dlg_std_install_class_procs() {}
