// The printer dialogs over a WIN.INI of the test's own: the printers they
// list, Page Setup storing its choice in the diagram, Print with pages and
// copies through the PNG driver, and Cancel in the dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/print.h"
#include "platform/win.h"
#include "tests/windowing/print_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/prn_dialog.h"
#include "windowing/prn_setup.h"
#include "windowing/rap.h"

using win_test::PrintDesktop;
namespace fs = std::filesystem;

namespace {

// A diagram of two pages across and one down, one object a page.
struct FakeView {
  // The view owns this record: store_page_setup frees the old one and keeps a duplicate of the
  // new, and a test that fills it frees the last one before it ends.
  MmHandle stored = 0;          // diagramme.format_imp
  std::string stored_device;    // what Page Setup wrote
  int32_t page_w = 0, page_h = 0;
  int stores = 0;
  std::string model;            // the model's file, "" when never saved
  std::vector<int> drawn;
  bool press_cancel = false;     // Cancel of the cancel dialog is pressed while page 1 is drawn
};
// The draw service gets an object number and a message but no view pointer, so it reaches the view
// through this; SetUp sets it and TearDown clears it.
FakeView* g_view = nullptr;

void install_services() {
  PrnDiagramServices& s = prn_diagram_services;
  s.stored_printer = [](void* v) -> MmHandle {
    MmHandle r = static_cast<FakeView*>(v)->stored;
    // The caller gets a record of its own, so freeing it leaves the view's intact; 0 means that
    // the diagram has no printer yet.
    return r ? mm_duplicate(r) : 0;
  };
  s.store_page_setup = [](void* v, MmHandle record, int32_t w, int32_t h) {
    auto* f = static_cast<FakeView*>(v);
    char d[PRN_DEVICE_SIZE];
    prn_device_name(record, d);
    f->stored_device = d;
    // Freeing before duplicating needs record to be another handle than f->stored, which holds
    // because stored_printer hands out duplicates.
    prn_free_printer(f->stored);
    f->stored = mm_duplicate(record);
    f->page_w = w;
    f->page_h = h;
    ++f->stores;
  };
  s.pages = [](void*, int32_t* a, int32_t* d) { *a = 2, *d = 1; };
  s.window_title = [](char* b, size_t n, void*) { std::snprintf(b, n, "Diagram"); };
  s.model_file = [](char* b, size_t n, void* v) { std::snprintf(b, n, "%s", static_cast<FakeView*>(v)->model.c_str()); };
  s.each_representation = [](void*, const GeoRect& r, PrnRepVisit visit, void* ctx) {
    // The object number comes from the page's left edge, for pages 21000 wide: an x1 of 0 gives 0
    // / 21000 + 1 = 1 and an x1 of 21000 gives 2. A test can so read the pages printed from the
    // objects drawn.
    PrnRepresentation rep{static_cast<uint32_t>(r.x1 / 21000 + 1), {r.x1 + 1000, r.y1 + 1000, r.x1 + 3000, r.y1 + 3000},
                          0, nullptr, nullptr, nullptr};
    visit(ctx, rep);
  };
  s.draw = [](uint32_t object, const RgDrawMessage& m) {
    g_view->drawn.push_back(static_cast<int>(object));
    gp_paint_rect(m.port, *m.rect);
    // During printing the active window is the cancel dialog. Pressing only for object 1 leaves
    // page 2 to show whether the press took effect, since a print that went on would add 2 to
    // drawn.
    if (g_view->press_cancel && object == 1) PrintDesktop::press(pl::GetActiveWindow(), PRN_ID_CANCEL);
  };
}

// A test gets a folder, a WIN.INI and a set of hooks of its own. The services and the alert hook
// are globals of the program, so SetUp saves them before replacing them and TearDown puts them
// back.
class PrinterDialogs : public PrintDesktop {
 protected:
  void SetUp() override {
    PrintDesktop::SetUp();
    dir = fs::temp_directory_path() / ("quill_prndlg_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    ::setenv("QUILLSTAR_WININI", (dir / "win.ini").c_str(), 1);
    // The order matters to the tests, which select by row: Pages is row 0 and the default,
    // Document row 1, LaserJet row 2. Pages goes to the PNG driver and Document to the PDF one,
    // while HPPCL is a driver that is not built in.
    win_ini("[windows]\ndevice=Pages,PNG,FILE:\n[devices]\nPages=PNG,FILE:\nDocument=PDF,OUT:\nLaserJet=HPPCL,LPT1:\n");
    pl::print_set_output_dir((dir / "out").string());
    saved_alert_ = prn_alert_hook;
    saved_services_ = prn_diagram_services;
    messages.clear();
    prn_install();
    install_services();
    g_view = &view;
    start();
    // After the start, which gives the printers the program's alert box.
    prn_alert_hook = [](const char* text, int16_t) { messages.push_back(text); };
  }
  void TearDown() override {
    // The job is released on the program thread while the desktop still exists, so this comes
    // before the base class's TearDown.
    run([] { prn_release_diagram_job(); });
    PrintDesktop::TearDown();
    prn_alert_hook = saved_alert_;
    prn_diagram_services = saved_services_;
    gp_printer_open_hook = [](int16_t, uintptr_t, GpPrinterDevice*) { return false; };
    pl::print_set_output_dir("");
    ::unsetenv("QUILLSTAR_WININI");
    fs::remove_all(dir);
    g_view = nullptr;
  }
  // Replaces the whole file. A test may call it after SetUp, since the printers are read again
  // when a dialog or a job asks for them.
  void win_ini(const std::string& text) { std::ofstream(dir / "win.ini", std::ios::binary) << text; }
  // Counts the files in the printer's folder: the PNG driver writes one for a page, the PDF driver
  // one for a document, so two copies of one page on Pages count 2 and a two-page diagram on
  // Document counts 1.
  int printed() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++n;
    return n;
  }
  // The modal dialog now open.
  pl::HWND dialog() const { return pl::GetActiveWindow(); }
  uint32_t rows(pl::HWND d) const {
    uint32_t n = 0;
    dlg_list_get_count(d, PRN_ID_LIST, &n);
    return n;
  }
  int32_t selected(pl::HWND d) const {
    int32_t row = -1;
    return dlg_list_next_selected(d, PRN_ID_LIST, -1, &row) ? row : -1;
  }

  fs::path dir;
  FakeView view;
  // Static because the alert hook is a plain function pointer and its lambda can capture nothing;
  // SetUp therefore empties it before a test.
  static inline std::vector<std::string> messages;

 private:
  void (*saved_alert_)(const char*, int16_t) = nullptr;
  PrnDiagramServices saved_services_{};
};

}  // namespace

TEST_F(PrinterDialogs, ThePrintDialogListsTheFirstTenPrintersOfWinIni) {
  // Neither the entry with no value nor the one with a 33-letter name gets a row. P1 to P12
  // follow, of which P1 to P10 fill the ten rows, so P3 is row 2 and P10 row 9.
  std::string ini = "[devices]\nEmpty=\n" + std::string(33, 'L') + "=PNG,FILE:\n";
  for (int i = 1; i <= 12; ++i) ini += "P" + std::to_string(i) + "=PNG,PORT" + std::to_string(i) + ":\n";
  win_ini(ini);
  PrnJob job;
  run([&] { job.printer = prn_make_printer("P3", 0, true); });
  // run comes back while the modal dialog waits for input, with the lambda still inside
  // prn_printer_dialog. result is written only once OK has been pressed and settle has let the
  // dialog close, so the locals the lambda captures must outlive that.
  int16_t result = -1;
  run([&] { result = prn_printer_dialog(&job, PRN_KIND_PRINT); });
  pl::HWND d = dialog();
  EXPECT_EQ(rows(d), 10u);
  EXPECT_EQ(selected(d), 2) << "the job's printer is selected";
  char copies[8];
  dlg_get_item_text(d, PRN_ID_COPIES, copies, sizeof copies);
  EXPECT_STREQ(copies, "1");
  dlg_list_select(d, PRN_ID_LIST, 9, true);
  dlg_set_item_text(d, PRN_ID_FIRST, "2");
  dlg_set_item_text(d, PRN_ID_LAST, "");
  // More than 16 bits hold: the copies are capped at 65535, where a plain cut to 16 bits would
  // give 70000 - 65536 = 4464.
  dlg_set_item_text(d, PRN_ID_COPIES, "70000");
  press(d, PRN_ID_OK);
  driver->settle();
  EXPECT_EQ(result, 0);
  char device[PRN_DEVICE_SIZE];
  prn_device_name(job.printer, device);
  EXPECT_STREQ(device, "P10");
  EXPECT_EQ(job.first_page, 2);
  EXPECT_EQ(job.last_page, -1) << "an empty field: no limit";
  EXPECT_EQ(static_cast<uint16_t>(job.copies), 65535);
  run([&] { prn_free_printer(job.printer); });
}

TEST_F(PrinterDialogs, PageSetupStoresTheChosenPrinterAndItsPageSize) {
  run([&] { view.stored = prn_make_printer("Pages", 0, true); });
  PrnJob* job = nullptr;
  run([&] { job = prn_diagram_printer_setup(&view, PRN_KIND_PAGE_SETUP); });
  pl::HWND d = dialog();
  EXPECT_EQ(rows(d), 5u) << "three of the file and the two built in";
  EXPECT_EQ(selected(d), 0);
  // A printer whose driver is not built in cannot be used: the dialog stays.
  dlg_list_select(d, PRN_ID_LIST, 2, true);
  press(d, PRN_ID_OK);
  driver->settle();
  ASSERT_EQ(messages, (std::vector<std::string>{"Unable to access printer \"LaserJet\"."}));
  EXPECT_EQ(dialog(), d);
  dlg_list_select(d, PRN_ID_LIST, 1, true);
  press(d, PRN_ID_OK);
  driver->settle();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(view.stores, 1);
  EXPECT_EQ(view.stored_device, "Document");
  EXPECT_EQ(view.page_w, 21000);
  EXPECT_EQ(view.page_h, 29700);
  // Cancel stores nothing.
  run([&] { job = prn_diagram_printer_setup(&view, PRN_KIND_PAGE_SETUP); });
  press(dialog(), PRN_ID_CANCEL);
  driver->settle();
  // Until this Cancel job still pointed to the job of the first round, so the null can come only
  // from the second call.
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(view.stores, 1);
  run([&] { prn_free_printer(view.stored); });
}

TEST_F(PrinterDialogs, PrintUsesTheDiagramsPrinterWithPagesAndCopies) {
  run([&] { view.stored = prn_make_printer("Pages", 0, true); });
  run([&] { pl::DeleteDC(prn_create_dc(view.stored, false)); });
  run([&] { prn_print_diagram(&view); });
  pl::HWND d = dialog();
  char label[64];
  dlg_get_item_text(d, PRN_ID_SELECTED, label, sizeof label);
  EXPECT_STREQ(label, "Selected printer: Pages");
  // Page 1 is left out and page 2 printed twice, hence objects 2, 2 and two files of the PNG
  // driver.
  dlg_set_item_text(d, PRN_ID_FIRST, "2");
  dlg_set_item_text(d, PRN_ID_COPIES, "2");
  press(d, PRN_ID_OK);
  driver->settle();
  EXPECT_EQ(view.drawn, (std::vector<int>{2, 2}));
  EXPECT_EQ(printed(), 2);
  EXPECT_EQ(win_modal_depth(), 0) << "the cancel dialog has closed";
  EXPECT_TRUE(pl::IsWindowEnabled(frame));
  run([&] { prn_free_printer(view.stored); });
}

TEST_F(PrinterDialogs, CancelInThePrintDialogLeavesNoDocument) {
  run([&] { view.stored = prn_make_printer("Pages", 0, true); });
  run([&] { prn_print_diagram(&view); });
  press(dialog(), PRN_ID_CANCEL);
  driver->settle();
  EXPECT_TRUE(view.drawn.empty());
  EXPECT_EQ(printed(), 0);
  EXPECT_EQ(win_modal_depth(), 0);
  run([&] { prn_free_printer(view.stored); });
}

TEST_F(PrinterDialogs, CancelWhilePrintingStopsAtTheEndOfThePage) {
  run([&] { view.stored = prn_make_printer("Pages", 0, true); });
  run([&] { pl::DeleteDC(prn_create_dc(view.stored, false)); });
  view.press_cancel = true;
  run([&] { prn_print_diagram(&view); });
  press(dialog(), PRN_ID_OK);
  driver->settle();
  EXPECT_EQ(view.drawn, (std::vector<int>{1}));
  EXPECT_EQ(messages, (std::vector<std::string>{"Printing canceled."}));
  EXPECT_EQ(printed(), 0) << "the document is not ended";
  EXPECT_EQ(win_modal_depth(), 0);
  run([&] { prn_free_printer(view.stored); });
}

TEST_F(PrinterDialogs, AStoredPrinterThatIsGoneIsReportedWithoutADialog) {
  run([&] { view.stored = prn_make_printer("Pages", 0, true); });
  // Name and driver are the same as in the stored record but the port is now LPT1: instead of
  // FILE:, and that alone makes the printer count as gone.
  win_ini("[devices]\nPages=PNG,LPT1:\n");
  // Starts as a pointer that is not null, so that the null below shows that prn_begin_job answered
  // it. No dialog opens, so the call has returned by the time run does.
  PrnJob* job = reinterpret_cast<PrnJob*>(1);
  run([&] { job = prn_begin_job(&view); });
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"No printer selected.\r\nPlease select a printer using the Page Setup command."}));
  EXPECT_EQ(win_modal_depth(), 0);
  run([&] { prn_free_printer(view.stored); });
}

namespace {

// The driver's settings a record holds; the defaults' values when it holds none.
pl::PrinterSettings settings_of(MmHandle record) {
  const auto* b = static_cast<const uint8_t*>(mm_deref(record, 0));
  // The length is a 16-bit value at byte 92, low byte first, and the settings start at byte 94.
  // Two is taken off it for the driver's part: with bytes 36 and 0 the length is 36 and 34 bytes
  // are read. Testing length > 2 first keeps the subtraction from wrapping.
  const size_t length = static_cast<size_t>(b[92] | (b[93] << 8));
  pl::PrinterSettings s{0, 0, 0, 0};
  EXPECT_TRUE(length > 2 && pl::printer_settings_read(b + 94, length - 2, &s)) << "no settings of the driver";
  return s;
}

std::string caption(pl::HWND w) {
  char text[128] = "";
  pl::GetWindowText(w, text, sizeof text);
  return text;
}

int32_t selected_in(pl::HWND d, uint16_t list) {
  int32_t row = -1;
  return dlg_list_next_selected(d, list, -1, &row) ? row : -1;
}

bool checked(pl::HWND d, uint16_t id) {
  uint16_t state = 0;
  dlg_get_check(d, id, &state);
  return state != 0;
}

}  // namespace

// Setup... of Page Setup opens the driver's own dialog on the chosen
// printer's settings; what it chooses makes the page the diagram stores and
// is shown again the next time, and its Cancel changes nothing.
TEST_F(PrinterDialogs, TheDriversSetupChoosesThePaperAndOrientationThatTheDiagramKeeps) {
  run([&] { view.stored = prn_make_printer("Document", 0, true); });
  PrnJob* job = nullptr;
  run([&] { job = prn_diagram_printer_setup(&view, PRN_KIND_PAGE_SETUP); });
  pl::HWND d = dialog();
  ASSERT_EQ(selected(d), 1);
  // The driver's dialog opens modally over Page Setup, which stays open beneath it; dialog()
  // therefore answers the driver's until it closes and d again afterwards.
  press(d, PRN_ID_SETUP);
  driver->settle();
  pl::HWND setup = dialog();
  ASSERT_NE(setup, d);
  EXPECT_EQ(caption(setup), "Document Setup");
  EXPECT_EQ(selected_in(setup, PRN_SETUP_ID_PAPER), 0) << "A4";
  EXPECT_EQ(selected_in(setup, PRN_SETUP_ID_RESOLUTION), 3) << "300 dpi";
  EXPECT_TRUE(checked(setup, PRN_SETUP_ID_PORTRAIT));
  dlg_list_select(setup, PRN_SETUP_ID_PAPER, 3, true);       // Letter
  dlg_list_select(setup, PRN_SETUP_ID_RESOLUTION, 2, true);  // 150 dpi
  dlg_set_radio(setup, PRN_SETUP_ID_LANDSCAPE, PRN_SETUP_ID_PORTRAIT, PRN_SETUP_ID_LANDSCAPE);
  press(setup, PRN_ID_OK);
  driver->settle();
  ASSERT_EQ(dialog(), d) << "back in Page Setup";
  press(d, PRN_ID_OK);
  driver->settle();
  ASSERT_NE(job, nullptr);
  // Letter is 2159 by 2794 in the driver's tenths of a millimetre. Landscape swaps the sides, and
  // the diagram's page is in hundredths cut down to full millimetres: 27940 becomes 27900 and
  // 21590 becomes 21500, not 21600.
  EXPECT_EQ(view.page_w, 27900) << "a Letter sheet across";
  EXPECT_EQ(view.page_h, 21500);
  pl::PrinterSettings kept = settings_of(view.stored);
  EXPECT_EQ(kept.orientation, pl::DMORIENT_LANDSCAPE);
  EXPECT_EQ(kept.paper_width, 2159);
  EXPECT_EQ(kept.paper_height, 2794);
  EXPECT_EQ(kept.dpi, 150);

  run([&] { job = prn_diagram_printer_setup(&view, PRN_KIND_PAGE_SETUP); });
  d = dialog();
  press(d, PRN_ID_SETUP);
  driver->settle();
  setup = dialog();
  ASSERT_NE(setup, d);
  EXPECT_EQ(selected_in(setup, PRN_SETUP_ID_PAPER), 3) << "the choice is shown again";
  EXPECT_EQ(selected_in(setup, PRN_SETUP_ID_RESOLUTION), 2);
  EXPECT_TRUE(checked(setup, PRN_SETUP_ID_LANDSCAPE));
  // Another paper is chosen before Cancel, so that settings leaking out of the cancelled dialog
  // would show in the record that OK of Page Setup then stores.
  dlg_list_select(setup, PRN_SETUP_ID_PAPER, 1, true);
  press(setup, PRN_ID_CANCEL);
  driver->settle();
  ASSERT_EQ(dialog(), d);
  press(d, PRN_ID_OK);
  driver->settle();
  kept = settings_of(view.stored);
  EXPECT_EQ(kept.paper_width, 2159) << "the driver's Cancel changes nothing";
  EXPECT_EQ(kept.orientation, pl::DMORIENT_LANDSCAPE);
  EXPECT_EQ(view.page_w, 27900);
  EXPECT_EQ(win_modal_depth(), 0);
  run([&] { prn_free_printer(view.stored); });
}

// Print on a printer that writes a file asks for the file, beside the
// model's and named after it, and then says where the document went; its
// Cancel prints nothing. A replayed journal asks and says nothing, and the
// document goes to the printer's own folder.
TEST_F(PrinterDialogs, PrintToAFileAsksWhereAndTellsWhereItWent) {
  // Put back at the end: if the chooser moves the current folder to one below dir, TearDown would
  // delete the folder the process stands in.
  const fs::path was = fs::current_path();
  fs::create_directories(dir / "models");
  view.model = (dir / "models" / "road.DQM").string();
  run([&] { view.stored = prn_make_printer("Document", 0, true); });
  run([&] { pl::DeleteDC(prn_create_dc(view.stored, false)); });

  run([&] { prn_print_diagram(&view); });
  press(dialog(), PRN_ID_OK);
  driver->settle();
  pl::HWND chooser = dialog();
  EXPECT_EQ(caption(chooser), "Print to File");
  char text[FILE_PATH_MAX] = "";
  dlg_get_item_text(chooser, DLG_FILE_NAME, text, sizeof text);
  EXPECT_STREQ(text, "road.pdf");
  dlg_get_item_text(chooser, DLG_FILE_DIRECTORY, text, sizeof text);
  EXPECT_EQ(fs::path(text), dir / "models") << "beside the model";
  press(chooser, PRN_ID_CANCEL);
  driver->settle();
  EXPECT_TRUE(view.drawn.empty());
  EXPECT_FALSE(fs::exists(dir / "models" / "road.pdf"));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(win_modal_depth(), 0);

  run([&] { prn_print_diagram(&view); });
  press(dialog(), PRN_ID_OK);
  driver->settle();
  press(dialog(), 1);  // Save
  driver->settle();
  EXPECT_EQ(view.drawn, (std::vector<int>{1, 2}));
  EXPECT_TRUE(fs::exists(dir / "models" / "road.pdf"));
  EXPECT_EQ(printed(), 0) << "nothing in the printer's own folder";
  EXPECT_EQ(messages, (std::vector<std::string>{"The document was printed to the file " +
                                                (dir / "models" / "road.pdf").string() + "."}));
  EXPECT_EQ(win_modal_depth(), 0);

  messages.clear();
  view.drawn.clear();
  rap_playing = 1;
  // With rap_playing set, this hook takes the place of the print dialog. The lambda answers 0, as
  // prn_printer_dialog does after OK, and leaves the job as it is, so both pages print once.
  int16_t (*saved_play)(PrnJob*) = rap_play_printer_dialog;
  rap_play_printer_dialog = [](PrnJob*) -> int16_t { return 0; };
  run([&] { prn_print_diagram(&view); });
  driver->settle();
  rap_play_printer_dialog = saved_play;
  rap_playing = 0;
  EXPECT_EQ(view.drawn, (std::vector<int>{1, 2}));
  EXPECT_EQ(printed(), 1) << "a replay prints where the printer prints";
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(win_modal_depth(), 0);
  run([&] { prn_free_printer(view.stored); });
  fs::current_path(was);
}

// The printers' messages reach the user in the program's alert box, with
// OK and the icon they ask for.
TEST_F(PrintDesktop, PrinterMessagesShowInTheAlertBox) {
  // This test stands on the base fixture because PrinterDialogs replaces the alert hook with one
  // that only records; here the hook set by the program's start is what is tested.
  start();
  struct Case {
    int16_t icon;
    uint16_t shown;
  } cases[] = {{PRN_ICON_STOP, DLG_ALERT_STOP}, {PRN_ICON_WARNING, DLG_ALERT_WARNING}, {PRN_ICON_NONE, 0}};
  for (const Case& c : cases) {
    run([&] { prn_message(PRN_S_CANNOT_ACCESS, "LaserJet", c.icon); });
    pl::HWND alert = pl::GetActiveWindow();
    DlgAlertBlock* block = nullptr;
    // The window's data at offset 0 holds a pointer to the alert's block. It is read while the box
    // is open, before OK ends the call that shows it.
    win_get_data(alert, 0, sizeof block, &block);
    ASSERT_NE(block, nullptr) << "no alert box for icon " << c.icon;
    EXPECT_STREQ(block->text, "Unable to access printer \"LaserJet\".");
    EXPECT_EQ(block->icon_id, c.shown);
    press(alert, DLG_OK);
    driver->settle();
    EXPECT_EQ(win_modal_depth(), 0);
  }
}
