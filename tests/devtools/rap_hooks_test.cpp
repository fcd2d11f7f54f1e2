// The journal lines of the actions that never pass through the event send:
// what the recorder writes for each, and what a replayed line answers to the
// window layer's own alert, file and printer dialogs, font chooser, in-place
// editor and tracking loop, which are never shown while a journal plays.

#include "devtools/rap_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devtools/rap_interp.h"
#include "devtools/rap_record.h"
#include "platform/win.h"
#include "tests/devtools/rap_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/font.h"
#include "windowing/prn_dialog.h"
#include "windowing/rap.h"
#include "windowing/track.h"

namespace {

// What the test dialog's buttons did when a replayed line pressed them.
enum Probe : uint16_t { kAlert = 1, kOpenFile, kTrack, kFont, kPrinter, kTextEntry };

// What the probe dialog's handler got back from each call, for the tests to check after the play.
// The font and printer answers start at -1 because 0 is a real answer for both: it cancels the
// font chooser but accepts the printer dialog.
struct Seen {
  uint16_t alert = 0;
  uint16_t file_answer = 0;
  std::string file_name;
  std::vector<std::pair<uint16_t, GeoPoint>> tracker_calls;
  int16_t font_answer = -1;
  GpFontSpec font{};
  int16_t printer_answer = -1;
  PrnJob job{};
  std::string printer_device;
  std::string text;
  GeoRect text_rect{};
  GpFontSpec text_font{};
};
Seen g_seen;
// The point handed to the tracking loop. The loop changes it in place, and the tracker reads it
// from here because its own arguments carry only the phase.
GeoPoint g_point{};

// Copies the point at each call, since the next step of the drag overwrites it.
int16_t tracker(uint16_t phase, void*) {
  g_seen.tracker_calls.emplace_back(phase, g_point);
  return 0;
}

// Turns a button number into one call of the window layer. The call is made while the script's FM
// line is still being carried out, so the dialog it opens takes its answer from the script lines
// that follow.
int16_t probe_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code != FM_ACTION) return 0;
  switch (event->action.action) {
    case kAlert:
      g_seen.alert = dlg_alert("Title", "Go on?", 2, 3, 0);
      return 1;
    case kOpenFile: {
      FileRef file = nullptr;
      g_seen.file_answer = dlg_open_file(&file, "Open", 0, nullptr);
      // A cancelled dialog leaves the reference null, and the name then keeps its earlier value.
      if (file) {
        char name[FILE_NAME_MAX] = {};
        file_get_name(file, name, sizeof name);
        g_seen.file_name = name;
        file_free(file);
      }
      return 1;
    }
    case kTrack:
      win_track_mouse(dialog, &g_point, tracker, nullptr);
      return 1;
    case kFont:
      g_seen.font_answer = font_choose(dialog, 0, &g_seen.font);
      return 1;
    case kPrinter:
      g_seen.printer_answer = prn_printer_dialog(&g_seen.job, PRN_KIND_PAGES);
      // The printer stays in the job after the handler returns. TearDown frees it.
      if (g_seen.job.printer) {
        char device[PRN_DEVICE_SIZE] = {};
        prn_device_name(g_seen.job.printer, device);
        g_seen.printer_device = device;
      }
      return 1;
    case kTextEntry: {
      MmHandle text = 0;
      dlg_inplace_end(dialog, 0, &text, &g_seen.text_font, &g_seen.text_rect);
      if (text) {
        const char* t = static_cast<const char*>(mm_deref(text, 0));
        // The length is bounded by the block's size, so the copy ends inside the block even if the
        // text has no terminator.
        g_seen.text.assign(t, strnlen(t, mm_size(text)));
        mm_release(text, 0);
      }
      return 1;
    }
    default:
      return 0;
  }
}

class RapHooksTest : public rap_test::Journals {
 protected:
  void SetUp() override {
    Journals::SetUp();
    g_seen = Seen{};
    g_point = GeoPoint{};
    start();
  }
  void TearDown() override {
    // The printer is freed while the desktop is still up, and the field is cleared so that the
    // global does not keep a dead handle for the next test.
    prn_free_printer(g_seen.job.printer);
    g_seen.job.printer = 0;
    Journals::TearDown();
  }
  std::string path(const char* name) const { return folder.path(name); }
  std::string slurp(const char* name) const { return folder.read(name); }

  // Records what work writes into a journal and answers the journal's lines
  // after its header.
  std::string record(const std::function<void()>& work) {
    run([&] {
      ASSERT_EQ(rap_record_begin(file_from_path(path("journal.txt").c_str()), 0), 1);
      work();
      // The recording ends before the file is read, so the journal is complete by then.
      rap_record_toggle(0);
    });
    std::string journal = slurp("journal.txt");
    const std::string header = "GH W 0\n";
    EXPECT_EQ(journal.substr(0, header.size()), header);
    // substr throws when its start lies past the end. With a journal shorter than the header the
    // start is cut to the journal's size, and the answer is an empty string after the failed check
    // above.
    return journal.substr(std::min(header.size(), journal.size()));
  }

  // Plays lines after pressing the probe dialog's button; the play's code.
  ErrCode press_and_play(Probe button, const std::string& lines) {
    pl::HWND dialog = 0;
    run([&] { win_open_dialog(&dialog, frame, 100, WIN_DLG_MODELESS, probe_handler, 0, nullptr); });
    driver->settle();
    // The script is a header, the window line and one FM line that presses the button, followed by
    // the caller's lines. For kTrack the FM line reads "FM 2 $0 3": action 3 sent to the probe
    // dialog.
    std::ofstream(path("script.txt"), std::ios::binary)
        << "GH W 0\nFF 2 0\nFM 2 $0 " << button << "\n" << lines;
    // Starts at a value that is not success, so a play that never ran cannot pass for one that
    // returned 0.
    ErrCode code = -1;
    run([&] { code = rap_play_script(file_from_path(path("script.txt").c_str()), 0); });
    return code;
  }
  std::string report() const { return slurp("rap_err.txt"); }
};

// A refused file or font dialog writes its 0 and no details, even though the font passed in is
// filled; an accepted one adds the choice. The printer answer 2 likewise stands alone, without
// pages or copies.
TEST_F(RapHooksTest, DialogAnswersAreWrittenAsOneLineEach) {
  GpFontSpec font{};
  std::strcpy(font.face, "Arial");
  font.size = 12;
  font.style = 3;
  std::string written = record([&] {
    rap_record_alert_answer_impl(7);
    rap_record_file_dialog_impl(nullptr, 0);
    FileRef chosen = file_from_path(path("model.qsm").c_str());
    rap_record_file_dialog_impl(chosen, 1);
    file_free(chosen);
    rap_record_font_dialog_impl(&font, 0);
    rap_record_font_dialog_impl(&font, 1);
    PrnJob job{};
    rap_record_printer_dialog_impl(&job, 2);
  });
  // The file's whole host name, then its extension block with its full four bytes.
  EXPECT_EQ(written,
            "DA 7\n"
            "FI 0\n"
            "FI 1 model.qsm \"qsm\\0\"\n"
            "FN 0 \n"
            "FN 1 Arial 12 3\n"
            "PR 2\n");
}

// Five calls to the mouse hook follow the start, and four lines come of them. Move a is the first
// and stays; b is written, then replaced by c. The release and the end happen at c, the point last
// written, so their lines carry a full stop in place of 90 -80.
TEST_F(RapHooksTest, DragKeepsItsFirstAndLastMoveOnly) {
  std::string written = record([] {
    rap_journal_modal_enter_impl();
    const GeoPoint start{1000, -2000}, a{1100, -2100}, b{1234567, -7654321}, c{90, -80};
    rap_record_mouse_impl(WIN_TRACK_START, &start);
    for (const GeoPoint& p : {a, b, c}) rap_record_mouse_impl(WIN_TRACK_DOWN | WIN_TRACK_BEFORE_MOVE, &p);
    rap_record_mouse_impl(WIN_TRACK_UP | WIN_TRACK_BUTTON, &c);  // the release, where the last move was
    rap_record_mouse_impl(WIN_TRACK_END, &c);
    rap_journal_modal_leave_impl();
  });
  // The third move took the place of the second, whose longer line left nothing behind.
  EXPECT_EQ(written,
            "DD\n"
            "MM 16 1000 -2000\n"
            "MM 65 1100 -2100\n"
            "MM 65 90 -80\n"
            "MM 36.\n"
            "MM 80.\n"
            "DF\n");
}

TEST_F(RapHooksTest, ReplayedDragCallsTheTrackerWithTheRecordedPhasesAndPoints) {
  ASSERT_EQ(press_and_play(kTrack, "DD\nMM 16 1000 -2000\nMM 65 1100 -2100\nMM 65 90 -80\nMM 36.\nMM 80.\nDF\n"), 0)
      << report();
  // The two lines ending in a full stop repeat the last point given, so phases 36 and 80 both
  // arrive at 90, -80.
  std::vector<std::pair<uint16_t, GeoPoint>> expected = {
      {16, {1000, -2000}}, {65, {1100, -2100}}, {65, {90, -80}}, {36, {90, -80}}, {80, {90, -80}}};
  // Must hold before the loop, which indexes both lists by the expected size.
  ASSERT_EQ(g_seen.tracker_calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_seen.tracker_calls[i].first, expected[i].first) << i;
    EXPECT_EQ(g_seen.tracker_calls[i].second.x, expected[i].second.x) << i;
    EXPECT_EQ(g_seen.tracker_calls[i].second.y, expected[i].second.y) << i;
  }
}

TEST_F(RapHooksTest, ReplayedAlertAnswersWithoutShowingTheBox) {
  // 7 is none of the numbers the handler passes to the alert, so it can only have come from the DA
  // line.
  ASSERT_EQ(press_and_play(kAlert, "DA 7\n"), 0) << report();
  EXPECT_EQ(g_seen.alert, 7);
}

// Each dialog finds a PRINT line where its own answer should be. The report names the line that
// was awaited, and the PRINT line is not used up: it still runs after the dialog has been
// cancelled.
TEST_F(RapHooksTest, MissingLineIsNotedAndCancelsTheDialog) {
  struct Case {
    Probe button;
    const char* what;
  };
  for (const Case& c : {Case{kAlert, "DA"}, Case{kOpenFile, "FI"}, Case{kFont, "FN"}, Case{kPrinter, "PR"}}) {
    SCOPED_TRACE(c.what);
    g_seen = Seen{};
    ASSERT_EQ(press_and_play(c.button, "PRINT after\n"), 0) << report();
    EXPECT_NE(report().find(std::string("Attendais '") + c.what + "'"), std::string::npos) << report();
    EXPECT_NE(report().find("after"), std::string::npos) << "the script goes on";
  }
  // The printer case ran last, so its answer is still in g_seen. Here 1 means cancelled, unlike
  // the file dialog, where 1 means chosen.
  EXPECT_EQ(g_seen.printer_answer, 1);
}

TEST_F(RapHooksTest, ReplayedFileDialogChoosesInTheScriptsFolderOrCancels) {
  ASSERT_EQ(press_and_play(kOpenFile, "FI 1 model.qsm \"qsm\\0\"\n"), 0) << report();
  EXPECT_EQ(g_seen.file_answer, 1);
  EXPECT_EQ(g_seen.file_name, "model.qsm");
  // The handler sets the name only when a file was chosen, so without this reset "model.qsm" would
  // still be there after the cancelled dialog.
  g_seen = Seen{};
  ASSERT_EQ(press_and_play(kOpenFile, "FI 0\n"), 0) << report();
  EXPECT_EQ(g_seen.file_answer, 0);
  EXPECT_TRUE(g_seen.file_name.empty());
}

TEST_F(RapHooksTest, ReplayedFontAndTextEntryReplaceWhatTheUserWouldHaveChosen) {
  ASSERT_EQ(press_and_play(kFont, "FN 1 Arial 14 2\n"), 0) << report();
  EXPECT_EQ(g_seen.font_answer, 1);
  EXPECT_STREQ(g_seen.font.face, "Arial");
  EXPECT_EQ(g_seen.font.size, 14);
  EXPECT_EQ(g_seen.font.style, 2);

  // The TX line gives the rectangle's four edges, then the font's face, size and style. The text
  // comes on the next line, quoted because of its blank so that it is read as one token.
  ASSERT_EQ(press_and_play(kTextEntry, "TX 10 -400 900 -20 Courier 10 1\n\"Customer name\"\n"), 0) << report();
  EXPECT_EQ(g_seen.text, "Customer name");
  EXPECT_EQ(g_seen.text_rect.x1, 10);
  EXPECT_EQ(g_seen.text_rect.y1, -400);
  EXPECT_EQ(g_seen.text_rect.x2, 900);
  EXPECT_EQ(g_seen.text_rect.y2, -20);
  EXPECT_STREQ(g_seen.text_font.face, "Courier");
}

TEST_F(RapHooksTest, ReplayedPrinterChoiceSetsTheJobsPagesCopiesAndDevice) {
  // The device line names a driver of the built-in table: the job gets it.
  ASSERT_EQ(press_and_play(kPrinter, "PR 0 3 4 2\nPDF\n"), 0) << report();
  // The numbers after PR are the answer, first page, last page and copies: 0 accepts, then pages 3
  // to 4, twice.
  EXPECT_EQ(g_seen.printer_answer, 0);
  EXPECT_EQ(g_seen.job.first_page, 3);
  EXPECT_EQ(g_seen.job.last_page, 4);
  EXPECT_EQ(g_seen.job.copies, 2);
  EXPECT_EQ(g_seen.printer_device, "PDF");
}

}  // namespace
