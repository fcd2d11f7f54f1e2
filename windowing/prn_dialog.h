// prn_dialog: the printer dialogs, the Page Setup and Print commands of a
// diagram, and the "Printing in progress..." dialog of a print job.
//
// The printer dialog (DIALOG 100 Page Setup, 101 Print, 102 pages and copies
// on the job's own printer) works on a copy of the job's printer record and
// hands it to the job only on OK, so Cancel leaves the job as it was. The
// printers it offers are those of WIN.INI [devices] (prn_list_printers); a
// choice is tried on a context of the built-in driver before the dialog
// closes. One diagram print job is shared by the Page Setup and Print
// commands; its printer is the diagram's stored one, and while it prints a
// blocking dialog with Cancel stands for it, asked at every end of page and
// by the abort procedure. The recorder's recording is off while the printer
// dialog runs; while it replays, the dialog is not shown. A printer whose
// driver writes a file a document asks for that file before printing and
// says where the document went after it; both belong to the screen alone:
// a journal neither holds nor answers them, so a replayed print goes to the
// driver's own place. Start with prn_printer_dialog, then prn_print_diagram.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/prn.h"
#include "platform/types.h"

// Dialogs and controls.
constexpr uint16_t PRN_DLG_PAGE_SETUP = 100;   // + kind
constexpr uint16_t PRN_DLG_CANCEL = 9000;
constexpr uint16_t PRN_ID_OK = 1, PRN_ID_CANCEL = 2, PRN_ID_SETUP = 3, PRN_ID_LABEL = 4, PRN_ID_LIST = 5,
                   PRN_ID_SELECTED = 6, PRN_ID_FIRST = 7, PRN_ID_LAST = 8, PRN_ID_COPIES = 9;

// Kinds of the printer dialog.
constexpr int16_t PRN_KIND_PAGE_SETUP = 0, PRN_KIND_PRINT = 1, PRN_KIND_PAGES = 2;

// The printer dialog: 0 OK (the job's record replaced, and with kinds 1
// and 2 its pages and copies set), 1 cancelled.
int16_t prn_printer_dialog(PrnJob* job, int16_t kind);
// Page Setup (kind 0) or the printer part of Print (kinds 1, 2) of a
// diagram: the shared job on OK (Page Setup also stores the printer and its
// page size in the diagram), null on cancel.
PrnJob* prn_diagram_printer_setup(void* view, int16_t kind);

// Where a document goes. For a printer whose driver writes one file a
// document, the Save As dialog asks for that file, proposing name in folder
// (program texts; an empty folder: the current one): 1 with the job's
// document file set, 0 when cancelled. Other printers, and a replayed
// journal, ask nothing and answer 1.
constexpr uint16_t PRN_S_PRINTED_TO = 110;     // "%s": where the document went
constexpr uint16_t PRN_S_PRINT_TO_FILE = 111;  // the file dialog's caption
constexpr uint16_t PRN_LIST_PDF_TYPE = 3026;   // the file type of printed documents
uint16_t prn_choose_document_file(PrnJob* job, const char* folder, const char* name);
// After a document that ended well in the file its job asked for, the user
// is told where it went; nothing after one that was cancelled or failed,
// nor while a journal replays.
void prn_tell_printed(const PrnJob* job);
// The folder and the proposed name of a printout: beside the document's
// file (source, "" when never saved) and named after it, else in the
// current folder under the title; with the extension of printed documents.
void prn_document_file_for(const char* source, const char* title, std::string* folder, std::string* name);
// A diagram's: beside its model's file, else under its window's title.
void prn_diagram_document_file(void* view, std::string* folder, std::string* name);

// Printing a diagram.
void prn_print_diagram(void* view);  // the Print command
PrnJob* prn_begin_job(void* view);   // null view: the default printer; null when cancelled
void prn_end_job(PrnJob* job, bool free_record);
// Releases the shared diagram job's printer; at the end of the run, before the memory manager goes.
void prn_release_diagram_job();
// The job's cancel callback: pumps the cancel dialog's messages; nonzero after its Cancel.
int16_t prn_cancel_check(int32_t context);
// Opens a cancel dialog of the template (a static and Cancel, id 2), blocking
// the other windows, and makes it the job's cancel callback and context.
pl::HWND prn_open_cancel_dialog(PrnJob* job, uint16_t template_id);

// The recorder and player of the printer dialog (defaults: nothing
// journalled, and a replayed dialog answers cancel).
extern int16_t (*rap_play_printer_dialog)(PrnJob* job);
extern void (*rap_record_printer_dialog)(const PrnJob* job, int16_t result);
