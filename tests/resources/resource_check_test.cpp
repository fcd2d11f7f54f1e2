// The program's own resources hold everything the libraries ask of them: each
// table below names an id by the constant the code uses (a rename breaks the
// build, not the check), and where the code uses it; for dialogs, the
// controls the code addresses, with the class and the styles it relies on.
// A failure names the id and its place in the code.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "foundation/file.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "graphics/prn.h"
#include "objectdb/doc.h"
#include "platform/ctl.h"
#include "platform/dlgtemplate.h"
#include "platform/icontemplate.h"
#include "platform/menutemplate.h"
#include "platform/resource.h"
#include "resources/resources.h"
#include "windowing/alert.h"
#include "windowing/filedlg.h"
#include "windowing/font.h"
#include "windowing/font_diagram.h"
#include "windowing/prn_dialog.h"
#include "windowing/prn_setup.h"
#include "windowing/prog.h"
#include "windowing/win.h"

namespace {

// bytes_of hands this same handle to the find, load and size calls; the three have to agree, or
// the size would be asked of another module than the bytes.
constexpr pl::HINSTANCE kProgram = 1;
// The string test and the list test both size their buffers by this and pass the size on with
// sizeof, so a change here moves the buffer and the limit given to the loader together.
constexpr uint16_t kStringBuffer = 300;

// The ids that foundation/app.cpp registers its window classes with.
constexpr uint16_t kFrameIcon = 1;       // "DESKTOP"
constexpr uint16_t kDocumentIcon = 2;    // "FENETRE"
// May equal kFrameIcon, for a resource is looked up by type and id together: MENU 1 and ICON 1 are
// two different entries.
constexpr uint16_t kFrameClassMenu = 1;  // "DESKTOP"

// Holds no resource type: that comes from the test that walks the table, so a row put into the
// wrong table is looked up as another kind of resource. The text in where is printed after "used
// by" in the failure.
struct Use {
  uint16_t id;
  const char* where;
};

// STRING table.
const Use kStrings[] = {
    {WIN_STRING_CANCEL, "windowing/win_manager.cpp win_ui_init (cancel caption)"},
    {WIN_STRING_NO_RESOURCES, "windowing/win_manager.cpp win_ui_init (resource message)"},
    {MSG_LINE_END_STRING, "foundation/msg.cpp val_module_init"},
    {DLG_STRING_LINE_END, "windowing/alert.cpp break_lines"},
    {FILE_STR_NOT_FOUND, "foundation/file.cpp file_report_error"},
    {FILE_STR_ACCESS, "foundation/file.cpp file_report_error"},
    {FILE_STR_TOO_MANY, "foundation/file.cpp file_report_error"},
    {FILE_STR_DISK_FULL, "foundation/file.cpp file_report_error"},
    {DLG_STRING_BAD_NAME, "windowing/filedlg.cpp file_accept"},
    {DLG_STRING_REPLACE, "windowing/filedlg.cpp file_accept"},
    {PRN_S_CANNOT_ACCESS, "graphics/prn.cpp prn_open_device, windowing/prn_dialog.cpp accept"},
    {PRN_S_NO_PRINTER, "graphics/prn.cpp prn_open_device, windowing/prn_dialog.cpp"},
    {PRN_S_PAGE_CHANGED, "graphics/prn.cpp prn_open_device"},
    {PRN_S_SELECTED, "windowing/prn_dialog.cpp on_create"},
    {PRN_S_ON, "windowing/prn_dialog.cpp draw_row"},
    {PRN_S_CANCELED, "graphics/prn_print.cpp failure_text"},
    {PRN_S_OUT_OF_DISK, "graphics/prn_print.cpp failure_text"},
    {PRN_S_OUT_OF_MEMORY, "graphics/prn_print.cpp failure_text"},
    {PRN_S_PRINTED_TO, "windowing/prn_dialog.cpp prn_tell_printed"},
    {PRN_S_PRINT_TO_FILE, "windowing/prn_dialog.cpp prn_choose_document_file"},
    {PRN_S_SETUP_CAPTION, "windowing/prn_setup.cpp on_create"},
    // The value errors that the object dump writes out by their code.
    {357, "objectdb/dump.cpp error_ends_with_text"},
    {358, "objectdb/dump.cpp error_goes_on"},
    {359, "objectdb/dump.cpp error_goes_on"},
    {360, "objectdb/dump.cpp error_goes_on"},
    {361, "objectdb/dump.cpp error_goes_on"},
    {362, "objectdb/dump.cpp error_goes_on"},
    {363, "objectdb/dump.cpp error_ends_with_text"},
    {364, "objectdb/dump.cpp error_goes_on"},
    {365, "objectdb/dump.cpp error_goes_on"},
    {366, "objectdb/dump.cpp error_ends_with_text"},
    {367, "objectdb/dump.cpp error_ends_with_text"},
};

// String lists (type 2000) and the entries the code reads from them.
struct ListUse {
  uint16_t id;
  // Indices from 0, each of which must give a text that is not empty. A list may hold more than is
  // named here without failing; the rest is not read.
  std::vector<uint16_t> entries;
  const char* where;
};
// Each row costs one lookup of the list and then one read for each entry named. A row with no
// entries would still check that the list exists.
const ListUse kLists[] = {
    {WIN_FRAME_CAPTION_LIST, {0}, "windowing/win_manager.cpp win_open_frame (the frame's caption)"},
    {FILE_TYPE_LIST_TEXT, {FILE_TYPE_LIST_EXTENSION}, "foundation/strm.cpp, foundation/file.cpp file_type_from_list"},
    {PRN_LIST_PDF_TYPE, {FILE_TYPE_LIST_EXTENSION}, "windowing/prn_dialog.cpp prn_choose_document_file"},
    {PRN_LIST_PAPERS, {0, 1, 2, 3, 4}, "windowing/prn_setup.cpp prn_setup_choices"},
    {PRN_LIST_RESOLUTIONS, {0, 1, 2, 3, 4}, "windowing/prn_setup.cpp prn_setup_choices"},
    {DOC_LIST_KINDS, {0, 1, 2}, "objectdb/doc.cpp doc_kind_lookup (one triple a kind)"},
    {DOC_LIST_VERSION_MSG, {DOC_MSG_NOT_BELONG, DOC_MSG_NOT_A, DOC_MSG_RELEASE}, "objectdb/doc.cpp doc_version_message"},
    {DOC_LIST_LOAD_MSG,
     {DOC_MSG_CORRUPT, DOC_MSG_REPORT_CAPTION, DOC_MSG_REPORT_PROMPT, DOC_MSG_REPORT_ASK},
     "objectdb/doc.cpp doc_check_header, objectdb/doc_load.cpp"},
    // Accepted version records: product, kind letter, release, compatible release.
    {DOC_LIST_MODEL_20, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_MODEL_205, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_MODEL_21, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_REPORT_21, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_TRANSFER_21, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_TRANSFER_211, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_DICTIONARY_21, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    {DOC_LIST_REPRESENTATION_21, {0, 1, 2, 3}, "objectdb/doc.cpp doc_version_build"},
    // Slot names and display orders, two entries a slot from PRN_FONT_FIRST_SLOT.
    {PRN_FONT_SLOT_NAMES, {0, 1}, "graphics/prn_print.cpp program_font_slots, windowing/font_diagram.cpp load_slots"},
};

// Dialogs: the controls the code addresses, each with the class it must have
// and the style bits the code relies on (owner-drawn rows, several selected).
struct ControlUse {
  // Must occur exactly once among the dialog's items: none and two are both failures.
  uint16_t id;
  // Compared letter for letter with what class_of returns, so a class of the program's own is
  // written just as its template spells it, as "DESSIN".
  const char* kind;
  // Bits that must all be set; others may be set as well. The default of 0 asks for nothing, so
  // such a row checks the class alone.
  uint32_t style = 0;
};
// Lists what the code needs and not the whole dialog: items of the template that no row names pass
// unseen.
struct DialogUse {
  uint16_t id;
  std::vector<ControlUse> controls;
  const char* where;
};

constexpr uint32_t kOwnerDrawn = pl::LBS_OWNERDRAWFIXED;

// Open and Save As share their handler, so they share their controls; the
// result codes of OK and Cancel are the ids of their buttons.
const std::vector<ControlUse> kFileControls = {
    {DLG_FILE_NAME, "EDIT"},     {DLG_FILE_DIRECTORY, "STATIC"}, {DLG_FILE_FOLDERS, "LISTBOX"},
    {DLG_FILE_FILES, "LISTBOX"}, {DLG_FILE_OK, "BUTTON"},        {DLG_FILE_CANCELLED, "BUTTON"},
};

// Two rows copy kFileControls when this table is built, so that list has to be defined before it.
// The printer dialogs are named by a sum, PRN_DLG_PAGE_SETUP plus a PRN_KIND_ constant;
// renumbering a kind therefore points its row at another template.
const DialogUse kDialogs[] = {
    {DLG_ALERT_TEMPLATE,
     {{DLG_ALERT_TEXT, "DESSIN"},
      {DLG_ALERT_STOP, "STATIC"},
      {DLG_ALERT_WARNING, "STATIC"},
      {DLG_OK, "BUTTON"},
      {DLG_CANCEL, "BUTTON"},
      {DLG_YES, "BUTTON"},
      {DLG_NO, "BUTTON"}},
     "windowing/alert.cpp dlg_alert"},
    {DLG_FILE_OPEN_TEMPLATE,
     kFileControls,
     "windowing/filedlg.cpp dlg_file_run (Open)"},
    {DLG_FILE_SAVE_TEMPLATE,
     kFileControls,
     "windowing/filedlg.cpp dlg_file_run (Save As)"},
    {PRN_DLG_PAGE_SETUP + PRN_KIND_PAGE_SETUP,
     {{PRN_ID_OK, "BUTTON"},
      {PRN_ID_CANCEL, "BUTTON"},
      {PRN_ID_SETUP, "BUTTON"},
      {PRN_ID_LABEL, "STATIC"},
      {PRN_ID_LIST, "LISTBOX", kOwnerDrawn}},
     "windowing/prn_dialog.cpp prn_printer_dialog (Page Setup)"},
    {PRN_DLG_PAGE_SETUP + PRN_KIND_PRINT,
     {{PRN_ID_OK, "BUTTON"},
      {PRN_ID_CANCEL, "BUTTON"},
      {PRN_ID_SETUP, "BUTTON"},
      {PRN_ID_LABEL, "STATIC"},
      {PRN_ID_LIST, "LISTBOX", kOwnerDrawn},
      {PRN_ID_FIRST, "EDIT"},
      {PRN_ID_LAST, "EDIT"},
      {PRN_ID_COPIES, "EDIT"}},
     "windowing/prn_dialog.cpp prn_printer_dialog (Print)"},
    {PRN_DLG_PAGE_SETUP + PRN_KIND_PAGES,
     {{PRN_ID_OK, "BUTTON"},
      {PRN_ID_CANCEL, "BUTTON"},
      {PRN_ID_SELECTED, "STATIC"},
      {PRN_ID_FIRST, "EDIT"},
      {PRN_ID_LAST, "EDIT"},
      {PRN_ID_COPIES, "EDIT"}},
     "windowing/prn_dialog.cpp prn_printer_dialog (pages and copies)"},
    {PRN_DLG_CANCEL, {{PRN_ID_CANCEL, "BUTTON"}}, "windowing/prn_dialog.cpp prn_begin_job"},
    {PRN_DLG_SETUP,
     {{PRN_ID_OK, "BUTTON"},
      {PRN_ID_CANCEL, "BUTTON"},
      {PRN_SETUP_ID_PAPER, "LISTBOX", kOwnerDrawn},
      {PRN_SETUP_ID_RESOLUTION, "LISTBOX", kOwnerDrawn},
      {PRN_SETUP_ID_PORTRAIT, "BUTTON", pl::BS_AUTORADIOBUTTON | pl::WS_GROUP},
      {PRN_SETUP_ID_LANDSCAPE, "BUTTON", pl::BS_AUTORADIOBUTTON}},
     "windowing/prn_setup.cpp prn_setup_dialog"},
    {FONT_DIAGRAM_DIALOG,
     {{FONT_DIAGRAM_ID_OK, "BUTTON"},
      {FONT_DIAGRAM_ID_CANCEL, "BUTTON"},
      {FONT_DIAGRAM_ID_CHANGE, "BUTTON"},
      {FONT_DIAGRAM_ID_LIST, "LISTBOX", kOwnerDrawn | pl::LBS_EXTENDEDSEL},
      {FONT_DIAGRAM_ID_CONCEPT, "STATIC"},
      {FONT_DIAGRAM_ID_FACE, "STATIC"},
      {FONT_DIAGRAM_ID_SIZE, "STATIC"}},
     "windowing/font_diagram.cpp font_diagram_fonts_dialog"},
    {FONT_DIALOG,
     {{FONT_ID_OK, "BUTTON"},
      {FONT_ID_CANCEL, "BUTTON"},
      {FONT_ID_PLAIN, "BUTTON"},
      {FONT_ID_BOLD, "BUTTON"},
      {FONT_ID_ITALIC, "BUTTON"},
      {FONT_ID_UNDERLINE, "BUTTON"},
      {FONT_ID_STRIKEOUT, "BUTTON"},
      {FONT_ID_SHADOW, "BUTTON"},
      {FONT_ID_OUTLINE, "BUTTON"},
      {FONT_ID_SIZE_FIELD, "EDIT"},
      {FONT_ID_SAMPLE, "DESSIN"},
      {FONT_ID_SIZES, "LISTBOX", kOwnerDrawn},
      {FONT_ID_FACES, "LISTBOX", kOwnerDrawn},
      {FONT_ID_FACE_LABEL, "STATIC"}},
     "windowing/font_choose.cpp font_choose"},
    // Rows of a caption and a bar (the caption and bar ids of prog.cpp).
    {PROG_DIALOG,
     {{1, "STATIC"},  {3, "DESSIN"},  {4, "STATIC"},  {5, "DESSIN"},  {6, "STATIC"},
      {7, "DESSIN"},  {8, "STATIC"},  {9, "DESSIN"},  {10, "STATIC"}, {11, "DESSIN"},
      {12, "STATIC"}, {13, "DESSIN"}, {14, "STATIC"}, {15, "DESSIN"}, {PROG_CANCEL_ID, "BUTTON"}},
     "windowing/prog.cpp open (PROG_OPEN)"},
};

// This table and the three after it are kept apart because each is read with a different resource
// type and, except for icons and cursors, a different template reader.
const Use kMenus[] = {
    {kFrameClassMenu, "foundation/app.cpp register_classes (class menu of \"DESKTOP\")"},
};
const Use kAccelerators[] = {
    {WIN_ACCELERATORS, "windowing/win_manager.cpp win_ui_init"},
};
const Use kIcons[] = {
    {kFrameIcon, "foundation/app.cpp register_classes (\"DESKTOP\")"},
    {kDocumentIcon, "foundation/app.cpp register_classes (\"FENETRE\")"},
};
const Use kCursors[] = {
    {WIN_CURSOR_NO_DROP, "windowing/win_manager.cpp win_ui_init (no-drop cursor)"},
};

// The bytes of a resource of the program, empty when it is missing.
std::vector<uint8_t> bytes_of(uint16_t type, uint16_t id) {
  // FindResource takes the name before the type, the reverse of this function's own parameters.
  // Both are numbers here, so both go through MAKEINTRESOURCE.
  pl::HRSRC found = pl::FindResource(kProgram, pl::MAKEINTRESOURCE(id), pl::MAKEINTRESOURCE(type));
  // Nothing is loaded yet, so there is nothing to release. Callers test for the empty result
  // before they parse.
  if (!found) return {};
  pl::HGLOBAL loaded = pl::LoadResource(kProgram, found);
  const auto* p = static_cast<const uint8_t*>(pl::LockResource(loaded));
  std::vector<uint8_t> out;
  // The bytes are copied while the resource is locked, since p is not to be used after the unlock
  // and the release below. If the lock gives null, the result stays empty and counts as missing,
  // but the release still takes place.
  if (p) out.assign(p, p + pl::SizeofResource(kProgram, found));
  pl::UnlockResource(loaded);
  pl::FreeResource(loaded);
  return out;
}

// The class of a control as a script names it.
std::string class_of(const pl::DlgItem& item) {
  // A predefined class is known by its ordinal, and class_name is then not looked at.
  switch (item.class_ordinal) {
    case pl::DLGT_CLASS_BUTTON: return "BUTTON";
    case pl::DLGT_CLASS_EDIT: return "EDIT";
    case pl::DLGT_CLASS_STATIC: return "STATIC";
    case pl::DLGT_CLASS_LISTBOX: return "LISTBOX";
    case pl::DLGT_CLASS_SCROLLBAR: return "SCROLLBAR";
    case pl::DLGT_CLASS_COMBOBOX: return "COMBOBOX";
    // The template names the class itself, as for the "DESSIN" controls. An ordinal without a case
    // above also ends here, and its control then passes only if class_name is the one wanted.
    default: return item.class_name;
  }
}

// Every test reads the program's directory, as the program does once it has
// installed itself, whatever another test of this binary installed.
class ProgramUses : public testing::Test {
 protected:
  // Keeps the directory that was installed before, for TearDown to put back. Without this, the
  // lookups by id would search whatever an earlier test had left installed.
  void SetUp() override { saved_ = pl::resource_install(&resources_program()); }
  // googletest calls this even when an ASSERT has ended the test early, so the former directory
  // comes back after a failure too.
  void TearDown() override { pl::resource_install(saved_); }
  const pl::ResDirectory* saved_ = nullptr;
};

TEST_F(ProgramUses, EveryStringExists) {
  for (const Use& u : kStrings) {
    char buffer[kStringBuffer] = "";
    // The verdict is the error code alone: err_catch gives 0 when the load raised no error. EXPECT
    // lets the loop go on, so one run names every string that fails.
    EXPECT_EQ(err_catch([&] { res_load_string(buffer, sizeof buffer, u.id); }), 0)
        << "STRING " << u.id << " is missing or empty; used by " << u.where;
  }
}

TEST_F(ProgramUses, EveryListHoldsTheEntriesRead) {
  for (const ListUse& u : kLists) {
    // Serves only the failure message below, where it shows whether an entry lies past the end of
    // the list.
    uint16_t count = 0;
    // Asking for the count first tells a missing list from a missing entry: a list that is not
    // there gives one failure, not one for each of its entries.
    if (err_catch([&] { res_list_count(&count, u.id); }) != 0) {
      ADD_FAILURE() << "string list " << u.id << " is missing; used by " << u.where;
      continue;
    }
    for (uint16_t entry : u.entries) {
      // Cleared for each entry, so that a text left by the one before cannot pass for this one.
      char buffer[kStringBuffer] = "";
      ErrCode code = err_catch([&] { res_list_string(buffer, sizeof buffer, u.id, entry); });
      // Both an error and an empty text count as a missing entry. If the papers list held four
      // strings, entries 0 to 3 would pass and entry 4 would fail with "has no entry 4 (count 4)".
      EXPECT_TRUE(code == 0 && buffer[0] != '\0')
          << "string list " << u.id << " has no entry " << entry << " (count " << count << "); used by " << u.where;
    }
  }
}

TEST_F(ProgramUses, EveryDialogHasTheControlsAddressed) {
  for (const DialogUse& u : kDialogs) {
    std::vector<uint8_t> b = bytes_of(pl::RT_DIALOG, u.id);
    pl::DialogTemplate t;
    // The test for empty comes first, so the reader is not called for a missing resource.
    if (b.empty() || !pl::dialog_template_read(b.data(), b.size(), t)) {
      ADD_FAILURE() << "DIALOG " << u.id << " is missing or damaged; used by " << u.where;
      continue;
    }
    for (const ControlUse& c : u.controls) {
      // Points into t.items, which stays unchanged while the pointers are in use. All matches are
      // gathered, not just the first, so that a doubled id shows.
      std::vector<const pl::DlgItem*> found;
      for (const pl::DlgItem& item : t.items)
        if (item.id == c.id) found.push_back(&item);
      if (found.size() != 1) {
        ADD_FAILURE() << "DIALOG " << u.id << " has " << found.size() << " controls of id " << c.id
                      << " (one wanted); used by " << u.where;
        // The checks below read found[0], which does not exist when no control has the id.
        continue;
      }
      EXPECT_EQ(class_of(*found[0]), c.kind)
          << "DIALOG " << u.id << " control " << c.id << " is of the wrong class; used by " << u.where;
      // Masking leaves just the bits asked for, and all of them must be there: with 0x5 wanted, a
      // style of 0x7 gives 0x5 and passes, while 0x4 gives 0x4 and fails.
      EXPECT_EQ(found[0]->style & c.style, c.style)
          << "DIALOG " << u.id << " control " << c.id << " lacks styles the code relies on; used by " << u.where;
    }
  }
}

// A dialog with a caption bar says in it what it is: an empty caption is
// allowed only where the code writes the caption when the dialog opens.
TEST_F(ProgramUses, EveryDialogWithACaptionBarHasACaption) {
  // A dialog named here is still read below before it is passed over, so a damaged template fails
  // whether it is exempt or not.
  const uint16_t kCaptionedByTheCode[] = {DLG_ALERT_TEMPLATE, PROG_DIALOG};
  const pl::ResDirectory& d = resources_program();
  // Walks the directory itself and not kDialogs, so a dialog newly added to the resources is
  // checked without a row in any table.
  for (size_t i = 0; i < d.count; ++i) {
    const pl::ResEntry& e = d.entries[i];
    if (e.type != pl::RT_DIALOG) continue;
    pl::DialogTemplate t;
    // ASSERT ends the whole test at the first template that cannot be read; the dialogs after it
    // are not looked at in that run.
    ASSERT_TRUE(pl::dialog_template_read(e.bytes, e.size, t)) << "DIALOG " << e.id;
    // WS_CAPTION is two bits in the Windows styles, the border and the dialog frame, so the whole
    // mask is compared. A test for nonzero would also take in a dialog that has only a border.
    if ((t.style & pl::WS_CAPTION) != pl::WS_CAPTION) continue;
    if (std::find(std::begin(kCaptionedByTheCode), std::end(kCaptionedByTheCode), e.id) != std::end(kCaptionedByTheCode))
      continue;
    EXPECT_FALSE(t.caption.empty()) << "DIALOG " << e.id << " has a caption bar with nothing in it";
  }
}

TEST_F(ProgramUses, EveryMenuAndAcceleratorTableLoads) {
  for (const Use& u : kMenus) {
    std::vector<uint8_t> b = bytes_of(pl::RT_MENU, u.id);
    // Filled by the reader but not examined: what counts is that the reader accepts the bytes. The
    // same holds for the entries, and for the images in the next test.
    std::vector<pl::MenuTemplateItem> items;
    EXPECT_TRUE(!b.empty() && pl::menu_template_read(b.data(), b.size(), items))
        << "MENU " << u.id << " is missing or damaged; used by " << u.where;
  }
  for (const Use& u : kAccelerators) {
    std::vector<uint8_t> b = bytes_of(pl::RT_ACCELERATOR, u.id);
    std::vector<pl::AccelEntry> entries;
    EXPECT_TRUE(!b.empty() && pl::accel_template_read(b.data(), b.size(), entries))
        << "ACCELERATORS " << u.id << " is missing or damaged; used by " << u.where;
  }
}

TEST_F(ProgramUses, EveryIconAndCursorLoads) {
  for (const Use& u : kIcons) {
    std::vector<uint8_t> b = bytes_of(pl::RT_ICON, u.id);
    pl::IconImage image;
    EXPECT_TRUE(!b.empty() && pl::icon_template_read(b.data(), b.size(), image))
        << "ICON " << u.id << " is missing or damaged; used by " << u.where;
  }
  // Cursors go through the same reader and image type as icons; only the resource type of the
  // lookup differs.
  for (const Use& u : kCursors) {
    std::vector<uint8_t> b = bytes_of(pl::RT_CURSOR, u.id);
    pl::IconImage image;
    EXPECT_TRUE(!b.empty() && pl::icon_template_read(b.data(), b.size(), image))
        << "CURSOR " << u.id << " is missing or damaged; used by " << u.where;
  }
}

}  // namespace
