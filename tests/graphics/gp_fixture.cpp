/*
 * Brings up a headless desktop for each test and reads its pixels back. SetUp works from the
 * bottom up: driver, resources, memory manager and graphics module, then the window class, the
 * windows and their ports. TearDown closes the ports while the graphics module still runs, then
 * undoes the rest in reverse. The frame's handle is shared with the traits hook through a
 * file-level variable. The measuring methods look at the whole screen, not at one port.
 */
#include "tests/graphics/gp_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/resource.h"
#include "platform/stock.h"

namespace gp_test {

namespace {

pl::HWND g_frame = 0;

uint16_t traits(pl::HWND hwnd) { return hwnd == g_frame ? GP_WIN_FRAME : 0; }

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void Desktop::SetUp() {
  driver = new pl::HeadlessDriver(pl::PlatformSettings{kScreenW, kScreenH, 96});
  saved_resources = pl::resource_install(&test_resources());
  mm_module_init();
  gp_startup();
  pl::WNDCLASS wc;
  wc.lpfnWndProc = pl::DefWindowProc;
  wc.hInstance = kInstance;
  wc.hbrBackground = pl::COLOR_WINDOW + 1;
  wc.lpszClassName = "GPTEST";
  ASSERT_TRUE(pl::RegisterClass(wc));
  frame = make_window(0, 0, kScreenW, kScreenH, false);
  // The handle and the hook must both be in place before the frame's port opens, or traits would
  // answer 0 for the frame.
  g_frame = frame;
  gp_window_traits_hook = traits;
  gp_open_port(&frame_port, GP_PORT_WINDOW, frame);
  gp_attach_dc(frame_port, pl::GetDC(0));
  window = make_window(0, 0, kScreenW, kScreenH);
  driver->settle();
  port = open_on(window);
  clear();
}

void Desktop::TearDown() {
  gp_close_port(&port);
  gp_close_port(&frame_port);
  gp_window_traits_hook = [](pl::HWND) -> uint16_t { return 0; };
  g_frame = 0;
  gp_shutdown();
  mm_module_term();
  pl::resource_install(saved_resources);
  delete driver;
}

pl::HWND Desktop::make_window(int x, int y, int w, int h, bool visible) {
  return pl::CreateWindow("GPTEST", "", pl::WS_POPUP | (visible ? pl::WS_VISIBLE : 0), x, y, w, h, 0, 0, kInstance,
                          0);
}

MmHandle Desktop::open_on(pl::HWND hwnd) {
  MmHandle p = 0;
  gp_open_port(&p, GP_PORT_WINDOW, hwnd);
  gp_attach_dc(p, pl::GetDC(hwnd));
  return p;
}

void Desktop::clear() {
  pl::RECT all{0, 0, kScreenW, kScreenH};
  pl::FillRect(gp_port_data(port)->dc, &all, pl::GetStockObject(pl::WHITE_BRUSH));
}

int Desktop::count(pl::COLORREF c, int l, int t, int r, int b) const {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) n += pixel(x, y) == c;
  return n;
}

pl::RECT Desktop::ink(int l, int t, int r, int b) const {
  // The box starts inverted, so the first inked pixel sets all four edges. Right and bottom are
  // exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}. A band without ink returns the
  // inverted box.
  pl::RECT box{32767, 32767, -1, -1};
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (pixel(x, y) != pl::RGB(255, 255, 255)) {
        box.left = std::min<int16_t>(box.left, x);
        box.top = std::min<int16_t>(box.top, y);
        box.right = std::max<int16_t>(box.right, x + 1);
        box.bottom = std::max<int16_t>(box.bottom, y + 1);
      }
  return box;
}

void Desktop::expect_golden(const std::string& name) const {
  std::string out = testing::TempDir() + name + ".png";
  ASSERT_TRUE(pl::screen_write_png(out));
  std::string golden = std::string(QUILL_TEST_DATA) + "/golden/" + name + ".png";
  if (std::getenv("QUILL_UPDATE_GOLDEN")) std::rename(out.c_str(), golden.c_str());
  EXPECT_TRUE(read_file(out) == read_file(golden)) << "compare " << out << " with " << golden;
}

}  // namespace gp_test
