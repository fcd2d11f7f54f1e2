// The main road on the SDL display, run by CTest under a virtual X server
// (tests/shell/sdl/xvfb.sh): the program starts as its entry starts it, and
// at each of its waits for input the test looks at the screen, then plays
// the next step of the road's scripts: draw, name, verify, export, save
// and close, open again, print the diagram and a report. Each look checks that the host window shows the virtual
// screen pixel for pixel and compares the screen with a reviewed golden
// picture of that step. The comparison lets every pixel's channels be off by
// a little and a hundred pixels by more, since the fonts come from the
// machine through fontconfig and two machines anti-alias glyph edges
// differently; the outline of one missing entity alone is some 400 pixels,
// and a wrong name or a moved line changes more than a hundred.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/quillstar.h"
#include "devtools/rap_interp.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "platform/msg.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "shell/shell_desc.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace {

#ifdef QUILL_HAVE_SDL

namespace fs = std::filesystem;

// A pixel differs when one of its channels is off by more than this; at
// most this many pixels may differ.
constexpr int kChannelSlack = 48;
constexpr size_t kMaxDiffering = 100;
constexpr uint16_t kNo = 4;  // the save prompt's No

int channel(uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(channel(a, shift) - channel(b, shift)) > kChannelSlack) return false;
  return true;
}

// The pixels of a PNG file as 0x00RRGGBB words; false when it does not load.
bool load(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  bool loaded = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (loaded) {
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        (*pixels)[static_cast<size_t>(y) * *width + x] = p & 0xFFFFFF;
      }
  }
  cairo_surface_destroy(s);
  return loaded;
}

// A picture is the reviewed golden of its step within the slack
// (QUILL_UPDATE_GOLDEN=1 makes it the golden instead, for review).
void expect_golden(const std::string& picture, const std::string& step) {
  std::string golden = std::string(QUILL_TEST_DATA) + "/sdl/golden/road_" + step + ".png";
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    fs::copy_file(picture, golden, fs::copy_options::overwrite_existing);
    return;
  }
  std::vector<uint32_t> want, got;
  int w = 0, h = 0, gw = 0, gh = 0;
  ASSERT_TRUE(load(golden, &want, &w, &h)) << golden;
  ASSERT_TRUE(load(picture, &got, &gw, &gh)) << picture;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  size_t differing = 0;
  for (size_t i = 0; i < want.size(); ++i) differing += !near(want[i], got[i]);
  EXPECT_LE(differing, kMaxDiffering) << step << ": " << differing << " pixels of " << picture << " differ from "
                                      << golden;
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

TEST(SdlRoad, EveryStepLooksAsReviewed) {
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
      },
      [] {
        look("named");
        play("road_verify.txt");
        play("road_export.txt");
        play("road_save.txt");
      },
      [] {
        look("closed");
        play("road_open.txt");
      },
      [] {
        look("opened");
        play("road_print.txt");
        play("road_report.txt");
        // The page the PNG printer printed of the diagram opened again.
        std::string page;
        for (const auto& entry : fs::directory_iterator(fs::current_path()))
          if (entry.path().extension() == ".png" && entry.path().filename().string().rfind("road_", 0) != 0)
            page = entry.path().string();
        ASSERT_FALSE(page.empty()) << "no page printed";
        expect_golden(page, "page");
        pl::PostMessage(win_frame(), pl::WM_COMMAND, SHELL_CMD_EXIT, 0);
      },
      [] { pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, kNo, 0); },
  };
  pl::platform_start(std::make_unique<shell_test::LookedAtDisplay>(std::move(sdl), std::move(looks)));
  pl::print_set_output_dir(scratch);
  quillstar_bind(0, nullptr);
  int code = WinMain(1, 0, "", 1);
  quillstar_unbind();
  pl::platform_stop();
  shell_test::end_program();
  EXPECT_EQ(code, 0);
  bool printed = false;
  for (const auto& entry : fs::directory_iterator(scratch)) printed |= entry.path().extension() == ".pdf";
  EXPECT_TRUE(printed) << "no PDF printed in " << scratch;
  EXPECT_TRUE(fs::exists(fs::path(scratch) / "verify.txt")) << "no integrity report in " << scratch;
  EXPECT_TRUE(fs::exists(fs::path(scratch) / "export.txt")) << "no export in " << scratch;
}

#else

TEST(SdlRoad, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
