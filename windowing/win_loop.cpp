// The main loop with its one start-up event, and the pump of long operations.

#include "platform/dlg.h"
#include "platform/mdi.h"
#include "platform/msg.h"
#include "windowing/win_internal.h"

namespace {

// The start-up event of the first run, then the first menu bar.
void send_start_up() {
  pl::HWND frame = g_win.frame;
  if (g_win.command_count > 0) {
    WinEvent e = win_event(FM_OUVRIR_DOCUMENT);
    e.fic.count = g_win.command_count;
    e.fic.names = g_win.command_files;
    win_send(frame, &e);
  } else {
    WinEvent e = win_event(FM_OUVRIR_APPLICATION);
    win_send(frame, &e);
  }
  g_win.command_count = 0;
  g_win.command_files = nullptr;
  if (g_win.documents == 0 && g_win.modeless == 0) {
    WinEvent e = win_event(FM_SETMENU);
    win_send(frame, &e);
  } else if (pl::HWND doc = win_active_document()) {
    win_on_activate(doc);
  }
}

// A floating tool window never keeps the activation.
void give_back_activation() {
  if (win_is_floating(pl::GetActiveWindow()) && !pl::GetCapture() && g_win.frame)
    pl::SetActiveWindow(g_win.frame);
}

// The MDI system keys when the frame is active, else the active dialog's keys.
bool take_for_window(pl::MSG* msg) {
  pl::HWND active = pl::GetActiveWindow();
  if (active && active == g_win.frame) return pl::TranslateMDISysAccel(g_win.mdi_client, msg);
  return active && pl::IsDialogMessage(active, msg);
}

}  // namespace

void win_set_command_files(uint16_t count, const char* const* names) {
  g_win.command_count = count;
  g_win.command_files = names;
}

void win_run() {
  if (!g_win.started) {
    g_win.started = true;
    send_start_up();
  }
  pl::MSG msg;
  for (;;) {
    give_back_activation();
    if (!pl::GetMessage(&msg, 0, 0, 0)) return;
    if (take_for_window(&msg)) continue;
    if (g_win.frame && g_win.accelerators && pl::TranslateAccelerator(g_win.frame, g_win.accelerators, &msg))
      continue;
    pl::TranslateMessage(&msg);
    pl::DispatchMessage(&msg);
  }
}

void win_pump_messages(pl::HWND dialog) {
  pl::MSG msg;
  while (win_is_registered(dialog) && pl::PeekMessage(&msg, 0, 0, 0, pl::PM_REMOVE)) {
    if (msg.message == pl::WM_QUIT) {
      // The main loop must still see it.
      pl::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (pl::IsDialogMessage(dialog, &msg)) continue;
    pl::TranslateMessage(&msg);
    pl::DispatchMessage(&msg);
  }
}

void win_quit() { pl::PostQuitMessage(0); }
