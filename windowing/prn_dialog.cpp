/*
 * Runs the printer dialogs and takes a print job from the choice of printer to the message that
 * tells where the document went. prn_printer_dialog lets the user work on a separate printer
 * record, which replaces the job's own only on OK. The diagram commands share one static job, so
 * the pointer they return is filled anew by the next command. Printing starts with prn_begin_job,
 * which asks for pages and perhaps a file and opens the cancel dialog; prn_end_job must follow to
 * close that dialog, and prn_tell_printed comes last. While rap_playing is set, a hook answers in
 * place of the printer dialog.
 */
#include "windowing/prn_dialog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/res.h"
#include "platform/cp1252.h"
#include "platform/print.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"
#include "windowing/win.h"

namespace {

constexpr uint32_t kFieldMax = 65535;   // page and copy fields are cut to this
constexpr uint16_t kFieldText = 16;
constexpr uint16_t kLabelSize = 128;
constexpr uint16_t kTitleSize = 256;
constexpr const char* kDocumentExtension = ".pdf";

// Answers 1, the same as Cancel, so playing without an installed hook leaves the job as it was.
int16_t no_play(PrnJob*) { return 1; }
void no_record(const PrnJob*, int16_t) {}

// What the printer dialog works on, for as long as it runs.
struct DialogState {
  PrnJob* job;
  int16_t kind;
  MmHandle working;       // the record being chosen; 0 after Cancel
  PrnListEntry list[PRN_LIST_MAX];
  int count;
  int row;                // the working record's row, -1 none
  // Set by accept alone; a dialog that closes in any other way counts as cancelled.
  bool ok;
};

// The one diagram print job of the Page Setup and Print commands.
PrnJob g_diagram_job;

DialogState* state_of(pl::HWND dialog) {
  DialogState* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

// A printer whose driver writes the whole document into one file.
bool writes_one_file(MmHandle record) {
  // A driver that is not found counts as one that does not write a single file.
  char driver[PRN_DRIVER_SIZE];
  prn_driver_name(record, driver);
  const pl::PrinterDriver* d = pl::find_printer_driver(driver);
  return d && d->pdf;
}

std::string device_of(MmHandle record) {
  char d[PRN_DEVICE_SIZE];
  prn_device_name(record, d);
  return d;
}

// A page or copy field: digits read as a number cut to 65535, or def when empty.
int16_t field(pl::HWND dialog, uint16_t id, int16_t def) {
  char text[kFieldText];
  dlg_get_item_text(dialog, id, text, sizeof text);
  if (!text[0]) return def;
  uint32_t v = 0;
  // Cutting at each digit keeps the sum within 32 bits, as 65535 * 10 + 9 is the largest it can
  // reach. Reading stops at the first character that is not a digit, so "12a" gives 12.
  for (const char* c = text; *c >= '0' && *c <= '9'; ++c) v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(*c - '0'), kFieldMax);
  // Values above 32767 come out negative: "40000" gives -25536, and "70000", cut to 65535, gives
  // -1.
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void on_create(pl::HWND dialog, DialogState* s) {
  // Stores the pointer, not the state. The state lives on the stack of prn_printer_dialog, which
  // is still running while this modal dialog is open.
  win_set_data(dialog, 0, sizeof s, &s);
  // The PAGES kind has no printer list; it only names the printer already chosen.
  if (s->kind != PRN_KIND_PAGES) {
    dlg_list_set_count(dialog, PRN_ID_LIST, static_cast<uint32_t>(s->count));
    if (s->row >= 0) dlg_list_select(dialog, PRN_ID_LIST, s->row, true);
  } else if (s->working && !device_of(s->working).empty()) {
    char label[kLabelSize];
    res_load_string(label, sizeof label, PRN_S_SELECTED);
    dlg_set_item_text(dialog, PRN_ID_SELECTED, (label + device_of(s->working)).c_str());
  }
  if (s->kind != PRN_KIND_PAGE_SETUP) dlg_set_item_text(dialog, PRN_ID_COPIES, "1");
}

void draw_row(pl::HWND dialog, const DialogState& s, uint16_t item, uint32_t row, GeoPoint at) {
  if (item != PRN_ID_LIST || row >= static_cast<uint32_t>(s.count)) return;
  const PrnListEntry& e = s.list[row];
  GeoRect label;
  dlg_get_item_rect(dialog, PRN_ID_LABEL, &label);
  char on[kLabelSize];
  res_load_string(on, sizeof on, PRN_S_ON);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  // From the label's left edge, but never closer to the list's border than
  // the list puts its own pen.
  gp_move_to(port, std::max(label.x1, at.x), at.y);
  gp_draw_text(port, e.device, static_cast<int>(std::strlen(e.device)));
  gp_draw_text(port, on, static_cast<int>(std::strlen(on)));
  gp_draw_text(port, e.port, static_cast<int>(std::strlen(e.port)));
}

// The search starts at -1, before the first row, and so gives the first selected one; -1 comes
// back when there is none.
int32_t selected_row(pl::HWND dialog) {
  int32_t row = -1;
  if (!dlg_list_next_selected(dialog, PRN_ID_LIST, -1, &row)) return -1;
  return row;
}

// Closes the dialog only once the printer has proved usable. The job's fields are written after
// that test, so a refused printer leaves them unchanged and the dialog open.
void accept(pl::HWND dialog, DialogState& s) {
  if (s.kind != PRN_KIND_PAGES) {
    int32_t row = selected_row(dialog);
    if (row < 0 || row >= s.count) return;
    // Keeping the same row keeps the working record, with whatever setup changed in it; another
    // row starts from a fresh record.
    if (row != s.row) {
      MmHandle chosen = prn_make_printer(s.list[row].device, 0, true);
      prn_free_printer(s.working);
      s.working = chosen;
      s.row = row;
    }
    // This device context is only a trial: it shows that the printer can be opened and is deleted
    // at once.
    pl::HDC test = prn_create_dc(s.working, s.kind == PRN_KIND_PRINT);
    if (!test) {
      prn_message(PRN_S_CANNOT_ACCESS, device_of(s.working).c_str(), PRN_ICON_STOP);
      return;
    }
    pl::DeleteDC(test);
  }
  if (s.kind != PRN_KIND_PAGE_SETUP) {
    // Empty fields give first page 0, last page -1 and one copy.
    s.job->first_page = field(dialog, PRN_ID_FIRST, 0);
    s.job->last_page = field(dialog, PRN_ID_LAST, -1);
    s.job->copies = field(dialog, PRN_ID_COPIES, 1);
    s.job->document[0] = '\0';
  }
  s.ok = true;
  win_close(dialog);
}

void setup(pl::HWND dialog, DialogState& s) {
  int32_t row = selected_row(dialog);
  if (row < 0 || row >= s.count) return;
  // The working record is passed on only when its own row is selected, so the settings of one
  // printer are not handed to another.
  MmHandle made = prn_make_printer(s.list[row].device, row == s.row ? s.working : 0, false);
  // Without a new record the working one stays, and with it the row it belongs to.
  if (!made) return;
  prn_free_printer(s.working);
  s.working = made;
  s.row = row;
}

int16_t printer_dialog_proc(pl::HWND dialog, WinEvent* e) {
  // This event stores the state pointer that every later event reads through state_of, so it is
  // handled before that lookup.
  if (e->code == FM_CREER) {
    on_create(dialog, static_cast<DialogState*>(e->creer.params));
    return 1;
  }
  DialogState* s = state_of(dialog);
  if (!s) return 0;
  switch (e->code) {
    case FM_LISTE_DESSINE: {
      // The record is packed: its point is copied out before use.
      GeoPoint at;
      std::memcpy(&at, reinterpret_cast<const uint8_t*>(&e->liste_dessine) + offsetof(FmListeDessineParams, point),
                  sizeof at);
      draw_row(dialog, *s, e->liste_dessine.item, e->liste_dessine.elem, at);
      return 1;
    }
    case FM_LISTE_EXEC:
      if (e->liste.item == PRN_ID_LIST) accept(dialog, *s);
      return 1;
    case FM_ACTION:
      switch (e->action.action) {
        case PRN_ID_OK: accept(dialog, *s); return 1;
        case PRN_ID_CANCEL:
          prn_free_printer(s->working);
          // Zeroed because prn_printer_dialog frees the working record again when ok is not set.
          s->working = 0;
          win_close(dialog);
          return 1;
        case PRN_ID_SETUP: setup(dialog, *s); return 1;
        default: return 0;
      }
    case FM_VALIDCAR: {
      uint16_t item = e->validcar.item;
      if (item != PRN_ID_FIRST && item != PRN_ID_LAST && item != PRN_ID_COPIES) return 0;
      // In the three number fields a digit answers 0 and any other character 1.
      return e->validcar.car < '0' || e->validcar.car > '9';
    }
    default: return 0;
  }
}

// The cancel dialog: its user data is the cancel flag.
int16_t cancel_dialog_proc(pl::HWND dialog, WinEvent* e) {
  // The window data holds the flag itself, so its size must match what prn_open_cancel_dialog
  // reserves and prn_cancel_check reads.
  int16_t flag = 0;
  switch (e->code) {
    case FM_CREER: win_set_data(dialog, 0, sizeof flag, &flag); return 1;
    case FM_ACTION:
      if (e->action.action != PRN_ID_CANCEL) return 0;
      // Cancel only raises the flag and the window stays open: prn_cancel_check reports the flag
      // to the job, and prn_end_job closes the window.
      flag = 1;
      win_set_data(dialog, 0, sizeof flag, &flag);
      return 1;
    case FM_MOUSE_MOVE: win_set_cursor(app_arrow_cursor); return 1;
    default: return 0;
  }
}

}  // namespace

int16_t (*rap_play_printer_dialog)(PrnJob*) = no_play;
void (*rap_record_printer_dialog)(const PrnJob*, int16_t) = no_record;

// Answers 0 when the job took over the chosen printer and 1 when it was not accepted; an error
// inside the dialog is raised again after clean-up.
int16_t prn_printer_dialog(PrnJob* job, int16_t kind) {
  if (rap_playing) return rap_play_printer_dialog(job);
  DialogState s{};
  s.job = job;
  s.kind = kind;
  s.row = -1;
  bool found = job->printer && prn_lookup_device(job->printer, true);
  // The PAGES dialog offers no other printer, so a named printer that cannot be found ends here as
  // a cancel.
  if (kind == PRN_KIND_PAGES && job->printer && !device_of(job->printer).empty() && !found) {
    prn_message(PRN_S_NO_PRINTER, "", PRN_ICON_STOP);
    if (rap_recording) rap_record_printer_dialog(job, 1);
    return 1;
  }
  // The PAGES kind duplicates the job's record even if its device was not found, which here means
  // that it has no name; the other kinds then start from a new record.
  s.working = (kind == PRN_KIND_PAGES ? job->printer != 0 : found) ? mm_duplicate(job->printer) : prn_new_printer();
  if (kind != PRN_KIND_PAGES) s.count = prn_list_printers(s.list, device_of(s.working).c_str(), &s.row);
  // Recording is off while the dialog runs, so that its outcome is recorded once, through the
  // hook. The old value is kept to be put back.
  uint16_t recording = rap_recording;
  rap_recording = 0;
  DialogState* address = &s;
  pl::HWND dialog = 0;
  // Errors are caught so that the recording flag is restored and the working record freed before
  // they go on.
  ErrCode code = err_catch([&] {
    // The template number is the kind added to the first template, so kinds and templates must
    // stay in the same order.
    win_open_dialog(&dialog, win_frame(), static_cast<uint16_t>(PRN_DLG_PAGE_SETUP + kind), WIN_DLG_MODAL,
                    printer_dialog_proc, sizeof address, address);
  });
  rap_recording = recording;
  if (code || !s.ok) {
    prn_free_printer(s.working);
    if (code) err_raise(code);
    if (rap_recording) rap_record_printer_dialog(job, 1);
    return 1;
  }
  // The old record is freed only after OK, and the working record then belongs to the job.
  prn_free_printer(job->printer);
  job->printer = s.working;
  if (rap_recording) rap_record_printer_dialog(job, 0);
  return 0;
}

// Starts from the printer stored with the view, in place of the one left by the last command. Null
// means that the dialog was not accepted.
PrnJob* prn_diagram_printer_setup(void* view, int16_t kind) {
  prn_free_printer(g_diagram_job.printer);
  g_diagram_job.printer = prn_diagram_services.stored_printer(view);
  if (prn_printer_dialog(&g_diagram_job, kind)) return nullptr;
  // Only Page Setup writes the choice back to the view, with the page size that follows from it; a
  // choice made for printing stays in the job.
  if (kind == PRN_KIND_PAGE_SETUP) {
    int32_t w = 0, h = 0;
    prn_page_size(g_diagram_job.printer, &w, &h);
    prn_diagram_services.store_page_setup(view, g_diagram_job.printer, w, h);
  }
  return &g_diagram_job;
}

void prn_release_diagram_job() {
  prn_free_printer(g_diagram_job.printer);
  // Resetting the whole job also clears the freed handle, so the next command does not free it a
  // second time.
  g_diagram_job = PrnJob{};
}

int16_t prn_cancel_check(int32_t context) {
  auto dialog = static_cast<pl::HWND>(context);
  // Messages are handled first, or a click on Cancel would still be waiting when the flag is read.
  // This may also close the window, hence the test that follows.
  win_pump_messages(dialog);
  if (!win_exists(dialog)) return 0;
  int16_t flag = 0;
  win_get_data(dialog, 0, sizeof flag, &flag);
  return flag;
}

// Null means that a dialog was given up. The cancel dialog opens last, so the caller has nothing
// to close in that case.
PrnJob* prn_begin_job(void* view) {
  PrnJob* job = nullptr;
  if (view) {
    job = prn_diagram_printer_setup(view, PRN_KIND_PAGES);
  } else {
    prn_free_printer(g_diagram_job.printer);
    // The handle was just freed, so it is cleared before the default printer is asked for.
    g_diagram_job.printer = 0;
    prn_default_printer(&g_diagram_job.printer);
    if (prn_printer_dialog(&g_diagram_job, PRN_KIND_PAGES) == 0) job = &g_diagram_job;
  }
  if (!job) return nullptr;
  // The job is shared, so it may still carry the file of an earlier document.
  job->document_file.clear();
  if (view) {
    std::string folder, name;
    prn_diagram_document_file(view, &folder, &name);
    if (!prn_choose_document_file(job, folder.c_str(), name.c_str())) return nullptr;
  }
  prn_open_cancel_dialog(job, PRN_DLG_CANCEL);
  return job;
}

// Answers 0 only when the user gives up the file dialog; 1 covers both a chosen file and a
// printer, or a playback, that needs none.
uint16_t prn_choose_document_file(PrnJob* job, const char* folder, const char* name) {
  job->document_file.clear();
  if (rap_playing || !job->printer || !writes_one_file(job->printer)) return 1;
  RapRecordingOff recording_off;
  if (folder && *folder) dlg_file_enter_folder(folder);
  char caption[kLabelSize];
  res_load_string(caption, sizeof caption, PRN_S_PRINT_TO_FILE);
  FileType type = file_type_from_list(PRN_LIST_PDF_TYPE);
  FileRef chosen = nullptr;
  uint16_t ok = 0;
  // An error is held back until the file type is freed.
  ErrCode code = err_catch([&] { ok = dlg_save_file(&chosen, caption, name, type); });
  file_type_free(type);
  if (code) err_raise(code);
  if (!ok) return 0;
  char path[FILE_PATH_MAX];
  file_get_path(chosen, path, sizeof path, 1);
  file_free(chosen);
  job->document_file = path;
  return 1;
}

// The job's path is in code page 1252 and the print layer's in UTF-8, so it is converted for the
// comparison but shown as it is.
void prn_tell_printed(const PrnJob* job) {
  // A document that was cancelled or failed went nowhere.
  if (rap_playing || job->document_file.empty() ||
      pl::print_last_document() != pl::cp1252_to_utf8(job->document_file))
    return;
  const std::string& where = job->document_file;
  RapRecordingOff recording_off;
  prn_message(PRN_S_PRINTED_TO, where.c_str(), PRN_ICON_NONE);
}

// "/work/plan.v2.mod" gives folder "/work" and name "plan.v2.pdf". Without a slash, or with
// nothing after the last one, the title is used and the folder is left empty.
void prn_document_file_for(const char* source, const char* title, std::string* folder, std::string* name) {
  const std::string file = source ? source : "";
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash + 1 < file.size()) {
    *folder = slash == 0 ? "/" : file.substr(0, slash);
    *name = file.substr(slash + 1);
    // Only the last extension goes, and a dot in first place is kept, so that ".plan" does not
    // become an empty name.
    if (size_t dot = name->rfind('.'); dot != std::string::npos && dot > 0) name->erase(dot);
  } else {
    folder->clear();
    *name = title ? title : "";
    // A slash in a title would read as a folder: "A/B" becomes "A_B.pdf".
    for (char& c : *name)
      if (c == '/') c = '_';
  }
  *name += kDocumentExtension;
}

void prn_diagram_document_file(void* view, std::string* folder, std::string* name) {
  char path[FILE_PATH_MAX], title[kTitleSize];
  prn_diagram_services.model_file(path, sizeof path, view);
  prn_diagram_services.window_title(title, sizeof title, view);
  prn_document_file_for(path, title, folder, name);
}

pl::HWND prn_open_cancel_dialog(PrnJob* job, uint16_t template_id) {
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, win_frame(), template_id, WIN_DLG_BLOCKING, cancel_dialog_proc, sizeof(int16_t), nullptr);
  // Gives the window a chance to appear before the printing begins.
  win_pump_messages(dialog);
  job->cancel = prn_cancel_check;
  job->context = dialog;
  return dialog;
}

// Undoes prn_open_cancel_dialog. With free_record the job gives up its printer too; otherwise the
// record stays for its owner, as with the shared diagram job.
void prn_end_job(PrnJob* job, bool free_record) {
  if (free_record) {
    prn_free_printer(job->printer);
    job->printer = 0;
  }
  auto dialog = static_cast<pl::HWND>(job->context);
  win_pump_messages(dialog);
  // Handling the waiting messages may already have closed the window.
  if (win_exists(dialog)) win_close(dialog);
  job->cancel = nullptr;
  job->context = 0;
}

void prn_print_diagram(void* view) {
  PrnJob* job = prn_begin_job(view);
  if (!job) return;
  int16_t failed = prn_print_diagram_pages(job, view, false);
  prn_end_job(job, false);
  // The message comes after the cancel dialog is closed; prn_end_job leaves the document's path in
  // the job for it.
  if (!failed) prn_tell_printed(job);
}
