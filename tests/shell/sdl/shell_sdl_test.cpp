// The program on the SDL display, run by CTest under a virtual X server
// (xvfb.sh): it starts as the host's entry starts it, and when it first
// waits for input the test reads back what the host window shows: the frame,
// its menu bar and the new model window, pixel for pixel the virtual screen,
// which is compared with the golden picture of the headless start. Then
// File > Exit ends the run.
//
// The program runs on the test's own thread: the display below it is the
// SDL backend whose first wait hands the turn to the test (looked_display.h).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "shell/shell_desc.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

#ifdef QUILL_HAVE_SDL

// What the host window shows, as the screen's 0x00RRGGBB words.
struct Shown {
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
  // How many pixels of the band (screen pixels) have the colour.
  int count(const pl::RECT& band, uint32_t colour) const {
    int n = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x) n += at(x, y) == colour;
    return n;
  }
};

uint32_t pixel_of(pl::COLORREF c) {
  return uint32_t{pl::GetRValue(c)} << 16 | uint32_t{pl::GetGValue(c)} << 8 | pl::GetBValue(c);
}

std::string menu_titles(pl::HMENU bar) {
  std::string titles;
  for (int i = 0; i < pl::GetMenuItemCount(bar); ++i) {
    char text[64] = "";
    pl::GetMenuString(bar, static_cast<pl::UINT>(i), text, sizeof text, pl::MF_BYPOSITION);
    titles += (i ? " " : "") + std::string(text);
  }
  return titles;
}

std::string title_of(pl::HWND window) {
  char text[256] = "";
  pl::GetWindowText(window, text, sizeof text);
  return text;
}

// The band between a window's top edge and its client area: its border,
// caption and, for the frame, its menu bar.
pl::RECT top_band(pl::HWND window) {
  pl::RECT outer, client;
  pl::GetWindowRect(window, &outer);
  pl::GetClientRect(window, &client);
  pl::POINT origin = pl::make_point(0, 0);
  pl::ClientToScreen(window, &origin);
  return pl::make_rect(outer.left, outer.top, outer.right, origin.y);
}

// Looks at the program once it waits with the frame and the new model shown.
void look_at_the_start() {
  pl::HWND frame = win_frame();
  ASSERT_TRUE(frame && pl::IsWindowVisible(frame)) << "the frame";
  EXPECT_EQ(title_of(frame), "QUILLSTAR-DQM");
  pl::HMENU bar = pl::GetMenu(frame);
  ASSERT_NE(bar, 0) << "the menu bar";
  EXPECT_EQ(menu_titles(bar), "&File &Edit &Presentation Pro&ject &Model &Util E&xpert &Help");
  pl::HWND model = pl::GetWindow(win_mdi_client(), pl::GW_CHILD);
  ASSERT_TRUE(model && pl::IsWindowVisible(model)) << "the model window";
  EXPECT_EQ(title_of(model), "Project1 Model1 1.0");
  EXPECT_EQ(pl::GetWindow(model, pl::GW_HWNDNEXT), 0) << "one model window";

  Shown s;
  ASSERT_TRUE(pl::backend().shown_pixels(&s.pixels, &s.width, &s.height)) << "the host window shows nothing";
  ASSERT_EQ(s.width, pl::screen_width());
  ASSERT_EQ(s.height, pl::screen_height());
  const uint32_t* screen = pl::screen_pixels();
  size_t differ = 0;
  for (size_t i = 0; i < s.pixels.size(); ++i) differ += s.pixels[i] != screen[i];
  EXPECT_EQ(differ, 0u) << "pixels the host window shows otherwise than the screen";

  // The frame's menu bar lies between its caption and its client area.
  pl::RECT frame_band = top_band(frame);
  int caption = pl::GetSystemMetrics(pl::SM_CYCAPTION);
  int menu = pl::GetSystemMetrics(pl::SM_CYMENU);
  pl::RECT menu_band = pl::make_rect(frame_band.left + 4, frame_band.bottom - menu, frame_band.right - 4,
                                     frame_band.bottom - 1);
  int menu_pixels = pl::rect_width(menu_band) * pl::rect_height(menu_band);
  EXPECT_GT(s.count(menu_band, pixel_of(pl::GetSysColor(pl::COLOR_MENU))), menu_pixels / 2) << "the menu bar";
  EXPECT_GT(s.count(menu_band, pixel_of(pl::GetSysColor(pl::COLOR_MENUTEXT))), 0) << "its titles";
  // The model window is the active document: its caption in the active colour.
  pl::RECT model_band = top_band(model);
  pl::RECT model_caption = pl::make_rect(model_band.left, model_band.bottom - caption, model_band.right,
                                         model_band.bottom);
  EXPECT_GT(s.count(model_caption, pixel_of(pl::GetSysColor(pl::COLOR_ACTIVECAPTION))), 0)
      << "the model window's caption";
  // The same picture as the headless start: one golden for both displays.
  expect_screen_golden("startup");

  pl::PostMessage(frame, pl::WM_COMMAND, SHELL_CMD_EXIT, 0);
}

TEST(SdlDisplay, ShowsTheFrameItsMenuBarAndTheNewModel) {
  std::string why;
  std::unique_ptr<pl::Backend> sdl = pl::make_sdl_backend(&why);
  ASSERT_TRUE(sdl) << why;
  bool looked = false;
  std::deque<std::function<void()>> looks{[&] {
    looked = true;
    look_at_the_start();
  }};
  pl::platform_start(std::make_unique<LookedAtDisplay>(std::move(sdl), std::move(looks)));
  begin_program();
  int code = WinMain(1, 0, "", 1);
  end_program();
  pl::platform_stop();
  EXPECT_TRUE(looked) << "the program never waited";
  EXPECT_EQ(code, 0);
}

#else

TEST(SdlDisplay, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
}  // namespace shell_test
