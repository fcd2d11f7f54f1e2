// The graphics tests' desktop: the platform headless on a small screen, the
// memory manager and the graphics module started, a frame window whose port
// is the reference port (holding the screen's DC), and a borderless window
// at the screen's top-left corner whose port the tests draw on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/mm.h"
#include "graphics/gp.h"
#include "platform/backends/headless/driver.h"
#include "platform/screen.h"
#include "platform/win.h"

namespace pl {
struct ResDirectory;
}
const pl::ResDirectory& test_resources();

namespace gp_test {

constexpr int kScreenW = 400, kScreenH = 300;
constexpr pl::HINSTANCE kInstance = 1;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A top-level window of the test class at the given screen box.
  pl::HWND make_window(int x, int y, int w, int h, bool visible = true);
  // Opens a window port on hwnd and gives it the window's DC.
  MmHandle open_on(pl::HWND hwnd);
  // Paints the drawing window white through the GDI.
  void clear();
  pl::COLORREF pixel(int x, int y) const { return pl::screen_pixel(x, y); }
  int count(pl::COLORREF c, int l = 0, int t = 0, int r = kScreenW, int b = kScreenH) const;
  // The inked (non-white) pixels' bounding box in the given band.
  pl::RECT ink(int l, int t, int r, int b) const;
  // Writes the screen and compares it with tests/graphics/golden/<name>.png.
  void expect_golden(const std::string& name) const;

  pl::HeadlessDriver* driver = nullptr;
  pl::HWND frame = 0, window = 0;
  MmHandle frame_port = 0, port = 0;
  const pl::ResDirectory* saved_resources = nullptr;
};

}  // namespace gp_test
