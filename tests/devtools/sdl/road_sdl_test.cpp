// The main road on the SDL display, run by CTest under a virtual X server
// (tests/shell/sdl/xvfb.sh): the program starts as its entry starts it, and
// at each of its waits for input the test looks at the screen, then takes
// the next step of the road: draw; name, and give each entity an identifier
// (Search for Identifiers); verify; normalise, after the names' analysis it
// asks for; save and close; open again; export; print the diagram and a
// report to PDF; quit. The steps that end in a question or a dialog the
// user must answer are chosen as a user chooses them, so that the program
// waits with it on the screen; the others are played from the road's
// scripts. Each look checks that the host window shows the virtual screen
// pixel for pixel and compares the screen with a reviewed golden picture of
// that step; the diagram's printed page and the report's first PDF page
// are compared the same way, within the tolerance the roads share
// (golden_picture.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/quillstar.h"
#include "devtools/rap_interp.h"
#include "expert/exp_normalize.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "platform/msg.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "shell/shell_desc.h"
#include "tests/foundation/clock_fixture.h"
#include "tests/shell/sdl/golden_picture.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/win.h"

namespace {

#ifdef QUILL_HAVE_SDL

namespace fs = std::filesystem;

constexpr uint16_t kVerifyIntegrity = 1550;  // Model > Verify Integrity...
constexpr uint16_t kVerify = 1;              // its dialog's Verify
constexpr uint16_t kAnalysedOk = 3;          // the OK of Analyze Names when it is done

// A picture is the reviewed golden of its step within the slack
// (QUILL_UPDATE_GOLDEN=1 makes it the golden instead, for review).
void expect_golden(const std::string& picture, const std::string& step) {
  std::string golden = std::string(QUILL_TEST_DATA) + "/sdl/golden/road_" + step + ".png";
  shell_test::expect_near_golden(picture, golden, shell_test::kMaxDiffering, step);
}

// The host window shows the virtual screen exactly, and the screen is the
// golden picture of the step.
void look(const std::string& step) {
  shell_test::expect_host_shows_screen(step);
  std::string shot = fs::current_path() / ("road_" + step + ".png");
  ASSERT_TRUE(pl::screen_write_png(shot));
  expect_golden(shot, step);
}

// Plays one step of the road from the test's folder, where the files it
// saves, opens and prints stay.
void play(const char* script) {
  fs::path copy = fs::current_path() / script;
  fs::copy_file(fs::path(QUILL_SCRIPTS_DIR) / script, copy, fs::copy_options::overwrite_existing);
  EXPECT_EQ(rap_play_script(file_from_path(copy.string().c_str()), 0), 0) << script << " stopped; see rap_err.txt";
}

// The text of a file, empty when it cannot be read.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the user chooses: a menu command (for the active window), a button
// of the window in front (an alert's or a dialog's), a name typed in the
// file dialog in front and accepted.
void choose(uint16_t command) { pl::PostMessage(win_frame(), pl::WM_COMMAND, command, 0); }
void press(uint16_t button) { pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, button, 0); }
void name_file(const char* name) {
  dlg_set_item_text(pl::GetActiveWindow(), DLG_FILE_NAME, name);
  press(DLG_FILE_OK);
}

// The printed files of the folder with the extension, by name.
std::vector<fs::path> printed(const char* extension) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().extension() == extension && entry.path().filename().string().rfind("road_", 0) != 0)
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The model as the normaliser left it: the three objects, their symbols,
// and each symbol drawn for an object that is there.
void expect_model_kept() {
  play("road_symbols.txt");
  std::string report = text_of(fs::current_path() / "rap_err.txt");
  std::string kept =
      "== normalized \nobject Customer \nobject Order \nobject Places \narc \narc \nentity symbol \n"
      "entity symbol \nrelationship symbol \narc symbol \narc symbol \ndrawn Customer \ndrawn Order \n"
      "drawn Places \ndrawn arc Customer Places \ndrawn arc Order Places \n== end";
  EXPECT_NE(report.find(kept), std::string::npos) << report;
}

// The report's first page, rendered as the reader of a PDF shows it.
void expect_report_page() {
  std::vector<fs::path> pdfs = printed(".pdf");
  ASSERT_EQ(pdfs.size(), 2u) << "the diagram and the report, printed to PDF";
  // The diagram's file is named after its title and number ("[1]" cleaned to "_1_").
  fs::path report;
  for (const fs::path& pdf : pdfs)
    if (pdf.stem().string().back() != '_') report = pdf;
  ASSERT_FALSE(report.empty());
  fs::path page = fs::current_path() / "report_page";
  std::string render = "pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + report.string() + "' '" + page.string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  expect_golden(page.string() + ".png", "report");
}

TEST(SdlRoad, EveryStepLooksAsReviewed) {
  // The dates the model stores and the report prints are those of one moment.
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  std::string why;
  std::unique_ptr<pl::Backend> sdl = pl::make_sdl_backend(&why);
  ASSERT_TRUE(sdl) << why;
  std::string scratch = shell_test::begin_program();
  fs::copy_file(fs::path(QUILL_SCRIPTS_DIR) / "road_dump.txt", fs::path(scratch) / "road_dump.txt");
  std::deque<std::function<void()>> looks{
      [] {
        look("start");
        play("road_draw.txt");
      },
      [] {
        look("drawn");
        play("road_name.txt");
        play("road_identify.txt");
      },
      [] {
        look("named");
        choose(kVerifyIntegrity);
      },
      [] {
        look("verify");
        press(kVerify);
      },
      [] { name_file("verify.txt"); },
      [] {
        look("verified");
        press(DLG_OK);
      },
      [] { choose(EXP_CMD_NORMALIZE); },
      [] {
        look("analyse");
        press(DLG_YES);
      },
      [] {
        look("analysed");
        press(kAnalysedOk);
      },
      [] {
        look("normalize");
        press(DLG_YES);
      },
      [] {
        look("normalized");
        expect_model_kept();
        play("road_save.txt");
      },
      [] {
        look("saved");
        play("road_close.txt");
      },
      [] {
        look("closed");
        play("road_open.txt");
      },
      [] {
        look("opened");
        // The pages the PNG printer printed of the diagram before saving it
        // and after opening it again.
        std::vector<fs::path> pages = printed(".png");
        EXPECT_EQ(pages.size(), 2u);
        for (const fs::path& page : pages) expect_golden(page.string(), "page");
        play("road_transfer.txt");
      },
      [] {
        look("transfer");
        play("road_export.txt");
      },
      [] {
        look("exported");
        play("road_print.txt");
        play("road_report.txt");
      },
      [] {
        look("parameters");
        play("road_report_print.txt");
        expect_report_page();
      },
      [] {
        // The Report Parameters window closed: the model is all that is left
        // to quit, and Exit asks nothing, the model opened having been saved.
        look("reported");
        choose(SHELL_CMD_EXIT);
      },
  };
  pl::platform_start(std::make_unique<shell_test::LookedAtDisplay>(std::move(sdl), std::move(looks)));
  pl::print_set_output_dir(scratch);
  quillstar_bind(0, nullptr);
  int code = WinMain(1, 0, "", 1);
  quillstar_unbind();
  pl::platform_stop();
  shell_test::end_program();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::exists(fs::path(scratch) / "verify.txt")) << "no integrity report in " << scratch;
  std::string exported = text_of(fs::path(scratch) / "export.txt");
  for (const char* name : {"Customer", "Order", "Places"})
    EXPECT_NE(exported.find(name), std::string::npos) << name << " not exported in " << scratch;
}

#else

TEST(SdlRoad, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
