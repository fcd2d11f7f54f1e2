// The Import-Export window and its commands, the token editor, and the
// progress dialog of an export or import.
#include "transfer/trf_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/file.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"
#include "transfer/trf_token.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/menu.h"
#include "windowing/val_ctl.h"

namespace {

// Runs one modeless window that edits a TrfParameters record on the heap, whose pointer lies in
// the window's data slot 0. trf_window_handler sends each event on: control actions change the
// record directly, and menu commands load, save, export or import it, copying the controls into it
// first where they need its values. Export and import work inside a ShellBaseScope for the active
// model and a TrfProgress that lends them its dialog through global hooks. Token texts are edited
// in a modal dialog with its own state. g_window tells whether the window is fully open, and with
// that who owns the record.
constexpr size_t kText = 256;
constexpr uint16_t kFileNew = 513;  // File > New of the frame

pl::HWND g_window = 0;
pl::HMENU g_menu = 0;
pl::HWND g_opener = 0;

// The alert has only an OK button, so callers simply return after it.
void stop(uint16_t string_id) { dlg_alert("", trf_string(string_id).c_str(), DLG_ICON_STOP, DLG_BUTTONS_OK, 0); }

std::string path_of(FileRef ref) {
  char path[FILE_PATH_MAX];
  file_get_path(ref, path, sizeof path, 1);
  return path;
}

// A file named in a file dialog, released when done.
struct ChosenFile {
  // This stays null when the user cancels the dialog, and then nothing is freed.
  FileRef ref = nullptr;
  ~ChosenFile() {
    if (ref) file_free(ref);
  }
};

// Showing and reading the record.

void record_to_controls(pl::HWND w, TrfParameters* r) {
  win_set_text(w, r->name.c_str());
  dlg_set_item_value(w, TRF_C_RATIO_X, &r->ratio_x, dreal_to_str);
  dlg_set_item_value(w, TRF_C_RATIO_Y, &r->ratio_y, dreal_to_str);
  // The texts just shown become the fallback that ratio_changed restores after an entry that is
  // not a number.
  val_control_text_save(w, TRF_C_RATIO_X);
  val_control_text_save(w, TRF_C_RATIO_Y);
  dlg_set_check(w, TRF_C_FIXED, r->fixed_length);
  dlg_set_check(w, TRF_C_SINGLE, r->single_file);
  // The unit is stored as the distance from TRF_C_CM, so the ids from TRF_C_CM to TRF_C_PIXEL must
  // stay consecutive and in the order of the stored values.
  dlg_set_radio(w, static_cast<uint16_t>(TRF_C_CM + r->position_unit), TRF_C_CM, TRF_C_PIXEL);
}

// Token texts are missing here because edit_token writes them straight into the record. Commands
// that use the record call this first, so that a ratio still being typed is not lost.
void controls_to_record(pl::HWND w, TrfParameters* r) {
  dlg_get_item_value(&r->ratio_x, str_to_dreal, w, TRF_C_RATIO_X);
  dlg_get_item_value(&r->ratio_y, str_to_dreal, w, TRF_C_RATIO_Y);
  dlg_get_check(w, TRF_C_FIXED, &r->fixed_length);
  dlg_get_check(w, TRF_C_SINGLE, &r->single_file);
  // Starting from a valid id keeps the subtraction below in range should dlg_get_radio leave the
  // variable unset.
  uint16_t checked = TRF_C_PIXEL;
  dlg_get_radio(w, &checked, TRF_C_CM, TRF_C_PIXEL);
  r->position_unit = static_cast<uint16_t>(checked - TRF_C_CM);
}

// The progress dialog.

pl::HWND g_progress = 0;

int16_t progress_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_ACTION && event->action.action == DLG_CANCEL) {
    // Cancel only raises the two flags. The dialog stays open until the transfer ends and
    // TrfProgress closes it.
    trf_abort = trf_user_cancel = 1;
    return 1;
  }
  (void)dialog;
  return 0;
}

void progress_show(const char* shown, uint32_t count) {
  // The hook may be called with no dialog open, and then does nothing.
  if (!g_progress) return;
  dlg_set_item_text(g_progress, 4, shown);
  dlg_set_item_text(g_progress, 5, std::to_string(count).c_str());
  // The transfer runs inside a command, so messages are handled only when pumped here; without
  // this the counts would not repaint and a click on Cancel would not reach progress_handler.
  win_pump_messages(g_progress);
}

// The phase hook passes only a dialog number, so the parent is kept here for progress_open.
pl::HWND g_progress_parent = 0;

void progress_close() {
  // The global is cleared before the close, so a progress_show called while the dialog goes down
  // finds none.
  pl::HWND p = g_progress;
  g_progress = 0;
  // Errors are caught because this runs from the destructor of TrfProgress, which must not let one
  // out.
  if (p && win_exists(p)) err_catch([&] { win_close(p); });
}

void progress_open(uint16_t dialog) {
  // At most one progress dialog is open: the one of the last step goes before the next appears.
  progress_close();
  win_open_dialog(&g_progress, g_progress_parent, dialog, WIN_DLG_BLOCKING | WIN_DLG_MODELESS, progress_handler, 0,
                  nullptr);
  win_pump_messages(g_progress);
}

// Opens the progress dialog for the time of a transfer, shows the dialog of
// each later step of an import in its place, and closes it after.
class TrfProgress {
 public:
  // The hooks found on entry are kept and put back by the destructor, so they are changed only for
  // the life of this object.
  TrfProgress(pl::HWND parent, uint16_t list) : saved_(trf_progress_hook), saved_phase_(trf_phase_hook) {
    g_progress_parent = parent;
    progress_open(TRF_DIALOG_PROGRESS);
    dlg_set_item_text(g_progress, 1, trf_list_item(list, 0).c_str());
    dlg_set_item_text(g_progress, 6, trf_list_item(list, 1).c_str());
    dlg_set_item_text(g_progress, 3, trf_list_item(list, 2).c_str());
    // The hooks are set last, once the dialog is open and its captions are filled in.
    trf_progress_hook = progress_show;
    trf_phase_hook = progress_open;
  }
  ~TrfProgress() {
    // The hooks go back first, so that nothing can report to this dialog while it closes.
    trf_progress_hook = saved_;
    trf_phase_hook = saved_phase_;
    progress_close();
  }
  TrfProgress(const TrfProgress&) = delete;
  TrfProgress& operator=(const TrfProgress&) = delete;

 private:
  void (*saved_)(const char*, uint32_t);
  void (*saved_phase_)(uint16_t);
};

// The commands.

// The model of the most recently active model window, with its base made
// current for the scope and the record's keys set; false when there is none.
bool take_model(TrfParameters* r, std::unique_ptr<ShellBaseScope>* scope) {
  // A failure leaves scope empty, which lets command_import open a document and call this a second
  // time.
  if (!mdoc_active_representation(&r->model)) return false;
  *scope = std::make_unique<ShellBaseScope>(mdoc_base_of_object(&r->model));
  shell_read_link(&r->model, bd_class_attr_by_name(bd_class_by_name("repres_quills"), "le_projet"), &r->project);
  return true;
}

void command_defaults(pl::HWND w) {
  TrfParameters* r = trf_window_record(w);
  if (r->modified && !trf_ask_save(w)) return;
  ShellCursorScope hourglass;
  // The defaults are built in a second record, so the current one is untouched if building fails
  // and can be shown again.
  auto fresh = std::make_unique<TrfParameters>();
  ErrCode code = err_catch([&] {
    trf_params_defaults(fresh.get());
    trf_contents_build(fresh.get());
    record_to_controls(w, fresh.get());
  });
  if (code) {
    stop(TRF_STRING_DEFAULTS_ERROR);
    record_to_controls(w, r);
    // Raising the error again makes menu_command close the window.
    err_raise(code);
  }
  // The window is given the new record before the old one is deleted, so slot 0 never points at
  // freed memory.
  TrfParameters* next = fresh.release();
  win_set_data(w, 0, sizeof next, &next);
  delete r;
}

void command_open(pl::HWND w) {
  TrfParameters* r = trf_window_record(w);
  if (r->modified && !trf_ask_save(w)) return;
  ChosenFile chosen;
  FileType type = file_type_from_list(TRF_LIST_FILE_TYPE);
  uint16_t ok = dlg_open_file(&chosen.ref, nullptr, 1, &type);
  file_type_free(type);
  if (!ok) return;
  ShellCursorScope hourglass;
  // The controls are refreshed only when the file was read.
  if (trf_params_open(r, path_of(chosen.ref).c_str())) record_to_controls(w, r);
}

// Answers 1 only after a completed save. A cancelled file dialog or a failed write answers 0,
// which trf_ask_save passes on so that its caller stops.
uint16_t command_save(pl::HWND w, bool as) {
  TrfParameters* r = trf_window_record(w);
  std::string path = r->path;
  // A record without a file asks for a path even on a plain Save.
  if (as || !r->has_file) {
    ChosenFile chosen;
    FileType type = file_type_from_list(TRF_LIST_FILE_TYPE);
    uint16_t ok = dlg_save_file(&chosen.ref, nullptr, "", type);
    file_type_free(type);
    if (!ok) return 0;
    path = path_of(chosen.ref);
  }
  // The controls are read only once a path is settled, so cancelling the dialog leaves the record
  // as it was.
  controls_to_record(w, r);
  if (!trf_params_save(r, path.c_str())) return 0;
  // The title is set again because the record's name may differ after the save.
  win_set_text(w, r->name.c_str());
  return 1;
}

void command_export(pl::HWND w) {
  TrfParameters* r = trf_window_record(w);
  trf_user_cancel = 0;
  std::unique_ptr<ShellBaseScope> scope;
  if (!take_model(r, &scope)) return stop(TRF_STRING_NO_MODEL);
  bool any = false;
  for (const TrfConceptEntry& c : r->contents) any = any || c.transferred;
  // A header or footer alone is enough to export; only with no concept chosen and both texts empty
  // is there nothing to write.
  if (!any && r->file_header.empty() && r->file_footer.empty()) return stop(TRF_STRING_NOTHING);
  controls_to_record(w, r);
  ChosenFile chosen;
  FileType type = file_type_from_list(FILE_TYPE_LIST_TEXT);
  uint16_t ok = dlg_save_file(&chosen.ref, nullptr, "", type);
  file_type_free(type);
  if (!ok) return;
  ErrCode code = err_catch([&] {
    // The progress object lives inside the caught block, so its dialog is closed before any
    // message below appears.
    TrfProgress progress(w, TRF_LIST_EXPORT_PROGRESS);
    trf_export_write(r, path_of(chosen.ref).c_str());
  });
  // The high byte of an error code is its group. File errors and an overlong token text are
  // reported and the window stays; any other error goes up to menu_command, which closes it.
  if ((code >> 8) == FILE_ERR_GROUP)
    file_report_error();
  else if (code == TRF_ERR_TOKEN_TOO_LONG)
    stop(TRF_STRING_TOKEN_TOO_LONG);
  else if (code)
    err_raise(code);
}

void command_import(pl::HWND w) {
  TrfParameters* r = trf_window_record(w);
  // This comes before trf_import_prepare, which judges the record and not the controls.
  controls_to_record(w, r);
  if (!trf_import_prepare(*r)) return;
  ChosenFile chosen, log;
  FileType type = file_type_from_list(FILE_TYPE_LIST_TEXT);
  // Both files are chosen before a model is looked for, so cancelling either dialog does not leave
  // a new document behind. The one file type serves both dialogs and is freed after them.
  uint16_t ok = dlg_open_file(&chosen.ref, nullptr, 1, &type);
  if (ok)
    ok = dlg_save_file(&log.ref, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_LOG_TITLE).c_str(),
                       trf_list_item(TRF_LIST_DEFAULTS, TRF_D_LOG_NAME).c_str(), type);
  file_type_free(type);
  if (!ok) return;
  std::unique_ptr<ShellBaseScope> scope;
  if (!take_model(r, &scope)) {
    // With no model open, the window that opened this one is sent File > New, and the import goes
    // into the model this makes. If there is still none, the command ends quietly.
    WinEvent e = win_event(FM_MENU);
    e.menu.action = kFileNew;
    win_send(g_opener, &e);
    if (!take_model(r, &scope)) return;
  }
  // Declared last, the progress object is destroyed first: the dialog closes while the base is
  // still current and the chosen files are still held.
  TrfProgress progress(w, TRF_LIST_IMPORT_PROGRESS);
  trf_import_run(r, path_of(chosen.ref).c_str(), path_of(log.ref).c_str());
}

// The commands of the Import-Export popup; 0 for every other command of
// the frame's menu (File, Edit, Util), which goes on to the windows behind.
int16_t menu_command(pl::HWND w, uint16_t id) {
  // The test lists the same ids as the switch below; a new command has to be added in both places,
  // or it is passed on as not handled.
  if (id != TRF_CMD_DEFAULTS && id != TRF_CMD_OPEN && id != TRF_CMD_CLOSE && id != TRF_CMD_SAVE &&
      id != TRF_CMD_SAVE_AS && id != TRF_CMD_IMPORT && id != TRF_CMD_EXPORT)
    return 0;
  ErrCode code = err_catch([&] {
    switch (id) {
      case TRF_CMD_DEFAULTS: command_defaults(w); break;
      case TRF_CMD_OPEN: command_open(w); break;
      case TRF_CMD_CLOSE: {
        WinEvent e = win_event(FM_FERMER);
        win_send(w, &e);
        break;
      }
      case TRF_CMD_SAVE: command_save(w, false); break;
      case TRF_CMD_SAVE_AS: command_save(w, true); break;
      case TRF_CMD_IMPORT: command_import(w); break;
      case TRF_CMD_EXPORT: command_export(w); break;
      default: break;
    }
  });
  if (code) {
    // The window may already be gone, since the Close command destroys it, so its existence is
    // checked before it is closed.
    if (win_exists(w)) win_close(w);
    err_raise(code);
  }
  return 1;
}

// The controls.

void edit_token(pl::HWND w, std::string* text, uint16_t list, uint16_t caption) {
  std::string out;
  // Cancelling the editor leaves both the text and the modified flag alone.
  if (!trf_token_editor(w, *text, list, caption, &out)) return;
  *text = out;
  trf_window_record(w)->modified = 1;
}

void ratio_changed(pl::HWND w, uint16_t id, double* ratio) {
  char text[kText];
  dlg_get_item_text(w, id, text, sizeof text);
  // A valid text becomes the new fallback, and an invalid one is replaced by the last fallback.
  // The value is read after that, so the ratio comes from the text that remains.
  if (valid_dreal(text))
    val_control_text_save(w, id);
  else
    val_control_text_restore(w, id);
  dlg_get_item_value(ratio, str_to_dreal, w, id);
}

void control_action(pl::HWND w, uint16_t id) {
  // Cases that break reach the last line and mark the record modified. Those that return do not:
  // edit_token sets the flag itself, and only on OK.
  TrfParameters* r = trf_window_record(w);
  switch (id) {
    case TRF_C_CONCEPT_SEP: return edit_token(w, &r->concept_separator, TRF_LIST_SEPARATOR_TABLE, 4);
    case TRF_C_RECORD_SEP: return edit_token(w, &r->record_separator, TRF_LIST_SEPARATOR_TABLE, 5);
    case TRF_C_FIELD_SEP: return edit_token(w, &r->field_separator, TRF_LIST_SEPARATOR_TABLE, 6);
    case TRF_C_START_TEXT: return edit_token(w, &r->start_text, TRF_LIST_SEPARATOR_TABLE, 7);
    case TRF_C_END_TEXT: return edit_token(w, &r->end_text, TRF_LIST_SEPARATOR_TABLE, 8);
    case TRF_C_FILE_HEADER: return edit_token(w, &r->file_header, TRF_LIST_HEADER_TABLE, 9);
    case TRF_C_FILE_FOOTER: return edit_token(w, &r->file_footer, TRF_LIST_HEADER_TABLE, 10);
    case TRF_C_CM:
    case TRF_C_INCH:
    case TRF_C_PIXEL: r->position_unit = static_cast<uint16_t>(id - TRF_C_CM); break;
    case TRF_C_RATIO_X: ratio_changed(w, id, &r->ratio_x); break;
    case TRF_C_RATIO_Y: ratio_changed(w, id, &r->ratio_y); break;
    case TRF_C_SINGLE: dlg_get_check(w, id, &r->single_file); break;
    case TRF_C_FIXED: dlg_get_check(w, id, &r->fixed_length); break;
    case TRF_C_CONTENTS:
      controls_to_record(w, r);
      trf_contents_dialog(w, r);
      return;
    case TRF_C_CANCEL: {
      WinEvent e = win_event(FM_FERMER);
      win_send(w, &e);
      return;
    }
    default: return;
  }
  r->modified = 1;
}

void window_create(pl::HWND w, WinEvent* event) {
  // The parameter block holds a copy or the place of a pointer, not the record itself, hence the
  // double indirection. The pointer is stored before anything can fail.
  TrfParameters* r = *static_cast<TrfParameters**>(event->creer.params);
  win_set_data(w, 0, sizeof r, &r);
  ShellCursorScope hourglass;
  ErrCode code = err_catch([&] {
    trf_params_defaults(r);
    trf_contents_build(r);
    record_to_controls(w, r);
    // Both tables are loaded now, so a missing resource shows when the window opens and not in the
    // middle of a transfer.
    trf_token_table(TRF_LIST_SEPARATOR_TABLE);
    trf_token_table(TRF_LIST_HEADER_TABLE);
  });
  if (code) {
    // g_window is still 0 at this point, so the close and destroy events return early and do not
    // delete the record; trf_window_open still owns it and frees it as the error passes through.
    win_close(w);
    err_raise(code);
  }
}

}  // namespace

// The window.

TrfParameters* trf_window_record(pl::HWND window) {
  TrfParameters* r = nullptr;
  win_get_data(window, 0, sizeof r, &r);
  return r;
}

pl::HWND trf_window() { return g_window; }
uint16_t trf_window_exists() { return g_window ? 1 : 0; }

void trf_window_open(pl::HWND parent, ShellModuleDesc*) {
  // There is one window at most; a second request brings it to the front.
  if (g_window) {
    win_activate(g_window);
    return;
  }
  g_opener = parent;
  auto record = std::make_unique<TrfParameters>();
  TrfParameters* r = record.get();
  pl::HWND w = 0;
  win_open_dialog(&w, parent, TRF_DIALOG_WINDOW, WIN_DLG_MODELESS, trf_window_handler, sizeof r, &r);
  // Only after a successful opening does the record pass to the window, which deletes it on
  // FM_DETRUIRE. Setting g_window next is what arms the close and destroy handling, so the two
  // steps belong together.
  record.release();
  g_window = w;
}

// Answers 1 when the caller may go on, after "No" or a finished save, and 0 when it must stop.
uint16_t trf_ask_save(pl::HWND window) {
  uint16_t answer = dlg_alert("", trf_string(TRF_STRING_ASK_SAVE).c_str(), DLG_ICON_WARNING,
                              DLG_BUTTONS_CANCEL_YES_NO, DLG_YES);
  if (answer == DLG_CANCEL) return 0;
  if (answer == DLG_NO) return 1;
  return command_save(window, false);
}

int16_t trf_window_handler(pl::HWND w, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: window_create(w, event); return 1;
    case FM_ACTION: control_action(w, event->action.action); return 1;
    case FM_MENU: return menu_command(w, event->menu.action);
    case FM_EDIT: dlg_edit_command(w, event->edit.cmd); return 1;
    case FM_VALIDCAR: {
      uint16_t item = event->validcar.item;
      if (item != TRF_C_RATIO_X && item != TRF_C_RATIO_Y) return 0;
      // The present text is kept as the fallback before the character is judged. Answering 0 lets
      // a character of a real number through, and 1 swallows any other.
      val_control_text_save(w, item);
      return valid_real_car(event->validcar.car) ? 0 : 1;
    }
    case FM_FERMER: {
      if (!g_window) return 1;
      TrfParameters* r = trf_window_record(w);
      uint16_t go = 1;
      // If asking or saving raises an error, the window is closed all the same and the error is
      // raised again afterwards; a plain refusal keeps it open.
      ErrCode code = err_catch([&] { go = r->modified ? trf_ask_save(w) : 1; });
      if (code || go) win_close(w);
      if (code) err_raise(code);
      return 1;
    }
    case FM_DETRUIRE: {
      if (!g_window) return 1;
      delete trf_window_record(w);
      // The slot is cleared so that a late trf_window_record answers null and not a deleted
      // record.
      TrfParameters* none = nullptr;
      win_set_data(w, 0, sizeof none, &none);
      val_control_text_free(w, TRF_C_RATIO_X);
      val_control_text_free(w, TRF_C_RATIO_Y);
      // Once this is 0, trf_window_open can make a new window.
      g_window = 0;
      return 1;
    }
    case FM_SETMENU:
      // The menu is loaded once and kept for later windows.
      if (!g_menu) menu_load(&g_menu, MENU_KIND_BAR, TRF_MENU);
      menu_set_frame_menu(w, &g_menu);
      return 1;
    default: return 0;
  }
}

// The token editor.

namespace {

// The state of one editor run. It lives on the stack of trf_token_editor, and the dialog holds
// only a pointer to it.
struct TrfEditor {
  std::string text;
  uint16_t list = 0;
  uint16_t caption = 0;
  TrfTokenTable table;
  bool done = false;
  std::string result;
};

constexpr uint16_t kEditorOk = 1, kEditorCancel = 2, kEditorAppend = 3, kEditorText = 5, kEditorList = 6,
                   kEditorNames = 7, kEditorCaption = 8, kEditorHex = 10, kEditorDec = 11;
constexpr size_t kFunctionSuffix = 4;  // ",FCT" ends the name of a function entry

TrfEditor* editor_of(pl::HWND dialog) {
  TrfEditor* e = nullptr;
  win_get_data(dialog, 0, sizeof e, &e);
  return e;
}

bool is_function(const std::string& name) {
  // The name must be longer than the suffix, so a bare ",FCT" is not a function and shown_name
  // never answers an empty text for one.
  return name.size() > kFunctionSuffix && name.compare(name.size() - kFunctionSuffix, kFunctionSuffix, ",FCT") == 0;
}
std::string shown_name(const std::string& name) {
  return is_function(name) ? name.substr(0, name.size() - kFunctionSuffix) : name;
}

void draw_row(pl::HWND dialog, TrfEditor* e, const WinEvent* event) {
  uint32_t row = event->liste_dessine.elem;
  if (row >= e->table.names.size()) return;
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  // The point is copied byte by byte, which works whatever its alignment inside the event.
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  const std::string& name = e->table.names[row];
  auto column = [&](uint16_t heading, const std::string& text) {
    GeoRect r{};
    dlg_get_item_rect(dialog, heading, &r);
    // Each column starts at the left edge of its heading control, so moving a heading in the
    // dialog moves its column too.
    gp_move_to(port, r.x1, pen.y);
    gp_draw_text(port, text.c_str(), static_cast<int>(text.size()));
  };
  // A function stands for no character, so its code columns stay blank. Row 31, if an ordinary
  // name, would show "1F" and "31".
  if (!is_function(name)) {
    char hex[8], dec[8];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(row));
    std::snprintf(dec, sizeof dec, "%02u", static_cast<unsigned>(row));
    column(kEditorHex, hex);
    column(kEditorDec, dec);
  }
  column(kEditorNames, shown_name(name));
}

void append_name(pl::HWND dialog, TrfEditor* e) {
  int32_t row = -1;
  // The search starts before the first row, so with several rows selected only the first is used.
  if (!dlg_list_next_selected(dialog, kEditorList, -1, &row) || row < 0 ||
      static_cast<size_t>(row) >= e->table.names.size())
    return;
  char text[kText];
  dlg_get_item_text(dialog, kEditorText, text, sizeof text);
  uint16_t start = 0, end = 0;
  dlg_get_edit_selection(dialog, kEditorText, &start, &end);
  // The test looks at where the name would go in: at 240 it is still inserted, at 241 the editor
  // only beeps.
  if (start > TRF_TOKEN_TEXT_MAX) {
    app_beep();
    return;
  }
  std::string now = text;
  // The end is clamped to the text first and the start to the end after it, so the length passed
  // to replace cannot wrap below zero.
  if (end > now.size()) end = static_cast<uint16_t>(now.size());
  if (start > end) start = end;
  std::string name = shown_name(e->table.names[static_cast<size_t>(row)]);
  // The name takes the place of the selection: "A,B" with the comma selected and "<Tab>" gives
  // "A<Tab>B", and the caret lands at 1 + 5 = 6.
  now.replace(start, end - start, name);
  dlg_set_item_text(dialog, kEditorText, now.c_str());
  uint16_t caret = static_cast<uint16_t>(start + name.size());
  dlg_set_edit_selection(dialog, kEditorText, caret, caret);
}

int16_t editor_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      TrfEditor* e = *static_cast<TrfEditor**>(event->creer.params);
      win_set_data(dialog, 0, sizeof e, &e);
      // The editor loads a table of its own. This precedes the row count, because drawing a row
      // reads the names.
      trf_token_table_load(&e->table, e->list);
      dlg_list_set_count(dialog, kEditorList, static_cast<uint32_t>(e->table.names.size()));
      dlg_set_item_text(dialog, kEditorText, e->text.c_str());
      uint16_t end = static_cast<uint16_t>(e->text.size());
      dlg_set_edit_selection(dialog, kEditorText, end, end);
      dlg_set_item_text(dialog, kEditorCaption, trf_list_item(TRF_LIST_CAPTIONS, e->caption).c_str());
      // The append button stays off until FM_LISTE_SELECT reports a selected row.
      dlg_enable_item(dialog, kEditorAppend, false);
      return 1;
    }
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != kEditorList) return 0;
      draw_row(dialog, editor_of(dialog), event);
      return 1;
    case FM_LISTE_SELECT: {
      uint32_t n = 0;
      dlg_list_selected_count(dialog, kEditorList, &n);
      dlg_enable_item(dialog, kEditorAppend, n > 0);
      return 1;
    }
    case FM_LISTE_EXEC: append_name(dialog, editor_of(dialog)); return 1;
    case FM_ACTION: {
      TrfEditor* e = editor_of(dialog);
      uint16_t id = event->action.action;
      if (id == kEditorAppend) append_name(dialog, e);
      if (id == kEditorOk) {
        char text[kText];
        dlg_get_item_text(dialog, kEditorText, text, sizeof text);
        std::string typed(text, std::min(std::strlen(text), TRF_TOKEN_TEXT_MAX));
        // The conversion is only a trial and its bytes are dropped. On an error the dialog stays
        // open with nothing stored, so the text can be corrected.
        if (err_catch([&] { trf_tokens_to_bytes(typed, e->table); })) {
          stop(TRF_STRING_TOKEN_TOO_LONG);
          return 1;
        }
        e->result = typed;
        // Only OK sets this; closing the dialog in another way leaves it false.
        e->done = true;
      }
      if (id == kEditorOk || id == kEditorCancel) win_close(dialog);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

bool trf_token_editor(pl::HWND parent, const std::string& text, uint16_t list, uint16_t caption_index,
                      std::string* out) {
  TrfEditor editor;
  editor.text = text;
  editor.list = list;
  editor.caption = caption_index;
  TrfEditor* e = &editor;
  pl::HWND dialog = 0;
  // The dialog is modal, so the call returns after it has closed and the local editor outlives
  // every use of its pointer.
  win_open_dialog(&dialog, parent, TRF_DIALOG_TOKENS, WIN_DLG_MODAL, editor_handler, sizeof e, &e);
  // Without OK, out is left untouched.
  if (!editor.done) return false;
  *out = editor.result;
  return true;
}

// The shell reaches this window only through these two hooks, so this has to run before it opens
// the window or asks whether it is open.
void trf_bind_shell() {
  trf_open_window = trf_window_open;
  trf_window_is_open = trf_window_exists;
}
