// The window manager: creating and destroying windows, the limits, the
// activation bookkeeping and who receives menu commands, and the module.

#include <cstring>
#include <vector>

#include "foundation/app.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/trk.h"
#include "platform/dlg.h"
#include "platform/dlgtemplate.h"
#include "platform/kernel.h"
#include "platform/mdi.h"
#include "platform/resource.h"
#include "platform/stock.h"
#include "windowing/dlg_std.h"
#include "windowing/menu.h"
#include "windowing/prn_dialog.h"
#include "windowing/rap.h"
#include "windowing/win_internal.h"

// Creates, activates and destroys the program's windows and keeps the shared state in g_win in
// step with them. Opening a window builds a record block first and hands it to window creation as
// the creation parameter; if creation fails, the record and the counts are put back before the
// error is raised. Destruction runs the other way, with the window going first and its map entry
// and record last, except that a modal dialog is only told to end and ModalEnd cleans up after its
// box. The order of window_list, most recent first, decides who owns a modal dialog and who is
// activated next. win_module_init must come before the rest, and win_module_term closes a
// remaining frame before it takes the maps down.
WinState g_win;

// These stay 0 until win_module_init fills them in; both arrow variables then hold the same
// handle.
pl::HCURSOR app_arrow_cursor = 0;
pl::HCURSOR app_arrow_cursor2 = 0;
pl::HCURSOR app_wait_cursor = 0;

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint16_t kRecordAlign = 8;

// Rounds up to the next multiple of 8: 41 becomes 48, and 48 stays 48. The result is cut to 16
// bits, so the input has to stay well inside that range.
uint16_t align(uint32_t n) { return static_cast<uint16_t>((n + kRecordAlign - 1) / kRecordAlign * kRecordAlign); }

bool is_document(pl::HWND w) {
  WinRecord* r = win_rec_or_null(w);
  return r && r->kind == WIN_KIND_DOCUMENT;
}

bool is_dialog(pl::HWND w) {
  WinRecord* r = win_rec_or_null(w);
  return r && r->kind == WIN_KIND_DIALOG;
}

// The DIALOG template's bytes, or a font-less copy of them on systems whose
// fonts are not ANSI (the template's face would not be found there).
struct TemplateBytes {
  // Points either into the loaded resource or into the locked copy; in the second case it is good
  // only until free_template_copy runs.
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  pl::HGLOBAL copy = 0;
};

// Returns 0 when the template cannot be read or written back, and the caller then goes on with the
// original bytes. Only a failed allocation raises an error.
pl::HGLOBAL fontless_copy(const uint8_t* bytes, size_t size) {
  pl::DialogTemplate t;
  if (!pl::dialog_template_read(bytes, size, t)) return 0;
  t.style &= ~pl::DLGT_SETFONT;
  std::vector<uint8_t> out;
  if (!pl::dialog_template_write(t, out)) return 0;
  pl::HGLOBAL g = pl::GlobalAlloc(pl::GMEM_MOVEABLE, static_cast<uint32_t>(out.size()));
  if (!g) mm_raise(MM_ERR_NO_MEMORY);
  std::memcpy(pl::GlobalLock(g), out.data(), out.size());
  pl::GlobalUnlock(g);
  return g;
}

// A copy comes back still locked, because bytes points into it. Whoever takes the result must pass
// copy to free_template_copy once the dialog no longer needs it.
TemplateBytes load_template(uint16_t id) {
  pl::HINSTANCE inst = app_instance();
  pl::HRSRC res = pl::FindResource(inst, pl::MAKEINTRESOURCE(id), pl::MAKEINTRESOURCE(pl::RT_DIALOG));
  if (!res) err_raise(WIN_E_CREATE);
  TemplateBytes t;
  t.bytes = static_cast<const uint8_t*>(pl::LockResource(pl::LoadResource(inst, res)));
  t.size = pl::SizeofResource(inst, res);
  if (!t.bytes) err_raise(WIN_E_CREATE);
  if (gp_non_ansi) {
    t.copy = fontless_copy(t.bytes, t.size);
    if (t.copy) {
      t.bytes = static_cast<const uint8_t*>(pl::GlobalLock(t.copy));
      t.size = pl::GlobalSize(t.copy);
    }
  }
  return t;
}

// Accepts 0, so callers need not ask whether a copy was made. The unlock pairs with the lock in
// load_template.
void free_template_copy(pl::HGLOBAL copy) {
  if (!copy) return;
  pl::GlobalUnlock(copy);
  pl::GlobalFree(copy);
}

// The owner of a modal or blocking dialog: the front window when it is a dialog, else the frame.
pl::HWND modal_owner() {
  pl::HWND front = win_list_at(g_win.window_list, 0);
  if (front && is_dialog(front)) return front;
  return g_win.frame;
}

// Takes the window out of the map before its record is released, so that a lookup cannot find a
// freed record.
void forget_window(pl::HWND window) {
  MmHandle record = win_map_remove(g_win.window_map, window);
  win_record_release(record);
}

// Undoes a modal dialog's bookkeeping when its box ends, normally or by an
// error that passes through its loop.
struct ModalEnd {
  // Built before the box runs, so nesting holds the number of modal dialogs already open. With one
  // open it is 1; a new dialog makes the list 2 long and its entry is dropped here, while a box
  // that failed before adding its dialog leaves the list at 1 and the outer entry untouched.
  MmHandle record;
  pl::HWND owner;
  pl::HGLOBAL copy;
  size_t nesting = g_win.modal_dialogs.size();
  ~ModalEnd() {
    if (rap_recording) rap_journal_modal_leave();
    free_template_copy(copy);
    // The box has destroyed the dialog, whose record may still be in the map.
    if (g_win.modal_dialogs.size() > nesting) {
      // Only the map entry goes here; the record itself is released once, through the handle kept
      // in this struct. The map is 0 after win_ui_term, hence the tests.
      if (g_win.window_map) win_map_remove(g_win.window_map, g_win.modal_dialogs.back());
      g_win.modal_dialogs.pop_back();
    }
    if (g_win.window_map) win_record_release(record);
    // Only the outermost dialog enables the other windows again. The test for zero matters because
    // closing a blocking dialog sets the depth straight to 0, and a further decrement would wrap
    // the unsigned count.
    if (g_win.modal_depth > 0 && --g_win.modal_depth == 0) win_enable_all(owner, true);
  }
};

// Returns only after the dialog has ended. The result is the handle that win_destroy passed to
// EndDialog, and -1 means that the box could not be created.
pl::HWND run_modal(MmHandle record, const TemplateBytes& t, pl::HWND owner) {
  ModalEnd end{record, owner, t.copy};
  if (rap_recording) rap_journal_modal_enter();
  int result = pl::DialogBoxIndirectParam(app_instance(), t.bytes, t.size, owner, DLGWNDPROC,
                                          static_cast<pl::LPARAM>(record));
  if (result == -1) err_raise(WIN_E_CREATE);
  return static_cast<pl::HWND>(result);
}

// What the graphics port needs to know of a window it is opened on.
uint16_t window_traits(pl::HWND window) {
  // Without the first test, a window of 0 would count as the frame whenever no frame exists.
  if (window && window == g_win.frame) return GP_WIN_FRAME;
  WinRecord* r = win_rec_or_null(window);
  if (r && (r->kind == WIN_KIND_DIALOG || r->kind == WIN_KIND_FLOATING)) return GP_WIN_DIALOG;
  return 0;
}

}  // namespace

// Records.

MmHandle win_record_create(WinKind kind, WinDialogMode mode, pl::HWND parent, WinHandler handler,
                           uint16_t creator_size, void* creator_data, uint16_t highest_id) {
  // Lays out one block: the record, a document's extension, padding to a multiple of 8, the
  // creator's bytes, then a 4-byte slot for each id from 0 to highest_id. If the aligned front
  // part were 96 bytes, a creator_size of 12 and a highest_id of 3 would give user_offset 96,
  // slot_offset 108 and a size of 124.
  uint32_t user = align(sizeof(WinRecord) + (kind == WIN_KIND_DOCUMENT ? sizeof(WinDocumentExtension) : 0));
  uint32_t slots = user + creator_size;
  uint32_t size = slots + 4u * (highest_id + 1u);
  if (size > MM_MAX_BLOCK) err_raise(WIN_E_CREATE);
  MmHandle h = mm_alloc(kSpace, size);
  auto* r = mm_deref_as<WinRecord>(h, 1);
  std::memset(r, 0, size);
  r->kind = kind;
  r->mode = mode;
  r->parent = parent;
  r->handler = handler;
  r->creator_size = creator_size;
  // Only the pointer is stored here; the bytes it points to are not copied into the record.
  r->creator_data = creator_data;
  r->user_offset = static_cast<uint16_t>(user);
  r->slot_offset = static_cast<uint16_t>(slots);
  r->highest_id = highest_id;
  // The zero fill would leave 0 here, which is itself an id with a slot.
  r->cancel_id = -1;
  if (kind == WIN_KIND_DOCUMENT) {
    auto* ext = reinterpret_cast<WinDocumentExtension*>(reinterpret_cast<uint8_t*>(r) + sizeof(WinRecord));
    // The extension sits directly behind the record, before the padding, and is constructed in
    // place so that its member defaults replace the zero fill.
    new (ext) WinDocumentExtension();
  }
  return h;
}

void win_record_grow_slots(pl::HWND window, uint16_t highest_id) {
  MmHandle h = win_record_of(window);
  WinRecord* r = mm_deref_as<WinRecord>(h, 1);
  // The controls raise highest_id as they are created, before the slots
  // exist: what the record already holds is its block's size.
  uint32_t old = mm_size(h);
  // With slot_offset 108 and a block made for id 0, the old size is 112; a highest_id of 5 needs
  // 132, so the last 20 bytes are new and must be cleared. A smaller id leaves the block as it is.
  uint32_t size = r->slot_offset + 4u * (highest_id + 1u);
  if (size > old) {
    mm_resize(h, size, 0);
    // Resizing may move the block, so the earlier pointer must not be used again.
    r = mm_deref_as<WinRecord>(h, 1);
    std::memset(reinterpret_cast<uint8_t*>(r) + old, 0, size - old);
  }
  r->highest_id = highest_id;
}

void win_record_release(MmHandle record) {
  if (record) mm_release(record, 1);
}

// Creation and destruction.

void win_open_frame(pl::HWND* out, WinHandler handler, uint16_t creator_size, void* creator_data) {
  // The record travels to the window procedure as the creation parameter. The out variable is
  // written only at the end, so handlers that run during creation or the first show cannot rely on
  // it.
  MmHandle record = win_record_create(WIN_KIND_FRAME, 0, 0, handler, creator_size, creator_data, 0);
  char caption[256];
  res_list_string(caption, sizeof caption, WIN_FRAME_CAPTION_LIST, 0);
  pl::HWND frame = pl::CreateWindow(app_class_name(0), caption, pl::WS_OVERLAPPEDWINDOW | pl::WS_CLIPCHILDREN,
                                    0, 0, pl::CW_USEDEFAULT, 0, 0, 0, app_instance(),
                                    static_cast<pl::LPARAM>(record));
  if (!frame) {
    win_record_release(record);
    err_raise(WIN_E_CREATE);
  }
  pl::ShowWindow(frame, pl::SW_SHOWNORMAL);
  *out = frame;
}

void win_open_document(pl::HWND* out, pl::HWND parent, WinHandler handler, uint16_t creator_size,
                       void* creator_data) {
  // Documents and modeless dialogs share one limit. Testing it before the record is built leaves
  // nothing to undo.
  if (g_win.documents + g_win.modeless >= WIN_MAX_WINDOWS) err_raise(WIN_E_CREATE);
  MmHandle record = win_record_create(WIN_KIND_DOCUMENT, 0, parent, handler, creator_size, creator_data,
                                      WIN_DOCUMENT_HIGHEST_ID);
  pl::RECT client{};
  pl::GetClientRect(g_win.mdi_client, &client);
  pl::MDICREATESTRUCT mcs;
  mcs.szClass = app_class_name(1);
  mcs.szTitle = "";
  mcs.hOwner = app_instance();
  mcs.x = 0;
  mcs.y = 0;
  mcs.cx = pl::rect_width(client);
  mcs.cy = pl::rect_height(client);
  mcs.style = pl::WS_VISIBLE | pl::WS_CLIPCHILDREN | pl::WS_HSCROLL | pl::WS_VSCROLL;
  mcs.lParam = static_cast<pl::LPARAM>(record);
  auto window = static_cast<pl::HWND>(
      pl::SendMessage(g_win.mdi_client, pl::WM_MDICREATE, 0, reinterpret_cast<pl::LPARAM>(&mcs)));
  if (!window) {
    win_record_release(record);
    err_raise(WIN_E_CREATE);
  }
  *out = window;
  // A document is a child inside the frame, so the frame has to be the active top-level window for
  // the user to work in it.
  win_activate(g_win.frame);
  win_show_floating(true);
}

pl::HWND win_open_dialog(pl::HWND* out, pl::HWND parent, uint16_t template_id, WinDialogMode mode,
                         WinHandler handler, uint16_t creator_size, void* creator_data) {
  // A floating window is split into its own kind plus the modeless mode. It therefore has to pass
  // the limit below like a modeless dialog, but it does not raise the modeless count.
  WinKind kind = WIN_KIND_DIALOG;
  if (mode == WIN_DLG_FLOATING) {
    kind = WIN_KIND_FLOATING;
    mode = WIN_DLG_MODELESS;
  }
  if (mode == WIN_DLG_MODELESS && g_win.documents + g_win.modeless >= WIN_MAX_WINDOWS) err_raise(WIN_E_CREATE);
  // Above a modal or blocking dialog only a further modal one may open; a blocking dialog thus
  // always starts from depth 0.
  if (mode != WIN_DLG_MODAL && g_win.modal_depth > 0) err_raise(WIN_E_STATE);

  TemplateBytes t = load_template(template_id);
  MmHandle record = 0;
  // The record does not own the template copy yet, so an error here has to be caught to free the
  // copy, then raised again.
  if (ErrCode code = err_catch([&] {
        record = win_record_create(kind, mode, parent, handler, creator_size, creator_data, 0);
      })) {
    free_template_copy(t.copy);
    err_raise(code);
  }
  WinRecord* r = mm_deref_as<WinRecord>(record, 1);
  r->template_id = template_id;

  if (mode == WIN_DLG_MODAL || mode == WIN_DLG_BLOCKING) {
    pl::HWND owner = modal_owner();
    // Only the first level disables windows. For a modal dialog the owner is left out, since the
    // dialog box call disables and enables its owner itself; a blocking dialog has no such call,
    // so the frame and the open dialogs are all disabled. The new dialog is not in the list yet
    // and stays enabled.
    if (g_win.modal_depth++ == 0) win_enable_all(mode == WIN_DLG_MODAL ? owner : 0, false);
    if (mode == WIN_DLG_MODAL) {
      *out = run_modal(record, t, owner);
      // By now the dialog has ended and ModalEnd has released its record and template copy, so the
      // handle returned no longer names a live window.
      return *out;
    }
  } else if (kind == WIN_KIND_DIALOG) {
    // Counted before creation, so handlers called while the dialog is being built already see it;
    // a failure below takes it back.
    ++g_win.modeless;
  }
  // From here the record carries the copy, and win_destroy frees it from there. The record is
  // fetched again because the calls above may have moved it.
  mm_deref_as<WinRecord>(record, 1)->template_copy = t.copy;
  pl::HWND dialog = pl::CreateDialogIndirectParam(app_instance(), t.bytes, t.size, g_win.frame, DLGWNDPROC,
                                                  static_cast<pl::LPARAM>(record));
  if (!dialog) {
    if (mode == WIN_DLG_BLOCKING) {
      g_win.modal_depth = 0;
      win_enable_all(0, true);
    } else if (kind == WIN_KIND_DIALOG) {
      --g_win.modeless;
    }
    free_template_copy(t.copy);
    win_record_release(record);
    err_raise(WIN_E_CREATE);
  }
  *out = dialog;
  // A floating window opened while the user works in the frame shows at
  // once, as the floating windows already there do.
  if (kind == WIN_KIND_FLOATING && pl::IsWindow(dialog) && !(win_rec(dialog)->flags & WIN_FLAG_HIDDEN) &&
      pl::GetActiveWindow() == g_win.frame && g_win.documents > 0)
    pl::SetWindowPos(dialog, pl::HWND_TOP, 0, 0, 0, 0,
                     pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE | pl::SWP_SHOWWINDOW);
  return dialog;
}

void win_destroy(pl::HWND window) {
  WinRecord* r = win_rec(window);
  r->flags |= WIN_FLAG_CLOSING;
  // Kept in a local because the record pointer may go stale once the calls below send messages.
  WinKind kind = r->kind;
  if (kind == WIN_KIND_DIALOG) {
    if (r->mode == WIN_DLG_MODAL) {
      // EndDialog only marks the box to end. The window, its record and the depth must be left
      // alone here, or ModalEnd would undo them a second time.
      pl::EndDialog(window, window);  // the box's caller finishes it
      return;
    }
    if (r->mode == WIN_DLG_BLOCKING) {
      g_win.modal_depth = 0;
      win_enable_all(0, true);
    } else if (g_win.modeless > 0) {
      --g_win.modeless;
    }
    // When the closing dialog is active it is at index 0, so index 1 is the window used before it.
    // Activating that one before the destruction keeps the system from choosing another.
    pl::HWND next = win_list_at(g_win.window_list, 1);
    if (pl::GetActiveWindow() == window && next && is_dialog(next)) pl::SetActiveWindow(next);
  }
  if (kind == WIN_KIND_DOCUMENT) {
    pl::SendMessage(g_win.mdi_client, pl::WM_MDIDESTROY, window, 0);
    // When the last document has gone, the frame is asked for its own menu bar.
    if (pl::GetActiveWindow() == g_win.frame && g_win.documents == 0 && g_win.frame) {
      WinEvent e = win_event(FM_SETMENU);
      win_send(g_win.frame, &e);
    }
  } else {
    // Read before the window is destroyed, but freed only afterwards. For a window without a
    // template copy it is 0.
    pl::HGLOBAL copy = win_rec(window)->template_copy;
    pl::DestroyWindow(window);
    free_template_copy(copy);
  }
  // Comes last, because messages sent during the destruction may still look up the record.
  forget_window(window);
}

void win_close(pl::HWND window) { win_destroy(window); }
void win_close_frame(pl::HWND window) { win_destroy(window); }

uint16_t win_slots_left() {
  // Computed as a signed int so that an excess over the limit gives 0 instead of wrapping.
  // Floating windows take no slot.
  int left = WIN_MAX_WINDOWS - g_win.documents - g_win.modeless;
  return static_cast<uint16_t>(left > 0 ? left : 0);
}

uint16_t win_modal_depth() { return g_win.modal_depth; }
pl::HWND win_frame() { return g_win.frame; }
pl::HWND win_mdi_client() { return g_win.mdi_client; }

// Activation and routing.

void win_on_activate(pl::HWND window) {
  // Removing before pushing keeps the window in the list once and moves it to the front, the
  // position that modal_owner relies on.
  win_list_remove(g_win.window_list, window);
  win_list_push_front(g_win.window_list, window);
  pl::HWND parent = win_get_parent(window);
  if (parent) {
    MmHandle siblings = win_get_children(parent);
    win_list_remove(siblings, window);
    if (siblings) win_list_push_front(siblings, window);
  }
  WinRecord* r = win_rec(window);
  // Worked out before events go out, since a handler may allocate and make the record pointer
  // stale. Modal and blocking dialogs leave the menu bar as it is.
  bool modal = r->kind == WIN_KIND_DIALOG && (r->mode == WIN_DLG_MODAL || r->mode == WIN_DLG_BLOCKING);
  if (!modal) {
    WinEvent e = win_event(FM_SETMENU);
    win_send_up(window, &e);
  }
  WinEvent activated = win_event(FM_ACTIVER);
  win_send(window, &activated);
  // Asked again, because the handlers just called may have changed the parent.
  parent = win_get_parent(window);
  if (parent) {
    WinEvent e = win_event(FM_FAMILLE);
    e.famille.msg = WIN_FAMILY_ACTIVATED;
    win_send(parent, &e);
  }
}

void win_activate(pl::HWND window) {
  if (is_document(window)) {
    pl::SendMessage(g_win.mdi_client, pl::WM_MDIACTIVATE, window, 0);
    pl::SetActiveWindow(g_win.frame);
    return;
  }
  pl::SetActiveWindow(window);
}

pl::HWND win_active_document() {
  if (!g_win.mdi_client) return 0;
  // The low word of the answer is the window and the high word tells whether it is maximised:
  // 0x00010234 stands for window 0x0234, maximised.
  auto w = static_cast<pl::HWND>(pl::SendMessage(g_win.mdi_client, pl::WM_MDIGETACTIVE, 0, 0) & 0xFFFF);
  return is_document(w) ? w : 0;
}

bool win_is_floating(pl::HWND window) {
  WinRecord* r = win_rec_or_null(window);
  return r && r->kind == WIN_KIND_FLOATING;
}

void win_get_active(pl::HWND* out) {
  // While a menu is open for a dialog, the frame may hold the activation, so the remembered dialog
  // has to be asked first.
  if (g_win.menu_dialog) {
    *out = g_win.menu_dialog;
    return;
  }
  pl::HWND active = pl::GetActiveWindow();
  // An active frame or floating tool stands for the document being worked on, or for the frame
  // itself when there is none.
  if (active && (active == g_win.frame || win_is_floating(active))) {
    pl::HWND doc = win_active_document();
    *out = doc ? doc : g_win.frame;
    return;
  }
  *out = win_is_registered(active) ? active : 0;
}

// Passing 0 as except spares no window. Documents need no call of their own, since a disabled
// frame also blocks its children, and floating windows are skipped.
void win_enable_all(pl::HWND except, bool enable) {
  if (g_win.frame && g_win.frame != except) pl::EnableWindow(g_win.frame, enable);
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_list_at(g_win.window_list, i);
    if (!w) break;
    if (w != except && is_dialog(w)) pl::EnableWindow(w, enable);
  }
}

void win_show_floating(bool show) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_list_at(g_win.floating_list, i);
    if (!w) break;
    WinRecord* r = win_rec_or_null(w);
    // A window hidden by its own flag stays hidden even when the others are shown.
    if (!r || (r->flags & WIN_FLAG_HIDDEN)) continue;
    if (show)
      pl::SetWindowPos(w, pl::HWND_TOP, 0, 0, 0, 0,
                       pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE | pl::SWP_SHOWWINDOW);
    else
      pl::ShowWindow(w, pl::SW_HIDE);
  }
}

void win_forget_menu_dialog() {
  pl::HWND dialog = g_win.menu_dialog;
  pl::HWND focus = g_win.menu_dialog_focus;
  if (!dialog) return;
  // Cleared before the activation below, because handlers running then may call win_get_active,
  // which would still answer with this dialog.
  g_win.menu_dialog = 0;
  g_win.menu_dialog_focus = 0;
  // A menu command may have closed the dialog in the meantime.
  if (pl::IsWindow(dialog)) {
    pl::SetActiveWindow(dialog);
    if (focus && pl::IsWindow(focus)) pl::SetFocus(focus);
  }
}

void win_frame_destroyed() {
  g_win.frame = 0;
  g_win.mdi_client = 0;
  g_win.desktop_port = 0;
}

// The module.

void win_ui_init() {
  // The window list is not made here: win_module_init creates it beforehand, and win_ui_term
  // leaves it alone.
  g_win.window_map = win_map_create(WIN_MAP_GROWTH);
  g_win.menu_map = win_map_create(MENU_MAP_GROWTH);
  g_win.floating_list = win_list_create();
  pl::HINSTANCE inst = app_instance();
  g_win.accelerators = pl::LoadAccelerators(inst, pl::MAKEINTRESOURCE(WIN_ACCELERATORS));
  g_win.arrow = pl::LoadCursor(0, pl::IDC_ARROW);
  g_win.current_cursor = g_win.arrow;
  g_win.no_drop = pl::LoadCursor(inst, pl::MAKEINTRESOURCE(WIN_CURSOR_NO_DROP));
  g_win.window_popup = pl::CreatePopupMenu();
  g_win.menu_arrow = pl::LoadBitmap(0, pl::MAKEINTRESOURCE(pl::OBM_MNARROW));
  g_win.edit_proc = pl::find_window_class("Edit", 0)->proc;
  g_win.listbox_proc = pl::find_window_class("ListBox", 0)->proc;
  g_win.dialog_proc = pl::find_window_class(pl::kDialogClass, 0)->proc;
  res_load_string(g_win.cancel_caption, WIN_CANCEL_CAPTION_MAX + 1, WIN_STRING_CANCEL);
  coll_upper(g_win.cancel_caption);
  res_load_string(g_win.resource_message, WIN_RESOURCE_MESSAGE_MAX, WIN_STRING_NO_RESOURCES);
  gp_window_traits_hook = window_traits;
  gp_select_port_dc_hook = win_select_port_dc;
  dlg_std_init();
  // Set last, when the maps, resources and hooks are in place; win_ui_term clears it first.
  g_win.ui_ready = true;
}

void win_ui_term() {
  g_win.ui_ready = false;
  win_map_destroy(g_win.window_map);
  // Set to 0 because ModalEnd tests this handle before it touches the map or a record.
  g_win.window_map = 0;
  // Must run before the menu map goes, since the registrations are found through it.
  menu_destroy_all();
  win_map_destroy(g_win.menu_map);
  g_win.menu_map = 0;
  if (g_win.floating_list) arr_destroy(g_win.floating_list);
  g_win.floating_list = 0;
  if (g_win.window_popup) pl::DestroyMenu(g_win.window_popup);
  g_win.window_popup = 0;
}

void win_module_init() {
  g_win = WinState{};
  g_win.window_list = win_list_create();
  win_ui_init();
  app_arrow_cursor = g_win.arrow;
  app_arrow_cursor2 = g_win.arrow;
  win_load_cursor(&app_wait_cursor, WIN_CURSOR_WAIT);
  win_set_cursor(app_wait_cursor);
  // An aborted operation closes the windows it opened through the manager.
  trk_close_window_hook = win_close;
}

void win_module_term() {
  // A frame still open was left by an error that ended the run: it goes now,
  // while the modules below still run, never after them with the platform.
  if (g_win.frame && pl::IsWindow(g_win.frame)) win_close_frame(g_win.frame);
  prn_release_diagram_job();
  win_ui_term();
  if (g_win.window_list) arr_destroy(g_win.window_list);
  // Resets the handles, counts and flags together, so nothing from this run carries over into a
  // later win_module_init.
  g_win = WinState{};
}
