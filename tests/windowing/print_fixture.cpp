/*
 * Extends the desktop with print resources, the tracker module and a close hook, which is put back
 * after the desktop has gone down.
 */
#include "tests/windowing/print_fixture.h"

#include "foundation/app.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"

namespace win_test {

void PrintDesktop::SetUp() {
  Desktop::SetUp();
  pl::resource_install(&print_test_resources());
  app_module_bind(APP_MOD_TRACKER, trk_module_init, trk_module_term);
  saved_close_ = trk_close_window_hook;
  trk_close_window_hook = win_close;
}

void PrintDesktop::TearDown() {
  Desktop::TearDown();
  trk_close_window_hook = saved_close_;
}

void PrintDesktop::press(pl::HWND dialog, int id) {
  // Posted, not sent, so the call returns at once even when the command opens a modal dialog.
  pl::PostMessage(dialog, pl::WM_COMMAND, static_cast<pl::WPARAM>(id),
                  pl::MAKELPARAM(pl::GetDlgItem(dialog, id), pl::BN_CLICKED));
}

}  // namespace win_test
