#include "windowing/dlg_std.h"

#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/filedlg.h"
#include "windowing/prn_setup.h"
#include "windowing/track.h"

namespace {

void list_drag(pl::HWND dialog, uint16_t id, const WinEvent* start) { dlg_list_drag(dlg_item(dialog, id), start); }

}  // namespace

void dlg_std_init() {
  dlg_list_drag_hook = list_drag;
  file_alert_hook = dlg_alert;
  strm_open_dialog_hook = dlg_open_file;
  strm_save_dialog_hook = dlg_save_file;
  prn_setup_install();
}

// The class table's order: "DESKTOP", "FENETRE", "PALETTE", "SURFACE", "DESSIN", "POPUP", "CASIER".
void dlg_std_install_class_procs() {
  app_class_procs[2] = PROCPALETTE;
  app_class_procs[3] = PROCSURFACE;
  app_class_procs[5] = PROCPOPUP;
  app_class_procs[6] = PROCCASIER;
}
