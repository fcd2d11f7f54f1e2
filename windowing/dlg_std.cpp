#include "windowing/dlg_std.h"

#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "graphics/prn.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/filedlg.h"
#include "windowing/prn_setup.h"
#include "windowing/track.h"

namespace {

void list_drag(pl::HWND dialog, uint16_t id, const WinEvent* start) { dlg_list_drag(dlg_item(dialog, id), start); }

// The printers' messages in the program's own alert box, with OK and their icon.
void printer_alert(const char* text, int16_t icon) {
  uint16_t shown = icon == PRN_ICON_STOP ? DLG_ICON_STOP : icon == PRN_ICON_WARNING ? DLG_ICON_WARNING : DLG_ICON_NONE;
  dlg_alert(nullptr, text, shown, DLG_BUTTONS_OK, DLG_OK);
}

}  // namespace

void dlg_std_init() {
  dlg_list_drag_hook = list_drag;
  file_alert_hook = dlg_alert;
  strm_open_dialog_hook = dlg_open_file;
  strm_save_dialog_hook = dlg_save_file;
  prn_setup_install();
  prn_alert_hook = printer_alert;
}

// The class table's order: "DESKTOP", "FENETRE", "PALETTE", "SURFACE", "DESSIN", "POPUP", "CASIER".
void dlg_std_install_class_procs() {
  app_class_procs[2] = PROCPALETTE;
  app_class_procs[3] = PROCSURFACE;
  app_class_procs[5] = PROCPOPUP;
  app_class_procs[6] = PROCCASIER;
}
