// win_internal: the window manager's state and the helpers its sources share.
//
// One instance lives from win_module_init to win_module_term. The counts
// keep the limits of win_open_document and win_open_dialog; the menu dialog
// is the dialog that was active when the frame's menu bar was clicked, which
// keeps receiving menu commands until the menu closes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/menu.h"
#include "platform/win.h"
#include "windowing/win.h"

struct WinState {
  pl::HWND frame = 0;
  pl::HWND mdi_client = 0;
  MmHandle window_list = 0;     // paged array of HWND, most recently activated first
  MmHandle window_map = 0;      // HWND -> WinRecord handle
  MmHandle menu_map = 0;        // HMENU -> registration (menu.cpp)
  MmHandle floating_list = 0;   // paged array of the floating tool windows
  uint16_t documents = 0;
  uint16_t modeless = 0;
  uint16_t modal_depth = 0;
  uint16_t floating = 0;
  pl::HWND menu_dialog = 0;
  pl::HWND menu_dialog_focus = 0;
  pl::HACCEL accelerators = 0;
  pl::HCURSOR current_cursor = 0;
  pl::HCURSOR arrow = 0;
  pl::HCURSOR no_drop = 0;
  pl::HMENU window_popup = 0;
  pl::HBITMAP menu_arrow = 0;
  MmHandle desktop_port = 0;
  MmHandle dc_owner = 0;        // the dialog port that holds a window DC
  pl::HDC dc_owner_dc = 0;
  uint16_t changing = 0;        // the program itself is changing a control
  bool started = false;         // the main loop has sent its start-up event
  uint16_t command_count = 0;   // documents of the command line, until the first run sends them
  const char* const* command_files = nullptr;
  int32_t scrolled_x = 0, scrolled_y = 0;  // pixels scrolled by win_scroll
  char cancel_caption[WIN_CANCEL_CAPTION_MAX + 1] = {};
  char resource_message[WIN_RESOURCE_MESSAGE_MAX] = {};
  // The class procedures that the subclassed windows pass their messages on to.
  pl::WNDPROC edit_proc = nullptr;
  pl::WNDPROC listbox_proc = nullptr;
  pl::WNDPROC dialog_proc = nullptr;
  std::vector<pl::HWND> modal_dialogs;  // the modal dialogs whose boxes run, innermost last
  bool ui_ready = false;
};
extern WinState g_win;

// The record's data, good until the next call that may allocate.
WinRecord* win_rec(pl::HWND window);  // 2070 for an unknown window
WinRecord* win_rec_or_null(pl::HWND window);
WinDocumentExtension* win_doc_extension(pl::HWND window);  // null unless a document window

// Building records (win_manager.cpp): a new block, zero-filled, with its offsets.
MmHandle win_record_create(WinKind kind, WinDialogMode mode, pl::HWND parent, WinHandler handler,
                           uint16_t creator_size, void* creator_data, uint16_t highest_id);
void win_record_grow_slots(pl::HWND window, uint16_t highest_id);
void win_record_release(MmHandle record);

// Paged arrays of window handles.
MmHandle win_list_create();
void win_list_push_front(MmHandle list, pl::HWND window);
void win_list_remove(MmHandle list, pl::HWND window);
bool win_list_contains(MmHandle list, pl::HWND window);
pl::HWND win_list_at(MmHandle list, uint32_t index);  // 0 beyond the end

// The procedures' shared steps.
void win_enter_map(pl::HWND window, MmHandle record);
bool win_is_floating(pl::HWND window);
bool win_is_registered(pl::HWND window);
pl::HWND win_active_document();
void win_forget_menu_dialog();     // activates it again
uint16_t win_menu_shift(pl::HMENU menu);  // 1 when a maximised document's system box is on the bar
void win_frame_destroyed();
// FM_TAILLE to a registered frame or dialog whose client area was restored
// or maximised (WM_SIZE's kind and size): the size in screen world units.
void win_send_resized(pl::HWND window, pl::WPARAM kind, pl::LPARAM lp);
